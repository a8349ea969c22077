/*
 * Starts the platform for display tests and makes PNG files without an image library.
 * WriteSolidPng builds the file in memory: its rows go through ZlibStored, and PutChunk frames
 * each part and appends the Crc32 of the bytes it has just added. StartPlatform makes its settings
 * before PlatformInit and returns that call's result. SetTimeZone changes the whole process, while
 * Utc gives the same value under any zone.
 */
#include "tests/display/fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "app/shared.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

int StartPlatform(void)
{
    SetLogOutput(0);
    SetWindowStyle(5);
    SetWindowTitle(APP_TITLE);
    ChangeWindowMode(1);
    SetRunWhenInactive(1);
    SetScreenMode(640, 480, 32, 60);
    return PlatformInit();
}

namespace {

uint32_t Crc32(const std::vector<unsigned char> &bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); i++) {
        crc ^= bytes[i];
        // The mask is all ones when the low bit is set and zero otherwise, which applies the
        // polynomial without a branch.
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBe32(std::vector<unsigned char> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutChunk(std::vector<unsigned char> &out, const char *type,
              const std::vector<unsigned char> &data)
{
    PutBe32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so the start is taken after the
    // length.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe32(out, Crc32(out, start));
}

// A zlib stream of stored (uncompressed) deflate blocks: no encoder needed.
std::vector<unsigned char> ZlibStored(const std::vector<unsigned char> &raw)
{
    std::vector<unsigned char> z = {0x78, 0x01};
    size_t pos = 0;
    // Runs once even for empty input, as the stream needs a final block.
    do {
        // The length field has 16 bits: 70000 bytes become a block of 65535 with flag 0, then one
        // of 4465 with flag 1.
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        // The length again with its bits inverted, low byte first: 200 gives C8 00 37 FF.
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, (b << 16) | a);
    return z;
}

} // namespace

void WriteSolidPng(const std::string &path, int w, int h, uint32_t rgb)
{
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; y++) {
        // Filter type 0 opens each row: the pixels follow unchanged.
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            raw.push_back(static_cast<unsigned char>(rgb >> 16));
            raw.push_back(static_cast<unsigned char>(rgb >> 8));
            raw.push_back(static_cast<unsigned char>(rgb));
        }
    }
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    PutBe32(header, static_cast<uint32_t>(w));
    PutBe32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", ZlibStored(raw));
    PutChunk(png, "IEND", {});
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
}

uint32_t Rgb(int x, int y)
{
    return TestReadPixel(x, y) & 0xFFFFFFu;
}

void SetTimeZone(const char *tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

time_t Utc(const char *text)
{
    struct tm t = {};
    if (sscanf(text, "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
               &t.tm_min, &t.tm_sec) != 6)
        abort();
    // struct tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return timegm(&t);
}
