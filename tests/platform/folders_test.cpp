// Where the program keeps its files: everything in the working directory
// when it holds IMAGE (portable), else the pictures and sounds from the data
// folder beside the executable and the settings in the user's state folder,
// which becomes the working directory.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/support.h"

namespace {

std::string DataFolderOfThisProgram()
{
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[length > 0 ? length : 0] = '\0';
    return std::filesystem::path(exe).parent_path().string() + "/../share/varnello/";
}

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

// Each case runs in a fresh folder T, started from T/start; "T" in a
// setting stands for that folder.
struct Case {
    const char *what;
    const char *home;
    const char *state_home;
    const char *prepare; // "image": start holds IMAGE; "old": the state folder exists, 0755; "blocked": T/home is a file
    const char *cwd_after; // "" when EnterFolders fails
    const char *message;   // its line on stderr, if any
};

const Case CASES[] = {
    {"portable", "T/home", "(unset)", "image", "T/start", ""},
    {"default state folder", "T/home", "(unset)", "", "T/home/.local/state/varnello", ""},
    {"XDG_STATE_HOME", "T/home", "T/state", "", "T/state/varnello", ""},
    {"relative XDG_STATE_HOME counts as none", "T/home", "state", "", "T/home/.local/state/varnello", ""},
    {"an existing folder keeps its mode", "T/home", "T/state", "old", "T/state/varnello", ""},
    {"a file in the way", "T/home", "(unset)", "blocked", "",
     "varnello: cannot keep the settings in T/home/.local/state/varnello: Not a directory\n"},
    {"no folder named", "(unset)", "(unset)", "", "",
     "varnello: neither XDG_STATE_HOME nor HOME names a folder for the settings\n"},
};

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
        std::filesystem::current_path(cwd);
        SetOrUnset("HOME", saved[0]);
        SetOrUnset("XDG_STATE_HOME", saved[1]);
    }
    std::filesystem::path cwd;
    std::vector<std::string> saved;
};

TEST_F(Folders, ChosenByTheWorkingDirectoryAndMadeAsXdgAsks)
{
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string t = dir.path;
        std::filesystem::create_directories(t + "/start");
        std::string prepare = c.prepare;
        if (prepare == "image")
            std::filesystem::create_directory(t + "/start/IMAGE");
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
            EXPECT_EQ(assets, prepare == "image" ? std::string() : DataFolderOfThisProgram());
            EXPECT_EQ(now, Expand(after, t));
        }
        // The starting folder is left as it was; the folders made are
        // private, one that was there keeps its mode.
        int entries = 0;
        for (const auto &entry : std::filesystem::directory_iterator(t + "/start"))
            entries += entry.path().filename() != "IMAGE";
        EXPECT_EQ(entries, 0) << "the starting folder was written to";
        if (!after.empty() && prepare != "image") {
            std::string made = Expand(after, t);
            EXPECT_EQ(Mode(made), prepare == "old" ? 0755 : 0700);
            if (prepare != "old") {
                EXPECT_EQ(Mode(std::filesystem::path(made).parent_path().string()), 0700);
            }
        }
    }
}

} // namespace
