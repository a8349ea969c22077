// Files on Windows. Paths are UTF-8 in the program and reach the system in
// UTF-16, so that a folder named outside the system's code page opens like
// any other; the setup program's mark beside the executable makes a copy
// installed, with its settings in the user's local application data folder.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "platform/win.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// Outside every single-byte code page, and outside Japan's too.
const char OUTSIDE[] = u8"Ωmega テスト";

std::string ReadAll(FILE *file)
{
    std::string bytes;
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, n);
    fclose(file);
    return bytes;
}

class WindowsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        cwd = fs::current_path();
        const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
        ASSERT_NE(local, nullptr);
        state = fs::path(local) / "varnello";
        state_was_there = fs::exists(state);
    }
    void TearDown() override
    {
        TestSetProgramFolder(nullptr);
        fs::current_path(cwd);
        if (!state_was_there) {
            std::error_code ignored;
            fs::remove(state, ignored);
        }
    }
    fs::path cwd, state;
    bool state_was_there = false;
};

TEST_F(WindowsFiles, AFolderNamedOutsideTheCodePage)
{
    TempDir dir;
    const fs::path folder = fs::path(dir.path) / fs::u8path(OUTSIDE);
    const std::string utf8 = folder.u8string();
    ASSERT_EQ(MakeFolder(utf8.c_str()), 0);
    ASSERT_TRUE(fs::is_directory(folder));
    const std::string hour = utf8 + "\\hour.txt";
    ASSERT_EQ(ReplaceFileContents(hour.c_str(), "07", 2), 0);
    ASSERT_EQ(ReplaceFileContents(hour.c_str(), "08", 2), 0);
    FILE *file = OpenRegularFile(hour.c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "08");
    ASSERT_EQ(CreateEmptyFile((utf8 + "\\ACCESS").c_str()), 0);
    EXPECT_EQ(fs::file_size(folder / "ACCESS"), 0u);
    EXPECT_EQ(OpenRegularFile(utf8.c_str(), "r"), nullptr);

    // The program's own relative paths, from a working folder of that name.
    fs::current_path(folder);
    ASSERT_EQ(MakeFolder("SAVE_DATA"), 0);
    ASSERT_EQ(ReplaceFileContents("SAVE_DATA\\minutes.txt", "30", 2), 0);
    file = OpenRegularFile("SAVE_DATA\\minutes.txt", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "30");
    EXPECT_EQ(fs::directory_iterator(folder / "SAVE_DATA")->path().filename(), "minutes.txt");
}

// A whole path reaches the system with the prefix that lifts MAX_PATH,
// whatever the system's setting for long paths; a relative one, which the
// prefix would not take, as it is.
TEST(WindowsPaths, WholePathsTakeTheLongForm)
{
    const struct {
        const char *path;
        const wchar_t *system;
    } cases[] = {
        {"C:\\Programs\\VARNELLO\\IMAGE_2X\\wood1.jpg", L"\\\\?\\C:\\Programs\\VARNELLO\\IMAGE_2X\\wood1.jpg"},
        {"C:/Programs/VARNELLO/ipag.ttf", L"\\\\?\\C:\\Programs\\VARNELLO\\ipag.ttf"},
        {u8"Z:\\Ωmega\\hour.txt", L"\\\\?\\Z:\\Ωmega\\hour.txt"},
        {"SAVE_DATA\\hour.txt", L"SAVE_DATA\\hour.txt"},
        {"\\\\server\\share\\hour.txt", L"\\\\server\\share\\hour.txt"},
        {"C:", L"C:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        wchar_t out[WIDE_PATH];
        ASSERT_EQ(FilePath(c.path, out, WIDE_PATH), 0);
        EXPECT_EQ(std::wstring(out), c.system);
    }
    // The prefix counts against the room.
    wchar_t small[9];
    EXPECT_EQ(FilePath("C:\\a", small, 4), -1);
    EXPECT_EQ(FilePath("C:\\a", small, 8), -1);
    EXPECT_EQ(FilePath("C:\\a", small, 9), 0);
}

// Files in a folder whose path is longer than MAX_PATH, as in an install
// folder of some length, through the program's own calls.
TEST_F(WindowsFiles, PastMaxPath)
{
    TempDir dir;
    fs::path folder = fs::path(dir.path) / std::string(200, 'l') / fs::u8path(OUTSIDE) / "IMAGE_2X";
    fs::create_directories(folder);
    const std::string utf8 = folder.u8string();
    ASSERT_GT(utf8.size(), static_cast<size_t>(MAX_PATH));
    const std::string hour = utf8 + "\\hour.txt";
    ASSERT_EQ(ReplaceFileContents(hour.c_str(), "07", 2), 0);
    ASSERT_EQ(MakeFolder((utf8 + "\\SAVE_DATA").c_str()), 0);
    FILE *file = OpenRegularFile(hour.c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "07");
    EXPECT_TRUE(fs::is_directory(folder / "SAVE_DATA"));
    // The library's own walk through the folder stops at MAX_PATH.
    wchar_t wide[WIDE_PATH];
    ASSERT_EQ(FilePath(hour.c_str(), wide, WIDE_PATH), 0);
    EXPECT_TRUE(DeleteFileW(wide));
    for (fs::path gone = folder / "SAVE_DATA"; gone != fs::path(dir.path); gone = gone.parent_path()) {
        ASSERT_EQ(FilePath(gone.u8string().c_str(), wide, WIDE_PATH), 0);
        EXPECT_TRUE(RemoveDirectoryW(wide)) << gone;
    }
}

// The program lives in T/<folder>, which holds IMAGE and what `mark` says,
// and starts from T/start.
struct Case {
    const char *what;
    const char *folder;
    const char *mark; // "file", "folder" or ""
    bool installed;
};

const Case CASES[] = {
    {"an unpacked zip", "VARNELLO", "", false},
    {"installed", "VARNELLO", "file", true},
    {"a folder in the mark's place", "VARNELLO", "folder", false},
    {"installed in a folder named outside the code page", OUTSIDE, "file", true},
};

TEST_F(WindowsFiles, InstalledByTheMarkBesideTheProgram)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path program = fs::path(dir.path) / fs::u8path(c.folder);
        fs::create_directories(program / "IMAGE");
        fs::create_directories(fs::path(dir.path) / "start");
        if (std::string(c.mark) == "file")
            std::ofstream(program / "installed").close();
        if (std::string(c.mark) == "folder")
            fs::create_directory(program / "installed");
        const std::string utf8 = program.u8string();
        TestSetProgramFolder(utf8.c_str());
        fs::current_path(fs::path(dir.path) / "start");

        const char *assets = EnterFolders();
        const fs::path now = fs::current_path();
        fs::current_path(cwd);

        ASSERT_NE(assets, nullptr);
        if (c.installed) {
            EXPECT_EQ(assets, utf8 + "\\");
            EXPECT_TRUE(fs::equivalent(now, state)) << now << " is not " << state;
        } else {
            EXPECT_STREQ(assets, "");
            EXPECT_EQ(now, fs::path(dir.path) / "start");
        }
        EXPECT_TRUE(fs::is_empty(fs::path(dir.path) / "start"));
    }
}

TEST_F(WindowsFiles, AFileWhereTheStateFolderGoes)
{
    if (state_was_there)
        GTEST_SKIP() << state << " is there already";
    TempDir dir;
    fs::create_directories(fs::path(dir.path) / "IMAGE");
    WriteFile(dir.File("installed"), "");
    TestSetProgramFolder(dir.path.c_str());
    WriteFile(state.string(), "");
    const char *assets = nullptr;
    std::string said = CaptureStderr([&] { assets = EnterFolders(); });
    // The clock runs on without settings: none is read or written, not even
    // in the working folder.
    EXPECT_EQ(assets, dir.path + "\\");
    EXPECT_EQ(said.rfind("varnello: cannot keep the settings in " + state.u8string() + ": error ", 0), 0u) << said;
    EXPECT_NE(said.find("; running without saving them\n"), std::string::npos) << said;
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_EQ(CanSaveHere(), 0);
    EXPECT_EQ(CreateEmptyFile("ACCESS"), -1);
    EXPECT_FALSE(fs::exists(cwd / "ACCESS"));
}

} // namespace
