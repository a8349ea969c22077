/*
 * Builds the inputs platform tests run on: scratch directories, raw bytes, PNG, JPEG and WAV
 * files, and a platform started once per suite. The PNG and JPEG writers hand caller-supplied
 * pixels to libpng and libjpeg, while the WAV is assembled byte by byte in memory and saved
 * through WriteBytes. A failed ASSERT in a writer returns from that writer only, so the calling
 * test carries on.
 */
#include "tests/platform/fixtures.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

#include "platform/platform.h"
#include "platform/platform_test.h"

TempDir::TempDir()
{
    // mkdtemp overwrites the X's in place, so the template must be a writable array; path keeps
    // its own copy of the result.
    char name[] = "/tmp/varnello-platform-XXXXXX";
    path = mkdtemp(name);
}

TempDir::~TempDir()
{
    std::string command = "rm -rf '" + path + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", path.c_str());
}

void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // An empty vector still leaves a zero-length file, since fopen has already created it.
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::vector<unsigned char> ReadBytes(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    // An int keeps the byte 0xFF (255) distinct from EOF, which is negative.
    int c;
    while ((c = fgetc(file)) != EOF)
        bytes.push_back(static_cast<unsigned char>(c));
    fclose(file);
    return bytes;
}

void WritePng(const std::string &path, int width, int height, const std::vector<unsigned char> &pixels, bool alpha)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // The zero row stride tells libpng that rows are tightly packed.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

void WriteJpeg(const std::string &path, int width, int height, const std::vector<unsigned char> &rgb)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; quality follows because
    // the defaults would reset it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the
        // next row.
        JSAMPROW row = const_cast<unsigned char *>(&rgb[info.next_scanline * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(file);
}

static void Put16(std::vector<unsigned char> *out, unsigned v)
{
    out->push_back(v & 0xFF);
    out->push_back((v >> 8) & 0xFF);
}

static void Put32(std::vector<unsigned char> *out, unsigned v)
{
    // Low half first gives little-endian order: 44100 (0xAC44) becomes 44 AC 00 00.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void WriteWav(const std::string &path, int ms)
{
    // Four bytes per frame, two channels of two bytes: 100 ms gives 4410 frames and 17640 bytes.
    const unsigned rate = 44100, frames = rate * ms / 1000, data_size = frames * 4;
    std::vector<unsigned char> wav;
    for (char c : std::string("RIFF"))
        wav.push_back(c);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
    Put32(&wav, 36 + data_size);
    for (char c : std::string("WAVEfmt "))
        wav.push_back(c);
    Put32(&wav, 16);
    Put16(&wav, 1); // PCM
    Put16(&wav, 2);
    Put32(&wav, rate);
    Put32(&wav, rate * 4);
    Put16(&wav, 4);
    Put16(&wav, 16);
    for (char c : std::string("data"))
        wav.push_back(c);
    Put32(&wav, data_size);
    for (unsigned i = 0; i < frames; i++) {
        // As a signed 16-bit value 0xE000 is -0x2000, so the wave swings evenly around zero.
        unsigned sample = (i / 50) % 2 ? 0x2000 : 0xE000; // a 441 Hz square wave
        Put16(&wav, sample);
        Put16(&wav, sample);
    }
    WriteBytes(path, wav);
}

void PlatformSuite::SetUpTestSuite()
{
    SetWindowTitle("VARNELLO PLATFORM TEST");
    SetWindowIcon(1001);
    ASSERT_EQ(PlatformInit(), 0);
}

void PlatformSuite::TearDownTestSuite()
{
    EXPECT_EQ(PlatformEnd(), 0);
}

uint32_t Rgb(int x, int y)
{
    return TestReadPixel(x, y) & 0xFFFFFF;
}
