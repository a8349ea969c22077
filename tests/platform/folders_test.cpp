// Where the program keeps its files: installed, when the data folder that
// the install rules lay out beside the executable holds IMAGE, the pictures
// and sounds come from there and the settings from the user's state folder,
// which becomes the working directory; any other copy keeps everything in
// the working directory, whatever that holds.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

namespace {

int Mode(const std::string &path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? static_cast<int>(s.st_mode & 07777) : -1;
}

void SetOrUnset(const char *name, const std::string &value)
{
    if (value == "(unset)")
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

// Each case runs in a fresh folder T, started from T/start, with the program
// in T/prefix/bin; "T" in a setting stands for that folder.
struct Case {
    const char *what;
    const char *installed; // what T/prefix/share/varnello holds: "IMAGE", "SOUND" or ""
    const char *start;     // what T/start holds: "IMAGE", "SOUND", "IMAGE SAVE_DATA" or ""
    const char *home;
    const char *state_home;
    const char *prepare; // "old": the state folder exists, 0755; "blocked": T/home is a file
    const char *cwd_after; // "" when EnterFolders fails
    const char *message;   // its line on stderr, if any
};

const Case CASES[] = {
    {"portable with its pictures", "", "IMAGE", "T/home", "(unset)", "", "T/start", ""},
    {"portable with sounds only", "", "SOUND", "T/home", "(unset)", "", "T/start", ""},
    {"portable from an empty folder", "", "", "T/home", "(unset)", "", "T/start", ""},
    {"a data folder without pictures is not an install", "SOUND", "", "T/home", "(unset)", "", "T/start", ""},
    {"installed, from a folder with pictures and settings", "IMAGE", "IMAGE SAVE_DATA", "T/home", "(unset)", "",
     "T/home/.local/state/varnello", ""},
    {"installed, default state folder", "IMAGE", "", "T/home", "(unset)", "", "T/home/.local/state/varnello", ""},
    {"installed, XDG_STATE_HOME", "IMAGE", "", "T/home", "T/state", "", "T/state/varnello", ""},
    {"installed, relative XDG_STATE_HOME counts as none", "IMAGE", "", "T/home", "state", "",
     "T/home/.local/state/varnello", ""},
    {"installed, an existing folder keeps its mode", "IMAGE", "", "T/home", "T/state", "old", "T/state/varnello", ""},
    {"installed, a file in the way", "IMAGE", "", "T/home", "(unset)", "blocked", "",
     "varnello: cannot keep the settings in T/home/.local/state/varnello: Not a directory\n"},
    {"installed, no folder named", "IMAGE", "", "(unset)", "(unset)", "", "",
     "varnello: neither XDG_STATE_HOME nor HOME names a folder for the settings\n"},
};

std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::string Expand(const std::string &text, const std::string &t)
{
    std::string out = text;
    for (size_t at; (at = out.find('T')) != std::string::npos && (at == 0 || out[at - 1] == ' ');)
        out.replace(at, 1, t);
    return out;
}

class Folders : public testing::Test {
protected:
    void SetUp() override
    {
        cwd = std::filesystem::current_path();
        for (const char *name : {"HOME", "XDG_STATE_HOME"}) {
            const char *value = getenv(name);
            saved.push_back(value ? value : "(unset)");
        }
    }
    void TearDown() override
    {
        TestSetProgramFolder(nullptr);
        std::filesystem::current_path(cwd);
        SetOrUnset("HOME", saved[0]);
        SetOrUnset("XDG_STATE_HOME", saved[1]);
    }
    std::filesystem::path cwd;
    std::vector<std::string> saved;
};

TEST_F(Folders, ChosenByWhereTheProgramLivesAndMadeAsXdgAsks)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string t = dir.path;
        std::filesystem::create_directories(t + "/start");
        std::filesystem::create_directories(t + "/prefix/bin");
        std::vector<std::string> start = Words(c.start);
        for (const std::string &folder : start)
            std::filesystem::create_directory(t + "/start/" + folder);
        if (c.installed[0])
            std::filesystem::create_directories(t + "/prefix/share/varnello/" + c.installed);
        const std::string program_folder = t + "/prefix/bin";
        TestSetProgramFolder(program_folder.c_str());
        std::string prepare = c.prepare;
        if (prepare == "old") {
            std::filesystem::create_directories(t + "/state/varnello");
            chmod((t + "/state/varnello").c_str(), 0755);
        }
        if (prepare == "blocked")
            WriteFile(t + "/home", "");
        SetOrUnset("HOME", Expand(c.home, t));
        SetOrUnset("XDG_STATE_HOME", Expand(c.state_home, t));
        std::filesystem::current_path(t + "/start");

        const char *assets = nullptr;
        std::string said = CaptureStderr([&] { assets = EnterFolders(); });
        std::string now = std::filesystem::current_path().string();
        std::filesystem::current_path(cwd);

        EXPECT_EQ(said, Expand(c.message, t));
        std::string after = c.cwd_after;
        if (after.empty()) {
            EXPECT_EQ(assets, nullptr);
            EXPECT_EQ(now, t + "/start");
        } else {
            ASSERT_NE(assets, nullptr);
            const bool takes_data = std::string(c.installed) == "IMAGE";
            EXPECT_EQ(assets, takes_data ? t + "/prefix/share/varnello/" : std::string());
            EXPECT_EQ(now, Expand(after, t));
        }
        // The starting folder is left as it was; the folders made are
        // private, one that was there keeps its mode.
        auto entries = std::distance(std::filesystem::directory_iterator(t + "/start"), {});
        EXPECT_EQ(static_cast<size_t>(entries), start.size()) << "the starting folder was written to";
        if (!after.empty() && after != "T/start") {
            std::string made = Expand(after, t);
            EXPECT_EQ(Mode(made), prepare == "old" ? 0755 : 0700);
            if (prepare != "old") {
                EXPECT_EQ(Mode(std::filesystem::path(made).parent_path().string()), 0700);
            }
        }
    }
}

} // namespace
