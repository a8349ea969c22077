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
// in T/prefix/bin; "T" in a setting stands for that folder. `prepare` is a
// shell command run in T first, as root where it hands something to
// "nobody", another account (as if that account had made it).
struct Case {
    const char *what;
    const char *installed; // what T/prefix/share/varnello holds: "IMAGE", "SOUND" or ""
    const char *start;     // what T/start holds: "IMAGE", "SOUND", "IMAGE SAVE_DATA" or ""
    const char *home;
    const char *state_home;
    const char *prepare;
    const char *cwd_after; // T/start too when there is no folder for the settings
    const char *made;      // the folder made, whose mode and its parent's are 0700; "" for none
    const char *message;   // its line on stderr, if any
};

const char NO_FOLDER[] = "; running without saving them\n";
const char NOT_OWN[] = "not a folder of this user's own that only this user may write to";

const Case CASES[] = {
    {"portable with its pictures", "", "IMAGE", "T/home", "(unset)", "", "T/start", "", ""},
    {"portable with sounds only", "", "SOUND", "T/home", "(unset)", "", "T/start", "", ""},
    {"portable from an empty folder", "", "", "T/home", "(unset)", "", "T/start", "", ""},
    {"a data folder without pictures is not an install", "SOUND", "", "T/home", "(unset)", "", "T/start", "", ""},
    {"installed, from a folder with pictures and settings", "IMAGE", "IMAGE SAVE_DATA", "T/home", "(unset)", "",
     "T/home/.local/state/varnello", "T/home/.local/state/varnello", ""},
    {"installed, default state folder", "IMAGE", "", "T/home", "(unset)", "", "T/home/.local/state/varnello",
     "T/home/.local/state/varnello", ""},
    {"installed, XDG_STATE_HOME", "IMAGE", "", "T/home", "T/state", "", "T/state/varnello", "T/state/varnello", ""},
    {"installed, relative XDG_STATE_HOME counts as none", "IMAGE", "", "T/home", "state", "",
     "T/home/.local/state/varnello", "T/home/.local/state/varnello", ""},
    {"installed, an existing folder keeps its mode", "IMAGE", "", "T/home", "T/state",
     "mkdir -p -m 755 state/varnello", "T/state/varnello", "", ""},
    {"installed, the user's own link as the state folder", "IMAGE", "", "T/home", "T/state",
     "mkdir -m 700 state mine && ln -s ../mine state/varnello", "T/mine", "", ""},
    {"installed, a file in the way", "IMAGE", "IMAGE SAVE_DATA", "T/home", "(unset)", "touch home", "T/start", "",
     "varnello: cannot keep the settings in T/home/.local/state/varnello: Not a directory"},
    {"installed, no folder named", "IMAGE", "IMAGE SAVE_DATA", "(unset)", "(unset)", "", "T/start", "",
     "varnello: neither XDG_STATE_HOME nor HOME names a folder for the settings"},
    {"installed, a state folder others may write to", "IMAGE", "IMAGE SAVE_DATA", "T/home", "T/state",
     "mkdir -p state/varnello && chmod 777 state/varnello", "T/start", "",
     "varnello: cannot keep the settings in T/state/varnello: NOT_OWN"},
    {"installed, the state folder is nobody's", "IMAGE", "IMAGE SAVE_DATA", "T/home", "T/state",
     "mkdir -p state/varnello/SAVE_DATA && echo 13 >state/varnello/SAVE_DATA/hour.txt && chown -R nobody state/varnello",
     "T/start", "", "varnello: cannot keep the settings in T/state/varnello: NOT_OWN"},
    {"installed, the state folder is nobody's link to the user's folder", "IMAGE", "IMAGE SAVE_DATA", "T/home",
     "T/state", "mkdir -m 777 state && mkdir -m 700 mine && ln -s ../mine state/varnello && chown -h nobody state/varnello",
     "T/start", "", "varnello: cannot keep the settings in T/state/varnello: NOT_OWN"},
    {"installed, XDG_STATE_HOME is nobody's link", "IMAGE", "IMAGE SAVE_DATA", "T/home", "T/state",
     "mkdir -m 700 mine && ln -s mine state && chown -h nobody state", "T/start", "",
     "varnello: cannot keep the settings in T/state/varnello: NOT_OWN"},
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
    bool skipped = false;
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
        if (prepare.find("nobody") != std::string::npos && geteuid() != 0) {
            skipped = true;
            continue;
        }
        ASSERT_EQ(system(("cd '" + t + "' && " + (prepare.empty() ? "true" : prepare)).c_str()), 0);
        if (std::string(c.start).find("SAVE_DATA") != std::string::npos)
            WriteFile(t + "/start/SAVE_DATA/hour.txt", "13");
        SetOrUnset("HOME", Expand(c.home, t));
        SetOrUnset("XDG_STATE_HOME", Expand(c.state_home, t));
        std::filesystem::current_path(t + "/start");

        const char *assets = nullptr;
        std::string said = CaptureStderr([&] { assets = EnterFolders(); });
        std::string now = std::filesystem::current_path().string();
        std::filesystem::current_path(cwd);

        std::string message = Expand(c.message, t);
        if (message.find("NOT_OWN") != std::string::npos)
            message.replace(message.find("NOT_OWN"), 7, NOT_OWN);
        EXPECT_EQ(said, message.empty() ? "" : message + NO_FOLDER);
        const bool takes_data = std::string(c.installed) == "IMAGE";
        ASSERT_NE(assets, nullptr);
        EXPECT_EQ(assets, takes_data ? t + "/prefix/share/varnello/" : std::string());
        EXPECT_EQ(now, Expand(c.cwd_after, t));
        // Without a folder for the settings, none is read or written, not
        // even in the starting folder, and nothing more is said.
        std::filesystem::current_path(t + "/start");
        FILE *hour = OpenRegularFile("SAVE_DATA\\hour.txt", "r");
        int can_save = -1;
        said = CaptureStderr([&] { can_save = CanSaveHere(); });
        std::filesystem::current_path(cwd);
        if (std::string(c.start).find("SAVE_DATA") != std::string::npos) {
            EXPECT_EQ(hour == nullptr, !message.empty());
        }
        if (hour)
            fclose(hour);
        EXPECT_EQ(can_save, message.empty() ? 1 : 0);
        EXPECT_EQ(said, "");
        // The starting folder is left as it was; the folders made are
        // private.
        auto entries = std::distance(std::filesystem::directory_iterator(t + "/start"), {});
        EXPECT_EQ(static_cast<size_t>(entries), start.size()) << "the starting folder was written to";
        if (c.made[0]) {
            std::string made = Expand(c.made, t);
            EXPECT_EQ(Mode(made), 0700);
            EXPECT_EQ(Mode(std::filesystem::path(made).parent_path().string()), 0700);
        }
    }
    if (skipped)
        GTEST_SKIP() << "the cases with another account's folders need root";
}

} // namespace
