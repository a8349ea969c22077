// What files the platform refuses before they can cost the clock memory or
// keep it waiting: pictures that declare more pixels than the budget, files
// beyond the size limit, and pipes or devices in a file's place.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

using Limits = PlatformSuite;

// A few hundred bytes can declare a picture of gigabytes. Pictures are
// refused by the size they declare before the decoder takes memory for
// them, and files by their kind and size before they are read.
TEST_F(Limits, PicturesBeyondTheBudgetAreRefusedBeforeTheyTakeMemory)
{
    TempDir dir;
    const int side = 2048;
    ASSERT_EQ(side * side, IMAGE_MAX_PIXELS);
    auto solid = [](int width, int height) { return std::vector<unsigned char>(width * height * 3, 90); };
    auto declaring = [](unsigned width, unsigned height, std::function<void(const std::string &)> write) {
        return [=](const std::string &path) {
            write(path);
            SetDeclaredSize(path, width, height);
        };
    };
    auto png = [](int width, int height) {
        return [=](const std::string &path) { WriteSolidPng(path, width, height, 0x5A5A5A); };
    };
    auto jpeg = [&](int width, int height, bool progressive) {
        return [=](const std::string &path) { WriteJpeg(path, width, height, solid(width, height), progressive); };
    };
    // A 16 x 16 PNG that the file's end pads with zeros, which the decoder
    // never reads.
    auto padded = [&](off_t size) {
        return [=](const std::string &path) {
            png(16, 16)(path);
            ASSERT_EQ(truncate(path.c_str(), size), 0);
        };
    };
    const struct {
        const char *name;
        std::function<void(const std::string &)> write;
        const char *refusal; // null: the picture loads
    } cases[] = {
        {"progressive JPEG 8 x 8 declaring 30000 x 30000", declaring(30000, 30000, jpeg(8, 8, true)),
         "30000 x 30000 pixels, more than 4194304"},
        {"baseline JPEG 8 x 8 declaring 30000 x 30000", declaring(30000, 30000, jpeg(8, 8, false)),
         "30000 x 30000 pixels, more than 4194304"},
        {"PNG 8 x 8 declaring 30000 x 30000", declaring(30000, 30000, png(8, 8)),
         "30000 x 30000 pixels, more than 4194304"},
        {"progressive JPEG 8 x 8 declaring 2048 x 2049", declaring(side, side + 1, jpeg(8, 8, true)),
         "2048 x 2049 pixels, more than 4194304"},
        {"PNG 2048 x 2048", png(side, side), nullptr},
        {"PNG 4096 x 1024", png(2 * side, side / 2), nullptr},
        {"PNG 2048 x 2049", png(side, side + 1), "2048 x 2049 pixels, more than 4194304"},
        {"progressive JPEG 2048 x 2048", jpeg(side, side, true), nullptr},
        {"progressive JPEG 2049 x 2048", jpeg(side + 1, side, true), "2049 x 2048 pixels, more than 4194304"},
        {"PNG padded to 32 MB", padded(IMAGE_MAX_FILE_BYTES), nullptr},
        {"PNG padded to 32 MB and a byte", padded(IMAGE_MAX_FILE_BYTES + 1), "larger than 32 MB"},
        {"named pipe", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); },
         "not a regular file"},
        {"link to /dev/zero", [](const std::string &path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("picture");
        c.write(path);
        PeakMemory peak;
        int image = LoadImageFile(path.c_str(), 0);
        double growth = peak.GrowthMb();
        if (c.refusal) {
            EXPECT_EQ(image, -1);
            EXPECT_STREQ(LoadError(), c.refusal);
            // Decoding even the RGBA copy of a refused size would take 16 MB.
            EXPECT_LT(growth, 8.0);
        } else {
            EXPECT_NE(image, -1);
        }
        ASSERT_EQ(remove(path.c_str()), 0);
    }
}

// A pipe would keep the clock waiting for a writer, a device for ever.
TEST_F(Limits, SoundsThatAreNotRegularFilesAreRefused)
{
    TempDir dir;
    const struct {
        const char *name;
        int (*make)(const char *path);
    } cases[] = {
        {"named pipe", [](const char *path) { return mkfifo(path, 0666); }},
        {"link to /dev/zero", [](const char *path) { return symlink("/dev/zero", path); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File("sound.mp3");
        ASSERT_EQ(c.make(path.c_str()), 0);
        EXPECT_EQ(LoadSoundFile(path.c_str(), 3, -1), -1);
        EXPECT_STREQ(LoadError(), "not a regular file");
        ASSERT_EQ(remove(path.c_str()), 0);
    }
}

} // namespace
