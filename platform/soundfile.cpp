// A sound file's own look, read before it is decoded: the file's size, its
// kind by its first bytes, and how long it plays by its headers. Cheap
// enough for start-up, where a file that will not do must be known at
// once; the decoding itself comes later on the sound thread.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/internal.h"
#include "platform/platform.h"

// -1 while a length is not known from the headers.
static const double UNKNOWN = -1;

static uint32_t Little32(const unsigned char *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

static bool ReadAt(FILE *file, long offset, unsigned char *out, size_t size)
{
    return fseek(file, offset, SEEK_SET) == 0 && fread(out, 1, size, file) == size;
}

// RIFF chunks up to the format and the data: the data's bytes over the
// bytes a second. 0 when it is no WAV that holds sound.
static double WavSeconds(FILE *file, long file_size)
{
    uint32_t byte_rate = 0, data_bytes = 0;
    bool have_format = false, have_data = false;
    unsigned char chunk[16];
    for (long at = 12; at + 8 <= file_size && !(have_format && have_data);) {
        if (!ReadAt(file, at, chunk, 8))
            return 0;
        uint32_t size = Little32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || !ReadAt(file, at + 8, chunk, 16))
                return 0;
            byte_rate = Little32(chunk + 8);
            have_format = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            data_bytes = size;
            have_data = true;
        }
        at += 8 + static_cast<long>(size) + (size & 1);
    }
    if (!have_format || !have_data)
        return 0;
    return byte_rate ? static_cast<double>(data_bytes) / byte_rate : UNKNOWN;
}

struct Mp3Frame {
    long bytes;
    int samples;
    int rate;
};

// An MPEG audio layer III frame header; false for anything else. A free
// bit rate (index 0) has no length in its header.
static bool Mp3Header(const unsigned char *h, Mp3Frame *frame)
{
    static const int KBPS[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const int RATES[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return false;
    int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int kbps = KBPS[version == 3 ? 0 : 1][h[2] >> 4];
    int rate_index = (h[2] >> 2) & 3;
    if (version == 1 || kbps == 0 || rate_index == 3)
        return false;
    frame->rate = RATES[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    frame->samples = version == 3 ? 1152 : 576;
    frame->bytes = (version == 3 ? 144000L : 72000L) * kbps / frame->rate + ((h[2] >> 1) & 1);
    return true;
}

// After an ID3v2 tag, frame after frame to the first thing that is not one
// (an ID3v1 tag, the end). 0 when the file does not begin with two frames.
static double Mp3Seconds(FILE *file, long file_size)
{
    unsigned char h[10];
    long at = 0;
    if (ReadAt(file, 0, h, 10) && memcmp(h, "ID3", 3) == 0)
        at = 10 + (h[6] << 21 | h[7] << 14 | h[8] << 7 | h[9]) + (h[5] & 0x10 ? 10 : 0);
    double seconds = 0;
    Mp3Frame frame;
    int frames = 0;
    for (; at + 4 <= file_size && ReadAt(file, at, h, 4) && Mp3Header(h, &frame); frames++) {
        seconds += static_cast<double>(frame.samples) / frame.rate;
        at += frame.bytes;
    }
    // A last frame may be cut short by the file's end.
    return frames >= 2 || (frames == 1 && at >= file_size) ? seconds : 0;
}

bool IsWav(const unsigned char head[12])
{
    return memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WAVE", 4) == 0;
}

static FILE *Refuse(FILE *file, const char *format, int limit)
{
    fclose(file);
    LoadFailed(format, limit);
    return nullptr;
}

FILE *OpenSoundFile(const char *path)
{
    OpenFailure why;
    FILE *file = OpenRegular(path, "rb", &why);
    if (!file) {
        LoadFailed("%s", why.text);
        return nullptr;
    }
    long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    if (size < 0)
        return Refuse(file, "cannot be read", 0);
    if (size > SOUND_MAX_FILE_BYTES)
        return Refuse(file, "the file is larger than %d MiB", SOUND_MAX_FILE_BYTES >> 20);
    unsigned char head[12] = {};
    bool read = ReadAt(file, 0, head, size < 12 ? static_cast<size_t>(size) : 12);
    double seconds = 0;
    if (read && IsWav(head))
        seconds = WavSeconds(file, size);
    else if (read)
        seconds = Mp3Seconds(file, size);
    if (seconds == 0)
        return Refuse(file, "not a sound the decoders know", 0);
    if (seconds > SOUND_MAX_SECONDS)
        return Refuse(file, "it plays longer than %d minutes", SOUND_MAX_SECONDS / 60);
    if (fseek(file, 0, SEEK_SET) != 0)
        return Refuse(file, "cannot be read", 0);
    return file;
}
