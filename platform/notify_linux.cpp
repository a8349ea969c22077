// The notification of a ringing alarm, through the desktop's notification
// server (the freedesktop.org Notifications interface on the session bus),
// with one action, Stop.
//
// One thread owns the bus connection and makes every sd-bus call, so that a
// slow or hung bus or server never holds up a frame: the caller only queues
// commands. Each notification carries the caller's serial number; when Stop
// is pressed on the one shown, the thread hands back its serial and wakes
// the frame loop with an SDL event.
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>

#include <SDL.h>
#include <systemd/sd-bus.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

static const char SERVER[] = "org.freedesktop.Notifications";
static const char OBJECT[] = "/org/freedesktop/Notifications";
static const char STOP_ACTION[] = "stop";
static const uint8_t URGENCY_CRITICAL = 2;
static const int32_t NEVER_EXPIRES = 0;

enum NotifyKind { SHOW, WITHDRAW, QUIT };

struct NotifyCommand {
    NotifyKind kind;
    uint32_t serial; // SHOW, WITHDRAW
    std::string title;
    std::string text;
};

// The notification as the thread knows it, from SHOW to its withdrawal.
struct Posting {
    uint32_t serial; // 0 before the first SHOW
    uint32_t id;     // the server's number while it shows; 0 before and after
    bool withdrawn;  // a late answer's notification is closed at once
    std::string title;
    std::string text;
};

static struct {
    // the caller's thread
    SDL_Thread *thread;
    uint32_t wake_event;
    uint32_t serial;  // of the last SHOW
    bool showing;     // from SHOW to WITHDRAW
    uint32_t taken;   // the serial whose Stop NotificationStopped reported
    // shared: commands under `lock`, `wake` counts them; `stopped` is the
    // serial of the notification whose Stop was pressed
    SDL_mutex *lock;
    std::deque<NotifyCommand> queue;
    int wake = -1;
    std::atomic<uint32_t> stopped;
    // the notify thread
    sd_bus *bus;
    Posting posting;
    bool told; // why no notification shows, said once
} notify;

// ---- the notify thread

static void Tell(const char *why, const char *detail)
{
    if (!notify.told)
        LogLine("no desktop notification (%s%s%s): the alarm shows in the window only", why,
                detail ? ": " : "", detail ? detail : "");
    notify.told = true;
}

static void TellError(const char *why, sd_bus_message *reply)
{
    const sd_bus_error *error = sd_bus_message_get_error(reply);
    Tell(why, error && error->message ? error->message : error ? error->name : nullptr);
}

static void Close(uint32_t id)
{
    if (notify.bus && id != 0)
        sd_bus_call_method_async(notify.bus, nullptr, SERVER, OBJECT, SERVER, "CloseNotification", nullptr,
                                 nullptr, "u", id);
}

static int OnNotified(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    uint32_t serial = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userdata));
    uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        TellError("the notification server refused it", reply);
        return 0;
    }
    if (sd_bus_message_read(reply, "u", &id) < 0)
        return 0;
    if (serial == notify.posting.serial && !notify.posting.withdrawn)
        notify.posting.id = id;
    else
        Close(id);
    return 0;
}

static void Post(void)
{
    sd_bus_message *m = nullptr;
    uintptr_t serial = notify.posting.serial;
    const Posting &p = notify.posting;
    int r = sd_bus_message_new_method_call(notify.bus, &m, SERVER, OBJECT, SERVER, "Notify");
    if (r >= 0)
        r = sd_bus_message_append(m, "susss", DISPLAY_NAME, 0u, VARNELLO_APP_ID, p.title.c_str(), p.text.c_str());
    if (r >= 0)
        r = sd_bus_message_append(m, "as", 2, STOP_ACTION, "Stop");
    if (r >= 0)
        r = sd_bus_message_append(m, "a{sv}", 2, "urgency", "y", URGENCY_CRITICAL, "desktop-entry", "s",
                                  VARNELLO_APP_ID);
    if (r >= 0)
        r = sd_bus_message_append(m, "i", NEVER_EXPIRES);
    if (r >= 0)
        r = sd_bus_call_async(notify.bus, nullptr, m, OnNotified, reinterpret_cast<void *>(serial), 0);
    sd_bus_message_unref(m);
    if (r < 0)
        Tell("cannot ask the notification server", strerror(-r));
}

// A server that cannot show buttons could not stop the alarm: nothing is
// posted then.
static int OnCapabilities(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    uint32_t serial = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userdata));
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        TellError("no notification server", reply);
        return 0;
    }
    char **capabilities = nullptr;
    bool actions = false;
    if (sd_bus_message_read_strv(reply, &capabilities) >= 0)
        for (char **c = capabilities; c && *c; c++)
            actions = actions || strcmp(*c, "actions") == 0;
    for (char **c = capabilities; c && *c; c++)
        free(*c);
    free(capabilities);
    if (!actions)
        Tell("the notification server shows no buttons", nullptr);
    else if (serial == notify.posting.serial && !notify.posting.withdrawn)
        Post();
    return 0;
}

static int OnAction(sd_bus_message *signal, void *, sd_bus_error *)
{
    uint32_t id = 0;
    const char *action = nullptr;
    if (sd_bus_message_read(signal, "us", &id, &action) < 0)
        return 0;
    const Posting &p = notify.posting;
    if (id != 0 && id == p.id && !p.withdrawn && strcmp(action, STOP_ACTION) == 0) {
        notify.stopped = p.serial;
        SDL_Event event;
        SDL_zero(event);
        event.type = notify.wake_event;
        SDL_PushEvent(&event);
    }
    return 0;
}

static void Disconnect(void)
{
    notify.bus = sd_bus_flush_close_unref(notify.bus);
    notify.posting.id = 0;
}

// The server sends ActionInvoked to the connection that posted the
// notification; the match is in place before the first Notify, as the bus
// handles a connection's messages in order. A failure is said when a
// notification should show.
static bool Connect(bool tell)
{
    if (notify.bus)
        return true;
    int r = sd_bus_open_user(&notify.bus);
    if (r >= 0)
        r = sd_bus_match_signal_async(notify.bus, nullptr, nullptr, OBJECT, SERVER, "ActionInvoked", OnAction,
                                      nullptr, nullptr);
    if (r < 0) {
        if (tell)
            Tell("no session bus", strerror(-r));
        Disconnect();
    }
    return r >= 0;
}

static void Show(const NotifyCommand &c)
{
    Close(notify.posting.id);
    notify.posting = Posting{c.serial, 0, false, c.title, c.text};
    if (!Connect(true))
        return;
    int r = sd_bus_call_method_async(notify.bus, nullptr, SERVER, OBJECT, SERVER, "GetCapabilities", OnCapabilities,
                                     reinterpret_cast<void *>(static_cast<uintptr_t>(c.serial)), "");
    if (r < 0)
        Tell("cannot ask the notification server", strerror(-r));
}

static void Withdraw(const NotifyCommand &c)
{
    if (c.serial != notify.posting.serial || notify.posting.withdrawn)
        return;
    Close(notify.posting.id);
    notify.posting.withdrawn = true;
    notify.posting.id = 0;
}

// Milliseconds until sd-bus needs the thread again (a call timing out),
// or -1 for no limit.
static int BusTimeoutMs(void)
{
    uint64_t until = 0;
    if (!notify.bus || sd_bus_get_timeout(notify.bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t now_us = static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    return until <= now_us ? 0 : static_cast<int>((until - now_us + 999) / 1000);
}

static void WaitForWork(void)
{
    struct pollfd fds[2] = {{notify.wake, POLLIN, 0}, {-1, 0, 0}};
    if (notify.bus) {
        fds[1].fd = sd_bus_get_fd(notify.bus);
        fds[1].events = static_cast<short>(sd_bus_get_events(notify.bus));
    }
    if (poll(fds, 2, BusTimeoutMs()) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        if (read(notify.wake, &count, sizeof count) < 0 && errno != EAGAIN)
            LogLine("cannot read the notification queue: %s", strerror(errno));
    }
}

// A lost connection is dropped; the next notification connects again.
static void ProcessBus(void)
{
    int r;
    while (notify.bus && (r = sd_bus_process(notify.bus, nullptr)) != 0)
        if (r < 0)
            Disconnect();
}

static bool NextCommand(NotifyCommand *c)
{
    SDL_LockMutex(notify.lock);
    bool got = !notify.queue.empty();
    if (got) {
        *c = notify.queue.front();
        notify.queue.pop_front();
    }
    SDL_UnlockMutex(notify.lock);
    return got;
}

// Connected from the start, so that a ring costs no more than asking the
// server what it can show and showing it.
static int RunNotifyThread(void *)
{
    Connect(false);
    for (;;) {
        WaitForWork();
        ProcessBus();
        NotifyCommand c;
        while (NextCommand(&c)) {
            if (c.kind == QUIT) {
                Close(notify.posting.id);
                Disconnect();
                return 0;
            }
            if (c.kind == SHOW)
                Show(c);
            else
                Withdraw(c);
        }
        ProcessBus();
    }
}

// ---- the caller's side

static void Queue(const NotifyCommand &c)
{
    if (!notify.thread)
        return;
    SDL_LockMutex(notify.lock);
    notify.queue.push_back(c);
    SDL_UnlockMutex(notify.lock);
    uint64_t one = 1;
    if (write(notify.wake, &one, sizeof one) < 0)
        LogLine("cannot queue for the notification: %s", strerror(errno));
}

void NotifyInit(void)
{
    notify.wake_event = SDL_RegisterEvents(1);
    notify.lock = SDL_CreateMutex();
    notify.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notify.wake_event != static_cast<uint32_t>(-1) && notify.lock && notify.wake >= 0)
        notify.thread = SDL_CreateThread(RunNotifyThread, "notify", nullptr);
    if (!notify.thread)
        LogLine("no desktop notification (cannot start its thread): the alarm shows in the window only");
}

void NotifyEnd(void)
{
    if (notify.thread) {
        Queue(NotifyCommand{QUIT, 0, "", ""});
        SDL_WaitThread(notify.thread, nullptr);
    }
    if (notify.wake >= 0)
        close(notify.wake);
    SDL_DestroyMutex(notify.lock);
    notify.thread = nullptr;
    notify.lock = nullptr;
    notify.wake = -1;
    notify.queue.clear();
    notify.showing = false;
    notify.posting = Posting();
    notify.told = false;
}

int ShowNotification(const char *title, const char *text)
{
    if (!title || !text || !notify.thread)
        return -1;
    notify.serial++;
    notify.showing = true;
    Queue(NotifyCommand{SHOW, notify.serial, title, text});
    return 0;
}

int WithdrawNotification(void)
{
    if (!notify.showing)
        return -1;
    notify.showing = false;
    Queue(NotifyCommand{WITHDRAW, notify.serial, "", ""});
    return 0;
}

int NotificationStopped(void)
{
    if (!notify.showing || notify.stopped != notify.serial || notify.taken == notify.serial)
        return 0;
    notify.taken = notify.serial;
    return 1;
}

void TestPressStop(void)
{
    if (notify.showing)
        notify.stopped = notify.serial;
}
