// The notification of a ringing alarm, through the desktop's notification
// server (the freedesktop.org Notifications interface on the session bus),
// with one action, Stop.
//
// One thread owns the bus connection and makes every sd-bus call, so that a
// slow or hung bus or server never holds up a frame: the caller only queues
// commands. Each notification carries the caller's serial number; when Stop
// is pressed on the one shown, the thread hands back its serial and wakes
// the frame loop with an SDL event. The connection is made before SDL
// starts, within a bound, to tell whether SDL may use the bus at all; the
// thread takes it over.
//
// The server is whoever owns its name at the moment, known by its unique
// name: its signals count, nobody else's, and the ids it gives are its own.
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
static const char BUS[] = "org.freedesktop.DBus";
static const char BUS_OBJECT[] = "/org/freedesktop/DBus";
static const char SERVER_OWNER_CHANGES[] = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                           "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                           "arg0='org.freedesktop.Notifications'";
static const char STOP_ACTION[] = "stop";
static const uint8_t URGENCY_CRITICAL = 2;
static const int32_t NEVER_EXPIRES = 0;
// How long the session bus may take to answer before SDL starts without it.
static const uint64_t BUS_ANSWER_US = 500000;

enum NotifyKind { SHOW, WITHDRAW, QUIT };

struct NotifyCommand {
    NotifyKind kind;
    uint32_t serial; // SHOW, WITHDRAW
    std::string title;
    std::string text;
};

// The notification as the thread knows it, from SHOW to its withdrawal.
struct Posting {
    uint32_t serial;    // 0 before the first SHOW
    uint32_t id;        // the server's number while it shows; 0 before and after
    std::string server; // the unique name of the server that gave `id`
    bool withdrawn;     // a late answer's notification is closed at once
    std::string title;
    std::string text;
};

// The session bus as found before SDL starts, on the caller's thread;
// NotifyInit hands it to the notify thread.
struct Found {
    sd_bus *bus; // it answered in time
    int error;   // otherwise why not: ETIMEDOUT when it did not answer
};

// Kept by the caller's thread.
struct Caller {
    SDL_Thread *thread;
    uint32_t serial; // of the last SHOW
    bool showing;    // from SHOW to WITHDRAW
    uint32_t taken;  // the serial whose Stop NotificationStopped reported
    Found found;
};

// Between the threads: commands under `lock`, which `wake` counts; the
// serial of the notification whose Stop was pressed, with the SDL event
// that tells the frame loop. `wake` and `wake_event` stay as they are while
// the thread runs.
struct Shared {
    SDL_mutex *lock;
    std::deque<NotifyCommand> queue;
    int wake = -1;
    uint32_t wake_event;
    std::atomic<uint32_t> stopped;
};

// Kept by the notify thread.
struct Own {
    sd_bus *bus;
    int no_bus;           // the bus found at start failed so (an errno): none is tried
    std::string owner;    // the unique name owning the server's name; empty while none
    sd_bus_slot *signals; // the owner's ActionInvoked and NotificationClosed
    uint32_t asked;       // the latest chain of calls that posts; answers to earlier ones are stale
    Posting posting;
    bool told; // why no notification shows, said once
};

static struct {
    Caller caller;
    Shared shared;
    Own own;
} notify;

// ---- the notify thread

static uint64_t NowUs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

static void Tell(const char *why, const char *detail)
{
    if (!notify.own.told)
        LogLine("no desktop notification (%s%s%s): the alarm shows in the window only", why,
                detail ? ": " : "", detail ? detail : "");
    notify.own.told = true;
}

static void TellNoBus(int error)
{
    if (error == ETIMEDOUT)
        Tell("the session bus does not answer", nullptr);
    else
        Tell("no session bus", strerror(error));
}

// What an error answer means for the user: nothing owns the server's name,
// the server did not answer in time, or it refused.
static void TellError(sd_bus_message *reply)
{
    const sd_bus_error *error = sd_bus_message_get_error(reply);
    if (sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        Tell("no notification server", nullptr);
    else if (sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY) ||
             sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT))
        Tell("the notification server does not answer", nullptr);
    else
        Tell("the notification server refused", error && error->message ? error->message : nullptr);
}

// Only the server that gave an id knows it: another one that owns the name
// now would close one of its own.
static void Close(const std::string &server, uint32_t id)
{
    if (notify.own.bus && id != 0 && !server.empty())
        sd_bus_call_method_async(notify.own.bus, nullptr, server.c_str(), OBJECT, SERVER, "CloseNotification",
                                 nullptr, nullptr, "u", id);
}

static uint32_t ChainOf(void *userdata)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userdata));
}

static void *Chain(uint32_t chain)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(chain));
}

static bool Ringing(void)
{
    const Posting &p = notify.own.posting;
    return p.serial != 0 && !p.withdrawn;
}

static int OnNotified(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    bool current = ChainOf(userdata) == notify.own.asked;
    uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        if (current)
            TellError(reply);
        return 0;
    }
    const char *sender = sd_bus_message_get_sender(reply);
    if (!sender || sd_bus_message_read(reply, "u", &id) < 0)
        return 0;
    if (current && Ringing()) {
        notify.own.posting.id = id;
        notify.own.posting.server = sender;
    } else {
        Close(sender, id);
    }
    return 0;
}

// To the server that told what it can show, so that the id comes from it.
static void Post(const char *server, uint32_t chain)
{
    sd_bus_message *m = nullptr;
    const Posting &p = notify.own.posting;
    int r = sd_bus_message_new_method_call(notify.own.bus, &m, server, OBJECT, SERVER, "Notify");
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
        r = sd_bus_call_async(notify.own.bus, nullptr, m, OnNotified, Chain(chain), 0);
    sd_bus_message_unref(m);
    if (r < 0)
        Tell("cannot ask the notification server", strerror(-r));
}

// A server that cannot show buttons could not stop the alarm: nothing is
// posted then.
static int OnCapabilities(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    uint32_t chain = ChainOf(userdata);
    if (chain != notify.own.asked || !Ringing())
        return 0;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        TellError(reply);
        return 0;
    }
    const char *sender = sd_bus_message_get_sender(reply);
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
    else if (sender)
        Post(sender, chain);
    return 0;
}

// Starts the calls that post the notification, to the server's owner;
// while none is known, to its name, which the bus may start a server for.
static void Ask(void)
{
    const char *server = notify.own.owner.empty() ? SERVER : notify.own.owner.c_str();
    int r = sd_bus_call_method_async(notify.own.bus, nullptr, server, OBJECT, SERVER, "GetCapabilities",
                                     OnCapabilities, Chain(++notify.own.asked), "");
    if (r < 0)
        Tell("cannot ask the notification server", strerror(-r));
}

static int OnServerSignal(sd_bus_message *signal, void *, sd_bus_error *)
{
    Posting &p = notify.own.posting;
    uint32_t id = 0;
    const char *action = nullptr;
    if (sd_bus_message_is_signal(signal, SERVER, "NotificationClosed")) {
        if (sd_bus_message_read(signal, "u", &id) >= 0 && id != 0 && id == p.id)
            p.id = 0;
        return 0;
    }
    if (!sd_bus_message_is_signal(signal, SERVER, "ActionInvoked") ||
        sd_bus_message_read(signal, "us", &id, &action) < 0)
        return 0;
    if (id != 0 && id == p.id && !p.withdrawn && strcmp(action, STOP_ACTION) == 0) {
        notify.shared.stopped = p.serial;
        SDL_Event event;
        SDL_zero(event);
        event.type = notify.shared.wake_event;
        SDL_PushEvent(&event);
    }
    return 0;
}

// The server's signals count only from the owner of its name: anyone on
// the bus can send a signal by that name. A notification from an owner
// that went away is gone with it, and a ringing alarm posts to the new one.
static void FollowOwner(const char *owner)
{
    Own &own = notify.own;
    if (own.owner == owner)
        return;
    own.owner = owner;
    own.signals = sd_bus_slot_unref(own.signals);
    if (owner[0])
        sd_bus_match_signal_async(own.bus, &own.signals, owner, OBJECT, SERVER, nullptr, OnServerSignal, nullptr,
                                  nullptr);
    if (own.posting.server != own.owner) {
        own.posting.id = 0;
        own.posting.server.clear();
    }
    own.asked++;
    if (Ringing() && own.posting.id == 0 && owner[0])
        Ask();
}

static int OnOwnerChanged(sd_bus_message *signal, void *, sd_bus_error *)
{
    const char *name, *old_owner, *new_owner;
    if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) >= 0 && strcmp(name, SERVER) == 0)
        FollowOwner(new_owner);
    return 0;
}

static int OnOwner(sd_bus_message *reply, void *, sd_bus_error *)
{
    const char *owner = "";
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &owner) < 0)
        return 0;
    FollowOwner(owner);
    return 0;
}

static void Disconnect(void)
{
    notify.own.signals = sd_bus_slot_unref(notify.own.signals);
    notify.own.bus = sd_bus_flush_close_unref(notify.own.bus);
    notify.own.owner.clear();
    notify.own.posting.id = 0;
    notify.own.posting.server.clear();
}

// The watch on the name is in place before its owner is asked for, as the
// bus handles a connection's messages in order: no change slips between.
static int FollowServer(void)
{
    int r = sd_bus_add_match_async(notify.own.bus, nullptr, SERVER_OWNER_CHANGES, OnOwnerChanged, nullptr, nullptr);
    if (r >= 0)
        r = sd_bus_call_method_async(notify.own.bus, nullptr, BUS, BUS_OBJECT, BUS, "GetNameOwner", OnOwner, nullptr,
                                     "s", SERVER);
    return r;
}

// A failure is said when a notification should show.
static bool Connect(bool tell)
{
    if (notify.own.bus)
        return true;
    if (notify.own.no_bus) {
        if (tell)
            TellNoBus(notify.own.no_bus);
        return false;
    }
    int r = sd_bus_open_user(&notify.own.bus);
    if (r >= 0)
        r = FollowServer();
    if (r < 0) {
        if (tell)
            TellNoBus(-r);
        Disconnect();
    }
    return r >= 0;
}

static void Show(const NotifyCommand &c)
{
    Posting &p = notify.own.posting;
    Close(p.server, p.id);
    p = Posting{c.serial, 0, "", false, c.title, c.text};
    if (Connect(true))
        Ask();
}

static void Withdraw(const NotifyCommand &c)
{
    Posting &p = notify.own.posting;
    if (c.serial != p.serial || p.withdrawn)
        return;
    Close(p.server, p.id);
    p.withdrawn = true;
    p.id = 0;
}

// Milliseconds until sd-bus needs the thread again (a call timing out),
// or -1 for no limit.
static int BusTimeoutMs(void)
{
    uint64_t until = 0;
    if (!notify.own.bus || sd_bus_get_timeout(notify.own.bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    uint64_t now_us = NowUs();
    return until <= now_us ? 0 : static_cast<int>((until - now_us + 999) / 1000);
}

static void WaitForWork(void)
{
    struct pollfd fds[2] = {{notify.shared.wake, POLLIN, 0}, {-1, 0, 0}};
    if (notify.own.bus) {
        fds[1].fd = sd_bus_get_fd(notify.own.bus);
        fds[1].events = static_cast<short>(sd_bus_get_events(notify.own.bus));
    }
    if (poll(fds, 2, BusTimeoutMs()) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        if (read(notify.shared.wake, &count, sizeof count) < 0 && errno != EAGAIN)
            LogLine("cannot read the notification queue: %s", strerror(errno));
    }
}

// A lost connection is dropped; the next notification connects again.
static void ProcessBus(void)
{
    int r;
    while (notify.own.bus && (r = sd_bus_process(notify.own.bus, nullptr)) != 0)
        if (r < 0)
            Disconnect();
}

static bool NextCommand(NotifyCommand *c)
{
    SDL_LockMutex(notify.shared.lock);
    bool got = !notify.shared.queue.empty();
    if (got) {
        *c = notify.shared.queue.front();
        notify.shared.queue.pop_front();
    }
    SDL_UnlockMutex(notify.shared.lock);
    return got;
}

// Connected from the start, so that a ring costs no more than asking the
// server what it can show and showing it.
static int RunNotifyThread(void *)
{
    if (notify.own.bus && FollowServer() < 0)
        Disconnect();
    for (;;) {
        WaitForWork();
        ProcessBus();
        NotifyCommand c;
        while (NextCommand(&c)) {
            if (c.kind == QUIT) {
                Close(notify.own.posting.server, notify.own.posting.id);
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

// ---- before SDL starts

// 1 once the bus has taken the connection and answered its hello, 0 when
// it has not within the bound, -errno when it failed.
static int AwaitBus(sd_bus *bus)
{
    uint64_t until = NowUs() + BUS_ANSWER_US;
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r == 0)
            r = sd_bus_process(bus, nullptr);
        if (r < 0 || sd_bus_is_ready(bus) > 0)
            return r < 0 ? r : 1;
        if (r > 0)
            continue;
        uint64_t now = NowUs();
        if (now >= until)
            return 0;
        r = sd_bus_wait(bus, until - now);
        if (r < 0)
            return r;
    }
}

int NotifyFindBus(void)
{
    Found &found = notify.caller.found;
    found.bus = sd_bus_close_unref(found.bus);
    int r = sd_bus_open_user(&found.bus);
    if (r >= 0)
        r = AwaitBus(found.bus);
    if (r > 0) {
        found.error = 0;
        return 1;
    }
    found.bus = sd_bus_close_unref(found.bus);
    found.error = r == 0 ? ETIMEDOUT : -r;
    return 0;
}

// ---- the caller's side

static void Queue(const NotifyCommand &c)
{
    if (!notify.caller.thread)
        return;
    SDL_LockMutex(notify.shared.lock);
    notify.shared.queue.push_back(c);
    SDL_UnlockMutex(notify.shared.lock);
    uint64_t one = 1;
    if (write(notify.shared.wake, &one, sizeof one) < 0)
        LogLine("cannot queue for the notification: %s", strerror(errno));
}

void NotifyInit(void)
{
    if (notify.shared.wake_event == 0)
        notify.shared.wake_event = SDL_RegisterEvents(1);
    notify.shared.lock = SDL_CreateMutex();
    notify.shared.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    notify.own.bus = notify.caller.found.bus;
    notify.own.no_bus = notify.caller.found.bus ? 0 : notify.caller.found.error;
    notify.caller.found = Found();
    if (notify.shared.wake_event != static_cast<uint32_t>(-1) && notify.shared.lock && notify.shared.wake >= 0)
        notify.caller.thread = SDL_CreateThread(RunNotifyThread, "notify", nullptr);
    if (!notify.caller.thread) {
        LogLine("no desktop notification (cannot start its thread): the alarm shows in the window only");
        notify.own.bus = sd_bus_close_unref(notify.own.bus);
    }
}

void NotifyEnd(void)
{
    if (notify.caller.thread) {
        Queue(NotifyCommand{QUIT, 0, "", ""});
        SDL_WaitThread(notify.caller.thread, nullptr);
    }
    if (notify.shared.wake >= 0)
        close(notify.shared.wake);
    SDL_DestroyMutex(notify.shared.lock);
    notify.shared.lock = nullptr;
    notify.shared.wake = -1;
    notify.shared.queue.clear();
    notify.shared.stopped = 0;
    notify.caller = Caller();
    notify.own = Own();
}

int ShowNotification(const char *title, const char *text)
{
    if (!title || !text || !notify.caller.thread)
        return -1;
    notify.caller.serial++;
    notify.caller.showing = true;
    Queue(NotifyCommand{SHOW, notify.caller.serial, title, text});
    return 0;
}

int WithdrawNotification(void)
{
    if (!notify.caller.showing)
        return -1;
    notify.caller.showing = false;
    Queue(NotifyCommand{WITHDRAW, notify.caller.serial, "", ""});
    return 0;
}

int NotifyStopWaiting(void)
{
    const Caller &c = notify.caller;
    return c.showing && notify.shared.stopped == c.serial && c.taken != c.serial;
}

int NotificationStopped(void)
{
    if (!NotifyStopWaiting())
        return 0;
    notify.caller.taken = notify.caller.serial;
    return 1;
}

int TestPressStop(void)
{
    if (!notify.caller.showing)
        return -1;
    notify.shared.stopped = notify.caller.serial;
    return 0;
}
