// The window as the frame loop and the sweep meet it: its caption and
// place, the picture it shows, its keys, and the one-copy guard.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/support.h"

// Sends a message to a window that is gone over a connection of its own,
// where the error arrives as SDL's would.
bool SendToAWindowThatIsGone(void);

extern const char *const PLATFORM_TITLE = "VARNELLO WINDOW TEST";

namespace {

const char *const TITLE = PLATFORM_TITLE;

std::string Output(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

int Shell(const std::string &command)
{
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Count(WindowHandle, const void *param)
{
    ++*static_cast<int *>(const_cast<void *>(param));
    return 1;
}

int Remember(WindowHandle window, const void *param)
{
    *static_cast<WindowHandle *>(const_cast<void *>(param)) = window;
    return 1;
}

int Activate(WindowHandle window, const void *)
{
    ActivateWindow(window);
    return 1;
}

// Pumps and sweeps as the frame loop does, long enough for a refresh tick.
// It polls: a quiet window's wait for messages lasts until its minute turns.
void RunFrames(int ms)
{
    uint32_t start = GetClockMs();
    while (GetClockMs() - start < static_cast<uint32_t>(ms)) {
        ASSERT_EQ(PumpMessages(), 0);
        EnumTopWindows(Activate, nullptr);
        usleep(2000);
    }
}

TEST(BeforeStart, NothingRuns)
{
    EXPECT_EQ(PumpMessages(), -1);
    EXPECT_EQ(PlatformEnd(), -1);
    int windows = 0;
    EXPECT_EQ(EnumTopWindows(Count, &windows), -1);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(IsKeyDown(KEY_ESCAPE), 0);
}

TEST(Settings, StylesAndIconsOutsideTheirRangeAreRefused)
{
    for (int style : {0, 5, 11})
        EXPECT_EQ(SetWindowStyle(style), 0) << style;
    for (int style : {-1, 12})
        EXPECT_EQ(SetWindowStyle(style), -1) << style;
    EXPECT_EQ(SetWindowIcon(1001), 0);
    EXPECT_EQ(SetWindowIcon(1002), -1);
}

class Window : public PlatformSuite {
protected:
    // The window's id and its place on the screen, as X sees them.
    static bool FindOnScreen(std::string *id, int *x, int *y)
    {
        std::string tree = Output("xwininfo -root -tree");
        size_t at = tree.find(std::string("\"") + TITLE + "\"");
        if (at == std::string::npos)
            return false;
        size_t line = tree.rfind('\n', at) + 1;
        size_t end = tree.find('\n', at);
        std::string row = tree.substr(line, end - line);
        *id = row.substr(row.find_first_not_of(' '), row.find(' ', row.find_first_not_of(' ')) - row.find_first_not_of(' '));
        int w, h, rx, ry;
        return sscanf(row.c_str() + row.rfind(')') + 1, " %dx%d+%d+%d +%d+%d", &w, &h, &rx, &ry, x, y) == 6 &&
               w == 640 && h == 480;
    }
    static uint32_t ScreenPixel(int x, int y)
    {
        std::string rgb = Output("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                 " -depth 8 rgb:-");
        if (rgb.size() != 3)
            return 0xFFFFFFFF;
        return static_cast<unsigned char>(rgb[0]) << 16 | static_cast<unsigned char>(rgb[1]) << 8 |
               static_cast<unsigned char>(rgb[2]);
    }
};

TEST_F(Window, SweepFindsOnlyItsOwnCaptionedWindow)
{
    int windows = 0;
    EXPECT_EQ(EnumTopWindows(Count, &windows), 0);
    EXPECT_EQ(windows, 1);
    WindowHandle own = 0;
    EnumTopWindows(Remember, &own);

    char caption[256];
    EXPECT_EQ(GetWindowCaption(own, caption, sizeof caption), 0);
    EXPECT_STREQ(caption, TITLE);
    char small[9];
    EXPECT_EQ(GetWindowCaption(own, small, sizeof small), 0);
    EXPECT_STREQ(small, "VARNELLO");
    EXPECT_EQ(GetWindowCaption(own + 1, caption, sizeof caption), -1);
    EXPECT_STREQ(caption, "");
    EXPECT_EQ(ActivateWindow(own), 0);
    EXPECT_EQ(ActivateWindow(own + 1), -1);

    std::string id;
    int x, y, root_w, root_h;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    ASSERT_EQ(sscanf(Output("xwininfo -root | grep -E 'Width|Height' | tr -dc '0-9\\n'").c_str(), "%d %d", &root_w,
                     &root_h),
              2);
    EXPECT_EQ(x, (root_w - 640) / 2);
    EXPECT_EQ(y, (root_h - 480) / 2);
}

// Every size built into the program, largest first, each mostly opaque;
// it comes once the first frame has shown.
TEST_F(Window, CarriesEveryIconSizeBuiltIntoTheProgram)
{
    std::string id;
    int x, y;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    ClearScreen(nullptr);
    FillBox(0, 0, 640, 480, MakeColor(0, 0, 255), 1);
    RunFrames(80);
    std::string icon = Output("xprop -len 1000000 -id " + id + " -notype 32c _NET_WM_ICON");
    const char *at = strchr(icon.c_str(), '=');
    ASSERT_NE(at, nullptr) << icon.substr(0, 80);
    std::vector<unsigned long> items;
    for (char *end; *at && *at != '\n'; at = end) {
        items.push_back(strtoul(at + 1, &end, 10));
        if (end == at + 1)
            break;
    }
    std::vector<int> sizes;
    for (size_t i = 0; i + 2 <= items.size(); i += 2 + items[i] * items[i + 1]) {
        SCOPED_TRACE(items[i]);
        ASSERT_EQ(items[i], items[i + 1]);
        ASSERT_LE(i + 2 + items[i] * items[i], items.size());
        sizes.push_back(static_cast<int>(items[i]));
        int opaque = 0;
        for (size_t p = i + 2; p < i + 2 + items[i] * items[i]; p++)
            opaque += items[p] >= 0xFF000000ul;
        EXPECT_GT(opaque, static_cast<int>(items[i] * items[i] / 4));
    }
    EXPECT_EQ(sizes, (std::vector<int>{256, 128, 64, 48, 32}));
}

// The desktop entry's StartupWMClass names this class.
TEST_F(Window, ClassIsTheApplicationId)
{
    std::string id;
    int x, y;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    EXPECT_EQ(Output("xprop -id " + id + " WM_CLASS"),
              "WM_CLASS(STRING) = \"" VARNELLO_APP_ID "\", \"" VARNELLO_APP_ID "\"\n");
}

// The urgency stays while the window has the focus, until it is turned off.
TEST_F(Window, AsksForAttentionUntilTurnedOff)
{
    std::string id;
    int x, y;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    auto urgent = [&id] { return Output("xprop -id " + id + " WM_HINTS").find("urgency") != std::string::npos; };
    EXPECT_FALSE(urgent());
    EXPECT_EQ(RequestAttention(1), 0);
    EXPECT_TRUE(urgent());
    ASSERT_EQ(Shell("xdotool windowfocus --sync " + id), 0);
    RunFrames(100);
    EXPECT_TRUE(urgent());
    EXPECT_EQ(RequestAttention(0), 0);
    EXPECT_FALSE(urgent());
    RunFrames(50);
    EXPECT_FALSE(urgent());
}

TEST_F(Window, ShowsEachNewFrameOnTheRefreshTick)
{
    std::string id;
    int x, y;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    const uint32_t frames[] = {0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF};
    for (uint32_t rgb : frames) {
        ClearScreen(nullptr);
        FillBox(0, 0, 640, 480, 0xFF000000u | rgb, 1);
        FillBox(600, 440, 640, 480, MakeColor(255, 255, 255), 1);
        RunFrames(80);
        EXPECT_EQ(ScreenPixel(x + 320, y + 240), rgb);
        EXPECT_EQ(ScreenPixel(x + 639, y + 479), 0xFFFFFFu);
    }
}

int64_t WallMs(void)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Setting the wall clock (here to the time it shows, as a time service does
// when it corrects the clock) ends a quiet wait at once: the clock must not
// sleep on towards a minute that has moved.
TEST_F(Window, AQuietWaitEndsWhenTheClockIsSet)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (clock_settime(CLOCK_REALTIME, &now) != 0)
        GTEST_SKIP() << "setting the clock needs the right to";
    // Far enough from a turn of the minute, which would end the wait too.
    while (60000 - WallMs() % 60000 < 5000)
        usleep(100000);
    ClearScreen(nullptr);
    FillBox(0, 0, 640, 480, MakeColor(0, 0, 0), 1);
    RunFrames(80);
    std::atomic<int64_t> set_at{0};
    std::thread setter([&set_at] {
        usleep(300000);
        // Noted before the setting, so that the wake-up it brings is never
        // taken for one before it.
        set_at = WallMs();
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        clock_settime(CLOCK_REALTIME, &t);
    });
    // Other events may end a wait before the clock is set; the wait that
    // counts is the one the setting ends.
    int64_t woke = 0;
    while (set_at == 0 || woke < set_at) {
        ASSERT_EQ(PumpMessages(), 0);
        WaitMessages(16);
        woke = WallMs();
    }
    setter.join();
    EXPECT_LT(woke - set_at, 500) << "the wait went on after the clock was set";
}

TEST_F(Window, KeysAreTheMainKeysOfTheWindowItself)
{
    std::string id;
    int x, y;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    ASSERT_EQ(Shell("xdotool windowfocus --sync " + id), 0);
    RunFrames(50);
    const struct {
        const char *name;
        int code; // 0: must not count as any of the six
    } keys[] = {{"Escape", KEY_ESCAPE}, {"Return", KEY_ENTER}, {"Up", KEY_UP},    {"Left", KEY_LEFT},
                {"Right", KEY_RIGHT},   {"Down", KEY_DOWN},    {"KP_Enter", 0}, {"KP_Up", 0},
                {"space", 0}};
    const int six[] = {KEY_ESCAPE, KEY_ENTER, KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN};
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        ASSERT_EQ(Shell(std::string("xdotool keydown ") + key.name), 0);
        RunFrames(40);
        for (int code : six)
            EXPECT_EQ(IsKeyDown(code), code == key.code) << code;
        Shell(std::string("xdotool keyup ") + key.name);
        RunFrames(40);
        EXPECT_EQ(IsKeyDown(key.code ? key.code : KEY_ENTER), 0);
    }
}

// The probe is another program starting on the same display.
class Guard : public Window {};

TEST_F(Guard, SecondCopyOnTheSameDisplayIsRefused)
{
    EXPECT_EQ(PlatformInit(), -1);
    EXPECT_EQ(Shell(std::string(GUARD_PROBE " '") + TITLE + "'"), 1);
    EXPECT_EQ(Shell(std::string("DISPLAY=\"$DISPLAY.0\" " GUARD_PROBE " '") + TITLE + "'"), 1);
    EXPECT_EQ(Shell(GUARD_PROBE " 'ANOTHER PROGRAM'"), 0);
    EXPECT_EQ(PumpMessages(), 0);
}

// There is no window manager here: the raise itself puts the window above
// the one that covers it.
TEST_F(Guard, SecondCopyBringsTheFirstForward)
{
    std::string id;
    int x, y;
    ASSERT_TRUE(FindOnScreen(&id, &x, &y));
    ClearScreen(nullptr);
    FillBox(0, 0, 640, 480, MakeColor(255, 0, 0), 1);
    RunFrames(80);
    std::string cover = Output("xcalc -geometry 300x300+" + std::to_string(x + 170) + "+" + std::to_string(y + 90) +
                               " >/dev/null 2>&1 & echo $!");
    for (int i = 0; i < 100 && ScreenPixel(x + 320, y + 240) == RED; i++)
        RunFrames(50);
    ASSERT_NE(ScreenPixel(x + 320, y + 240), RED) << "xcalc did not cover the window";
    EXPECT_EQ(Shell(std::string(GUARD_PROBE " '") + TITLE + "'"), 1);
    // Unit tests run at the lowest priority: on a busy machine the request,
    // the raise and the redraw can take seconds.
    uint32_t start = GetClockMs();
    while (ScreenPixel(x + 320, y + 240) != RED && GetClockMs() - start < 10000)
        RunFrames(20);
    EXPECT_EQ(ScreenPixel(x + 320, y + 240), RED);
    Shell("kill " + cover);
}

TEST_F(Guard, KilledCopyLeavesTheWayFree)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execl(GUARD_PROBE, GUARD_PROBE, "HELD COPY", "hold", static_cast<char *>(nullptr));
        _exit(3);
    }
    close(out[1]);
    char up[3] = {};
    ASSERT_EQ(read(out[0], up, 2), 2);
    close(out[0]);
    EXPECT_STREQ(up, "up");
    EXPECT_EQ(Shell(GUARD_PROBE " 'HELD COPY'"), 1);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(Shell(GUARD_PROBE " 'HELD COPY'"), 0);
}

TEST(BeforeStart, NoAttentionWithoutAWindow)
{
    EXPECT_EQ(RequestAttention(1), -1);
    EXPECT_EQ(RequestAttention(0), -1);
}

// SDL wakes its event wait with a message to the window over a connection
// of its own; one that arrives as the window closes names a window that is
// gone. Such an error, during the run or as SDL closes its connections, must
// not end the program.
TEST(LateWakeUp, AMessageToAClosedWindowEndsNothing)
{
    ASSERT_EQ(StartPlatform("VARNELLO LATE WAKE-UP TEST"), 0);
    EXPECT_TRUE(SendToAWindowThatIsGone());
    EXPECT_EQ(PlatformEnd(), 0);
    EXPECT_TRUE(SendToAWindowThatIsGone());
}

// Where the guard's lock goes: .local/state/varnello in the home that the
// password database gives the user's account, when every folder from the
// home down is the user's and no one else may write to it, whatever HOME,
// the runtime folder variable and the state folder variable name;
// otherwise nowhere, and the probe starts all the same with a line. Each
// case sets up a fresh folder (as root: "nobody" owns what another account
// made) and starts the probe with umask 0, so that loose modes would show.
// A /run/user folder of the user's would be taken first.
static bool HasRunUserFolder(void)
{
    return access(("/run/user/" + std::to_string(getuid())).c_str(), F_OK) == 0;
}

// Shell words that run the command after them with the account's home
// "$PWD/home": a copy of the password database that says so, bound over
// /etc/passwd in a mount namespace of the command's own (which needs root),
// so that the machine's accounts stay as they are.
static std::string WithAccountHome(void)
{
    return "awk -F: -v OFS=: -v uid=" + std::to_string(getuid()) +
           " -v home=\"$PWD/home\" '$3 == uid { $6 = home } { print }' /etc/passwd >passwd && "
           "unshare --mount sh -c 'mount --bind \"$0\" /etc/passwd && exec \"$@\"' \"$PWD/passwd\" ";
}

TEST(GuardFolder, OnlyAPrivateFolderOfTheUsersOwnIsUsed)
{
    if (HasRunUserFolder())
        GTEST_SKIP() << "the user has a /run/user folder";
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the account a home of the test's needs root";
    const struct {
        const char *name;
        const char *setup;
        const char *env;
        const char *folder; // where the lock must be; null: nowhere
    } cases[] = {
        {"private home", "mkdir -m 700 home", "", "home/.local/state/varnello"},
        {"home others may read", "mkdir -m 755 home", "", "home/.local/state/varnello"},
        {"the runtime folder variable is not asked",
         "mkdir -m 700 home run", "XDG_RUNTIME_DIR=\"$PWD/run\"", "home/.local/state/varnello"},
        {"the state folder variable is not asked",
         "mkdir -m 700 home state", "XDG_STATE_HOME=\"$PWD/state\"", "home/.local/state/varnello"},
        {"HOME is not asked", "mkdir -m 700 home other", "HOME=\"$PWD/other\"", "home/.local/state/varnello"},
        {"the user's own link on the way", "mkdir -m 700 home elsewhere && ln -s ../elsewhere home/.local", "",
         "elsewhere/state/varnello"},
        {"an existing folder others may read", "mkdir -p -m 755 home home/.local home/.local/state home/.local/state/varnello",
         "", "home/.local/state/varnello"},
        {"home others may write to", "mkdir -m 777 home", "", nullptr},
        {"home of another account", "mkdir -m 700 home && chown nobody home", "", nullptr},
        {"a folder on the way others may write to", "mkdir -m 700 home && mkdir -m 733 home/.local", "", nullptr},
        {"a folder on the way of another account",
         "mkdir -p -m 700 home/.local/state && chown nobody home/.local/state", "", nullptr},
        {"a file in the place", "mkdir -p -m 700 home/.local/state && touch home/.local/state/varnello", "", nullptr},
        {"no home", "true", "", nullptr},
        {"no home, HOME a private folder", "mkdir -m 700 other", "HOME=\"$PWD/other\"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(Shell("cd '" + dir.path + "' && " + c.setup), 0);
        int status = Shell("cd '" + dir.path + "' && umask 0 && env -u XDG_RUNTIME_DIR -u XDG_STATE_HOME HOME=\"$PWD/home\" " +
                           c.env + " " + WithAccountHome() + GUARD_PROBE " 'VARNELLO FOLDER TEST' 2>stderr.txt");
        std::string locks = Output("cd '" + dir.path + "' && find . -name '*.lock' -printf '%h %m\\n'");
        std::string said = ReadFile(dir.File("stderr.txt"));
        EXPECT_EQ(status, 0) << said;
        // The sanitizers may add lines of their own.
        if (!c.folder) {
            EXPECT_EQ(locks, "");
            EXPECT_NE(said.find("varnello: found no folder of this user's own for the one-copy guard; running without "
                                "one\n"),
                      std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(said.find("varnello:"), std::string::npos) << said;
        EXPECT_EQ(locks, std::string("./") + c.folder + " 600\n");
        // The folders made are private whatever the umask.
        if (!strstr(c.setup, "varnello")) {
            EXPECT_EQ(Output("cd '" + dir.path + "' && stat -c %a '" + c.folder + "' \"$(dirname '" + c.folder + "')\""),
                      "700\n700\n");
        }
    }
}

// Titles and displays become plain file names in the folder, one each.
TEST(GuardFolder, EveryTitleHasALockFileOfItsOwn)
{
    if (HasRunUserFolder())
        GTEST_SKIP() << "the user has a /run/user folder";
    if (geteuid() != 0)
        GTEST_SKIP() << "giving the account a home of the test's needs root";
    TempDir dir;
    const char *titles[] = {"a/b", "a_b", "a%2Fb", "../up", "a b", "a@b"};
    for (const char *title : titles)
        EXPECT_EQ(Shell("cd '" + dir.path + "' && mkdir -p -m 700 home && " + WithAccountHome() + GUARD_PROBE " '" +
                        title + "'"),
                  0)
            << title;
    const std::string folder = "./home/.local/state/varnello";
    EXPECT_EQ(Output("cd '" + dir.path + "' && find . -type f | grep -c '^" + folder + "/[^/]*\\.lock$'"),
              std::to_string(std::size(titles)) + "\n");
    EXPECT_EQ(Output("cd '" + dir.path + "' && find . -type f ! -path ./passwd | grep -vc '^" + folder +
                     "/[^/]*\\.lock$'"),
              "0\n");
}

// Every spelling of one X display gives one name; another host, another.
TEST(GuardFolder, OneNameForEachDisplay)
{
    const struct {
        const char *display;
        const char *key;
    } cases[] = {
        {":2", ":2"},          {":2.0", ":2"},         {"unix:2", ":2"},  {"unix:2.0", ":2"},
        {":2.1", ":2"},        {"host:2", "host:2"},   {"host:2.0", "host:2"},
        {"localhost:10.0", "localhost:10"},            {":12", ":12"},    {"", ""},
        {"/tmp/.X11-unix/X2", "/tmp/.X11-unix/X2"},
    };
    for (const auto &c : cases) {
        char key[64];
        TestDisplayKey(c.display, key, sizeof key);
        EXPECT_STREQ(key, c.key) << c.display;
    }
}

TEST(NoDisplay, StartFailsAndLeavesNoFile)
{
    TempDir dir;
    EXPECT_EQ(Shell("cd '" + dir.path + "' && env -u DISPLAY " GUARD_PROBE " 'VARNELLO NO DISPLAY' 2>stderr.txt"), 1);
    EXPECT_EQ(Shell("cd '" + dir.path + "' && test \"$(ls -A)\" = stderr.txt && test \"$(grep -c display stderr.txt)\" = 1"), 0)
        << Output("cat '" + dir.path + "/stderr.txt'");
}

} // namespace
