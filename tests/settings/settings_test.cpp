// The settings files as every system reads and writes them.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/settings/settings_fixture.h"

// Sorts because a directory iterator gives its entries in no fixed order. A folder that cannot be
// opened gives "(no folder)" and an empty one "", so an expected "" also proves that the folder
// exists.
std::string Entries(const char *path)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path, error))
        names.push_back(entry.path().filename().string());
    if (error)
        return "(no folder)";
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

namespace {

// What a read in text mode gives: on Windows a CR LF pair comes as LF.
std::string AsReadInTextMode(std::string bytes)
{
#ifdef _WIN32
    // Only the CR of a pair goes, so the four bytes " 7\r\n" are expected back as the three bytes
    // " 7\n".
    for (size_t at; (at = bytes.find("\r\n")) != std::string::npos;)
        bytes.erase(at, 1);
#endif
    return bytes;
}

// The split literals end the escapes early: unsplit, the 2 would count as another hex digit and
// the 5 as another octal one. The length 3 keeps what follows the NUL.
TEST_F(SettingsReader, CountsAndReadsEveryByte)
{
    // 0xFF must not pass for end of file, nor a NUL end the text early.
    const std::string contents[] = {"", "07", " 7\r\n", std::string("1\xff" "2"),
                                    std::string("4\0" "5", 3), std::string(5000, '9')};
    for (const std::string &content : contents) {
        SCOPED_TRACE(testing::PrintToString(content));
        WriteFile("file.txt", content);
        std::string read = AsReadInTextMode(content);
        // The count includes the closing NUL, so an empty file gives 1, and 0 is left to mean a
        // file that could not be read.
        EXPECT_EQ(CountFileChars("file.txt"), static_cast<int32_t>(read.size() + 1));
        char *text = ReadTextFile("file.txt");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, read.size()), read);
        EXPECT_EQ(text[read.size()], '\0');
        free(text);
    }
}

TEST_F(SettingsReader, MissingFileGivesNothingAndOneBel)
{
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(CountFileChars("none.txt"), 0); }), "\a");
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(ReadTextFile("none.txt"), nullptr); }), "\a");
    // Nothing has made SAVE_DATA in this fresh folder, so here it is one more missing name, not a
    // directory.
    EXPECT_EQ(CaptureStdout([] { EXPECT_EQ(ReadTextFile("SAVE_DATA"), nullptr); }), "\a");
}

// Files the clock never writes: long, endless, or not regular at all. Only a
// regular file is read, and only its first SETTINGS_MAX_CHARS characters.
TEST_F(SettingsLoad, ReadsOnlyTheStartOfARegularFile)
{
    const int32_t bound = SETTINGS_MAX_CHARS;
    const std::string blanks(bound, ' ');
    enum Kind { TEXT, SPARSE_2GB, FOLDER };
    // Leading blanks are skipped. With the 7 just past the bound only blanks are left; they
    // convert to 0, a valid hour, which replaces 9. In the 1234 case, bound - 3 blanks leave room
    // for three digits, and since neither 123 nor 1234 is an hour, 9 stays.
    const struct {
        const char *name;
        Kind kind;
        std::string text;
        int hour; // after loading over 9
    } cases[] = {
        {"10,000 spaces then 7", TEXT, std::string(10000, ' ') + "7", 7},
        {"7 as the last character counted", TEXT, blanks.substr(1) + "7", 7},
        {"7 just past the bound", TEXT, blanks + "7", 0},
        {"1234 cut to 123, out of range either way", TEXT, blanks.substr(3) + "1234", 9},
        {"2 GB sparse file", SPARSE_2GB, "", 0},
        {"folder", FOLDER, "", 9},
    };
    ASSERT_TRUE(std::filesystem::create_directory("SAVE_DATA"));
    const char *path = FILES[0];
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string start = c.text.substr(0, bound);
        switch (c.kind) {
        case TEXT:
            WriteFile(path, c.text);
            break;
        case SPARSE_2GB:
            WriteFile(path, "");
            // Growing the empty file adds only zero bytes, so the text starts with a NUL and
            // converts to 0.
            std::filesystem::resize_file(path, std::uintmax_t{2} << 30);
            start = std::string(bound, '\0');
            break;
        case FOLDER:
            ASSERT_TRUE(std::filesystem::create_directory(path));
            break;
        }
        bool regular = c.kind == TEXT || c.kind == SPARSE_2GB;

        // Starts at -1 so that the 0 expected for a folder can only come from the call.
        int32_t count = -1;
        EXPECT_EQ(CaptureStdout([&] { count = CountFileChars(path); }), regular ? "" : "\a");
        EXPECT_EQ(count, regular ? static_cast<int32_t>(start.size()) + 1 : 0);
        char *text = nullptr;
        EXPECT_EQ(CaptureStdout([&] { text = ReadTextFile(path); }), regular ? "" : "\a");
        if (regular) {
            ASSERT_NE(text, nullptr);
            // Not EXPECT_EQ: a failure would print 64 KiB.
            EXPECT_TRUE(std::string(text, start.size()) == start) << "the text read differs";
            EXPECT_EQ(text[start.size()], '\0');
        } else {
            EXPECT_EQ(text, nullptr);
        }
        free(text);
        SetAlarm(9, 34, 1);
        // minutes.txt and alarm_sound_no.txt do not exist here and ring one BEL each; a folder in
        // the place of hour.txt adds the third.
        EXPECT_EQ(LoadCapturingStdout(), regular ? "\a\a" : "\a\a\a");
        EXPECT_EQ(alarm_hour, c.hour);

        // Frees the name for the next case, which may put a folder where a file was; remove also
        // takes an empty folder.
        std::filesystem::remove(path);
    }
}

TEST(SettingsNumber, ConvertsAsAtoiButPinsOverflowToTheBounds)
{
    // One sign at most is taken and a digit must follow it directly, so "+-3" and "- 3" give 0.
    // 2147483648 is one above INT32_MAX and is pinned to it, while the zeros before 42 show that
    // length alone pins nothing.
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"7", 7},
        {" \t\n\v\f\r-12x", -12},
        {"+-3", 0},
        {"- 3", 0},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999999", INT32_MAX},
        {"-99999999999999999999999999", INT32_MIN},
        {"0000000000000000000000000042", 42},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecimalToInt32(c.text), c.value) << testing::PrintToString(c.text);
}

TEST_F(SettingsLoad, TakesOnlyValuesInRange)
{
    // These index FILES and VALUES, so the order must match theirs.
    enum { HOUR, MINUTES, SOUND };
    const std::string hundred_digits(100, '1');
    const std::string zeros_then_7 = std::string(100, '0') + "7";
    // A text without digits, even an empty one, converts to 0, which is in range and replaces the
    // old value. Only a missing file or a number out of range keeps it: a hundred ones pin to
    // INT32_MAX and are refused, but a hundred zeros before a 7 still give 7.
    const struct {
        int file;
        std::optional<std::string> content; // none: the file is missing
        int before;
        int after;
    } cases[] = {
        {HOUR, "07", 9, 7},
        {HOUR, "7", 9, 7},
        {HOUR, " 7\r\n", 9, 7},
        {HOUR, "+7", 9, 7},
        {HOUR, "007", 9, 7},
        {HOUR, "7abc", 9, 7},
        {HOUR, "23", 9, 23},
        {HOUR, "24", 9, 9},
        {HOUR, "-1", 9, 9},
        {HOUR, "99", 9, 9},
        {HOUR, "-0", 9, 0},
        {HOUR, "abc", 9, 0},
        {HOUR, "", 9, 0},
        {HOUR, std::nullopt, 9, 9},
        {HOUR, "2147483648", 9, 9},
        {HOUR, "4294967303", 9, 9},  // 7 when wrapped at 32 bits
        {HOUR, "-4294967289", 9, 9}, // 7 when wrapped at 32 bits
        {HOUR, hundred_digits, 9, 9},
        {HOUR, zeros_then_7, 9, 7},
        {MINUTES, "59", 9, 59},
        {MINUTES, "05", 9, 5},
        {MINUTES, "60", 9, 9},
        {MINUTES, "-1", 9, 9},
        {MINUTES, "4294967355", 9, 9}, // 59 when wrapped
        {MINUTES, "", 9, 0},
        {MINUTES, std::nullopt, 9, 9},
        {SOUND, "2", 1, 2},
        {SOUND, "02", 1, 2},
        {SOUND, "3", 1, 1},
        {SOUND, "-1", 1, 1},
        {SOUND, "4294967298", 1, 1}, // 2 when wrapped
        {SOUND, "abc", 1, 0},
        {SOUND, std::nullopt, 1, 1},
    };
    ASSERT_TRUE(std::filesystem::create_directory("SAVE_DATA"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(FILES[c.file]) + " holding " +
                     (c.content ? testing::PrintToString(*c.content) : "nothing"));
        // Leaves the file under test as the only one that can exist, so nothing from the case
        // before is loaded.
        for (const char *file : FILES)
            std::filesystem::remove(file);
        if (c.content)
            WriteFile(FILES[c.file], *c.content);
        // All three get known values before the tested one gets its own, so a load that changes
        // the wrong variable shows below.
        SetAlarm(12, 34, 1);
        *VALUES[c.file] = static_cast<int8_t>(c.before);

        std::string out = LoadCapturingStdout();

        const int untouched[3] = {12, 34, 1};
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(*VALUES[i], i == c.file ? c.after : untouched[i]) << FILES[i];
        // The two absent files ring once each and a missing tested file once more; a number out of
        // range rings nothing.
        EXPECT_EQ(out, c.content ? "\a\a" : "\a\a\a");
    }
}

TEST_F(SettingsLoad, FirstStartKeepsZerosAndRingsThreeBels)
{
    EXPECT_EQ(LoadCapturingStdout(), "\a\a\a");
    EXPECT_EQ(alarm_hour, 0);
    EXPECT_EQ(alarm_minutes, 0);
    EXPECT_EQ(alarm_sound_no, 0);
    EXPECT_EQ(Entries("."), "");
}

TEST_F(SettingsSave, WritesTheDigitsAloneAndReadsThemBack)
{
    const struct {
        int hour, minutes, sound_no;
        const char *texts[3];
    } cases[] = {
        {7, 5, 2, {"07", "05", "2"}},
        {0, 0, 0, {"00", "00", "0"}},
        {23, 59, 1, {"23", "59", "1"}},
    };
    WriteFile("ACCESS", "left over");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minutes << " sound " << c.sound_no);
        // The second save meets the files of the first and must leave the same bytes, with nothing
        // appended.
        for (int save = 0; save < 2; save++) {
            SetAlarm(c.hour, c.minutes, c.sound_no);
            SaveSettings();
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(ReadFile(FILES[i]), c.texts[i]) << FILES[i] << ", save " << save;
        }
        EXPECT_EQ(ReadFile("ACCESS"), "");
        EXPECT_EQ(Entries("."), "ACCESS SAVE_DATA");
        EXPECT_EQ(Entries("SAVE_DATA"), "alarm_sound_no.txt hour.txt minutes.txt");

        // Hour and minutes differ from those of every case, so a match below must come from the
        // files.
        SetAlarm(12, 34, 1);
        EXPECT_EQ(LoadCapturingStdout(), "");
        EXPECT_EQ(alarm_hour, c.hour);
        EXPECT_EQ(alarm_minutes, c.minutes);
        EXPECT_EQ(alarm_sound_no, c.sound_no);
    }
}

// With a plain file in the folder's place no setting can be stored. The save still creates ACCESS,
// empty, and must leave the SAVE_DATA file as it was.
TEST_F(SettingsSave, PlainFileNamedSaveDataSkipsEverySettingsFile)
{
    WriteFile("SAVE_DATA", "not a folder");
    SetAlarm(7, 5, 2);
    SaveSettings();
    EXPECT_EQ(ReadFile("SAVE_DATA"), "not a folder");
    EXPECT_EQ(ReadFile("ACCESS"), "");
    EXPECT_EQ(Entries("."), "ACCESS SAVE_DATA");
}

} // namespace
