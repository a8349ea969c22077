// Sounds as the clock plays them: three copies per handle taken in turn,
// once or looped, all halted together; MP3 and WAV decoded at load.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

class Sound : public PlatformSuite {
protected:
    static void SetUpTestSuite()
    {
        PlatformSuite::SetUpTestSuite();
        dir = new TempDir;
        WriteToneWav(dir->File("long.wav"), 3000, 441);
        WriteToneWav(dir->File("short.wav"), 100, 441);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        PlatformSuite::TearDownTestSuite();
    }
    static int Load(const char *name, int buffers)
    {
        return LoadSoundFile(dir->File(name).c_str(), buffers, -1);
    }
    static TempDir *dir;
};

TempDir *Sound::dir;

TEST_F(Sound, StartsTakeTheCopiesInTurn)
{
    int s = Load("long.wav", 3);
    ASSERT_NE(s, -1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(StartSound(s, PLAY_ONCE, 1), 0);
    EXPECT_EQ(TestSoundPlaying(s), 0b111);
    EXPECT_EQ(TestSoundLooping(s), 0);
    // The fourth start restarts the oldest copy, the fifth the next one.
    StartSound(s, PLAY_LOOP, 1);
    EXPECT_EQ(TestSoundLooping(s), 0b001);
    StartSound(s, PLAY_LOOP, 1);
    EXPECT_EQ(TestSoundLooping(s), 0b011);
    StartSound(s, PLAY_ONCE, 1);
    EXPECT_EQ(TestSoundLooping(s), 0b011);
    EXPECT_EQ(TestSoundPlaying(s), 0b111);
    EXPECT_EQ(HaltSound(s), 0);
    EXPECT_EQ(TestSoundPlaying(s), 0);
    EXPECT_EQ(TestSoundLooping(s), 0);
    // Halting does not change whose turn it is.
    StartSound(s, PLAY_LOOP, 1);
    EXPECT_EQ(TestSoundLooping(s), 0b001);
    HaltSound(s);
}

TEST_F(Sound, OnceEndsWhileLoopPlaysOn)
{
    int s = Load("short.wav", 3);
    ASSERT_NE(s, -1);
    StartSound(s, PLAY_ONCE, 1);
    StartSound(s, PLAY_LOOP, 1);
    EXPECT_EQ(TestSoundPlaying(s), 0b011);
    // The once copy ends as soon as it has been mixed, which a busy machine
    // may put off.
    for (int i = 0; i < 500 && TestSoundPlaying(s) == 0b011; i++)
        usleep(10 * 1000);
    EXPECT_EQ(TestSoundPlaying(s), 0b010);
    EXPECT_EQ(TestSoundLooping(s), 0b010);
    HaltSound(s);
    EXPECT_EQ(TestSoundPlaying(s), 0);
}

TEST_F(Sound, BufferCountIsCappedAtTen)
{
    const struct {
        int buffers, copies;
    } cases[] = {{1, 1}, {3, 3}, {10, 10}, {25, 10}, {0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "buffers " << c.buffers);
        int s = Load("long.wav", c.buffers);
        ASSERT_NE(s, -1);
        StartSound(s, PLAY_LOOP, 1);
        for (int i = 1; i < c.copies; i++)
            StartSound(s, PLAY_ONCE, 1);
        EXPECT_EQ(TestSoundPlaying(s), (1 << c.copies) - 1);
        EXPECT_EQ(TestSoundLooping(s), 1);
        StartSound(s, PLAY_ONCE, 1); // back to copy 0
        EXPECT_EQ(TestSoundLooping(s), 0);
        HaltSound(s);
    }
}

TEST_F(Sound, HandlesKeepTheirOwnCopies)
{
    int a = Load("long.wav", 3), b = Load("long.wav", 3);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    ASSERT_NE(a, b);
    for (int i = 0; i < 3; i++)
        StartSound(a, PLAY_ONCE, 1);
    StartSound(b, PLAY_LOOP, 1);
    EXPECT_EQ(TestSoundPlaying(a), 0b111);
    EXPECT_EQ(TestSoundPlaying(b), 0b001);
    HaltSound(a);
    EXPECT_EQ(TestSoundPlaying(b), 0b001);
    HaltSound(b);
}

TEST_F(Sound, Mp3LoadsWithOrWithoutId3Tags)
{
    std::string mp3 = ReadFile("SOUND/calling.mp3");
    ASSERT_NE(mp3, "(missing)") << "the repository's SOUND/calling.mp3";
    // An ID3v2 tag in front (ten-byte header, one text frame) and an ID3v1
    // tag of 128 bytes behind.
    const std::string id3v2("ID3\x03\0\0\0\0\0\x15TIT2\0\0\0\x0b\0\0\0VARNELLO !", 31);
    std::string id3v1(128, '\0');
    id3v1.replace(0, 3, "TAG");
    WriteFile(dir->File("tagged.mp3"), id3v2 + mp3 + id3v1);
    for (const std::string &path : {std::string("SOUND/calling.mp3"), dir->File("tagged.mp3")}) {
        int s = LoadSoundFile(path.c_str(), 3, -1);
        ASSERT_NE(s, -1) << path;
        StartSound(s, PLAY_LOOP, 1);
        EXPECT_EQ(TestSoundLooping(s), 1);
        HaltSound(s);
    }
}

// Each refusal says why, for the line that names the file at start-up; a
// broken file in the decoder's own words.
TEST_F(Sound, BrokenAndMissingSoundsGiveNoHandleAndAReason)
{
    std::string wav = ReadFile(dir->File("short.wav"));
    const struct {
        const char *name;
        std::string bytes;
    } broken[] = {
        {"empty.wav", ""},
        {"text.mp3", "hello\n"},
        {"garbage.mp3", std::string(4000, 'x')},
        {"header-only.wav", wav.substr(0, 12)},
        // Kinds the clock does not play, known by their first bytes.
        {"vorbis.mp3", "OggS" + std::string(4000, '\0')},
        {"flac.wav", "fLaC" + std::string(4000, '\0')},
    };
    for (const auto &b : broken) {
        WriteFile(dir->File(b.name), b.bytes);
        EXPECT_EQ(Load("missing.wav", 3), -1);
        EXPECT_STREQ(LoadError(), "No such file or directory");
        EXPECT_EQ(Load(b.name, 3), -1) << b.name;
        EXPECT_STRNE(LoadError(), "No such file or directory") << b.name;
        EXPECT_STRNE(LoadError(), "") << b.name;
    }
}

// Polls up to `ms` for the device to be open (1) or closed (0).
bool DeviceBecomes(int open, int ms)
{
    for (int waited = 0; waited <= ms; waited += 50) {
        if (TestSoundDeviceOpen() == open)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

// The device is held only around sounds: a start opens it and plays at
// once, some seconds of silence close it, and a prepared second opens it
// ahead of time. Each close takes those seconds, so the steps follow one
// another from closed device to closed device.
TEST_F(Sound, DeviceIsOpenOnlyAroundSounds)
{
    int s = Load("short.wav", 3);
    ASSERT_NE(s, -1);
    StartSound(s, PLAY_ONCE, 1);
    EXPECT_EQ(TestSoundDeviceOpen(), 1);
    usleep(1500 * 1000);
    EXPECT_EQ(TestSoundDeviceOpen(), 1) << "closed right after a sound";
    EXPECT_TRUE(DeviceBecomes(0, 8000)) << "still open after seconds of silence";

    PrepareSound(time(nullptr) + 60);
    usleep(500 * 1000);
    EXPECT_EQ(TestSoundDeviceOpen(), 0) << "opened a minute ahead";
    PrepareSound(time(nullptr) + 5);
    EXPECT_TRUE(DeviceBecomes(1, 500)) << "not open five seconds ahead";
    PrepareSound(0);
    EXPECT_TRUE(DeviceBecomes(0, 8000)) << "held after the preparation was cancelled";

    StartSound(s, PLAY_ONCE, 1);
    EXPECT_EQ(TestSoundPlaying(s), 0b010) << "a start on a closed device did not play";
    HaltSound(s);
}

// A lost device (its sound server ended) is closed; loops and a prepared
// second open a new one at once and the loops play again there, while a
// sound played once is not played again late.
TEST_F(Sound, LoopsPlayAgainOnANewDevice)
{
    int s = Load("long.wav", 3);
    ASSERT_NE(s, -1);
    const struct {
        const char *what;
        bool loop, prepare;
        int reopened, playing;
    } cases[] = {
        {"loop and once", true, false, 1, 0b001},
        {"prepared", false, true, 1, 0},
        {"once only", false, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.loop)
            StartSound(s, PLAY_LOOP, 1);
        StartSound(s, PLAY_ONCE, 1);
        PrepareSound(c.prepare ? time(nullptr) + 5 : 0);
        TestLoseSoundDevice();
        EXPECT_EQ(TestSoundDeviceOpen(), c.reopened);
        EXPECT_EQ(TestSoundPlaying(s), c.playing);
        EXPECT_EQ(TestSoundLooping(s), c.playing);
        HaltSound(s);
        PrepareSound(0);
        StartSound(s, PLAY_ONCE, 1); // back to copy 0
        HaltSound(s);
    }
}

// With no sound device the clock still starts and runs, silently. The disk
// driver stands in for a sound server: it cannot open its device while the
// folder of its file is missing, and opens it once the folder is made.
class NoSoundDevice : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char *name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"}) {
            const char *value = getenv(name);
            saved.push_back(value ? value : "");
        }
        folder = new TempDir();
        SetEnv("SDL_AUDIODRIVER", "disk");
        SetEnv("SDL_DISKAUDIOFILE", (folder->path + "/later/out.raw").c_str());
        ASSERT_EQ(StartPlatform(PLATFORM_TITLE), 0);
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(PlatformEnd(), 0);
        SetEnv("SDL_AUDIODRIVER", saved[0].c_str());
        SetEnv("SDL_DISKAUDIOFILE", saved[1].c_str());
        delete folder;
    }
    static std::vector<std::string> saved;
    static TempDir *folder;
};

std::vector<std::string> NoSoundDevice::saved;
TempDir *NoSoundDevice::folder;

int Lines(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// The sounds are decoded all the same, so that their handles play once a
// device comes; until then a start is taken and dropped, a loop waits, and
// each is said once on stderr.
TEST_F(NoSoundDevice, RunsSilentAndPlaysOnceADeviceComes)
{
    TempDir dir;
    WriteToneWav(dir.File("beep.wav"), 100, 441);
    testing::internal::CaptureStderr();
    int s = LoadSoundFile(dir.File("beep.wav").c_str(), 3, -1);
    ASSERT_NE(s, -1);
    EXPECT_EQ(LoadSoundFile(dir.File("missing.wav").c_str(), 3, -1), -1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(StartSound(s, PLAY_ONCE, 1), 0);
        EXPECT_EQ(TestSoundPlaying(s), 0);
    }
    EXPECT_EQ(StartSound(s, PLAY_LOOP, 1), 0);
    usleep(1200 * 1000); // the loop's device is tried again meanwhile
    EXPECT_EQ(TestSoundLooping(s), 0);
    EXPECT_EQ(TestSoundDeviceOpen(), 0);
    EXPECT_EQ(PumpMessages(), 0);
    HaltSound(s);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(said, "no sound device"), 2) << said;
    EXPECT_EQ(Lines(said, "sounds are not heard until one opens"), 1) << said;
    EXPECT_EQ(Lines(said, "a looping sound waits for one"), 1) << said;

    EXPECT_EQ(TestSoundDeviceOpen(), 0);
    std::filesystem::create_directory(folder->path + "/later");
    StartSound(s, PLAY_LOOP, 1);
    EXPECT_NE(TestSoundLooping(s), 0) << "the sound decoded without a device did not play on one";
    HaltSound(s);
}

// An open that fell back to a later driver does not keep it: the next open
// tries the first driver again. The disk driver stands in for a sound server
// that is away at first; the dummy driver for the fallback.
class FallbackDriver : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"}) {
            const char *value = getenv(name);
            saved.push_back(value ? value : "");
        }
        SetEnv("SDL_AUDIODRIVER", "disk,dummy");
        SetEnv("SDL_DISKAUDIOFILE", (folder.path + "/later/out.raw").c_str());
        ASSERT_EQ(StartPlatform(PLATFORM_TITLE), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(PlatformEnd(), 0);
        SetEnv("SDL_AUDIODRIVER", saved[0].c_str());
        SetEnv("SDL_DISKAUDIOFILE", saved[1].c_str());
    }
    TempDir folder;
    std::vector<std::string> saved;
};

TEST_F(FallbackDriver, TheFirstDriverIsTriedAgainAtTheNextOpen)
{
    WriteToneWav(folder.File("beep.wav"), 100, 441);
    int s = LoadSoundFile(folder.File("beep.wav").c_str(), 1, -1);
    ASSERT_NE(s, -1);
    EXPECT_EQ(StartSound(s, PLAY_LOOP, 1), 0);
    EXPECT_NE(TestSoundLooping(s), 0) << "the loop did not play on the fallback driver";
    std::filesystem::create_directory(folder.path + "/later");
    TestLoseSoundDevice();
    EXPECT_NE(TestSoundLooping(s), 0);
    HaltSound(s);
    EXPECT_EQ(TestSoundDeviceOpen(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/later/out.raw"))
        << "the loop went on with the driver an earlier open fell back to";
}

} // namespace
