// What a screen reader reads in the window, over AT-SPI: ATK objects that
// the ATK bridge serves on the accessibility bus and whose changes it sends
// on as events, to the readers that asked for them.
//
// One thread owns GLib's default main context, every ATK object and the
// bridge, which attaches its connection to that context; it also asks the
// session bus whether anybody reads the screen at all. The frame loop only
// leaves the latest screen in `shared` and, while a reader is served and the
// thread has nothing waiting yet, counts one wake-up on an eventfd that the
// thread watches; it calls nothing of GLib, and nothing it does waits on a
// bus, a registry or a reader. Until a reader is said to run
// (org.a11y.Status), nothing is loaded onto a bus and nothing wakes.
#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <SDL.h>
#include <atk-bridge.h>
#include <atk/atk.h>
#include <glib-unix.h>
#include <systemd/sd-bus.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

static const char STATUS_OWNER[] = "org.a11y.Bus";
static const char STATUS_PATH[] = "/org/a11y/bus";
static const char STATUS[] = "org.a11y.Status";
static const uint64_t STATUS_TIMEOUT_US = 2000000;

// Of this file alone: the notification's threads have types of these names.
namespace {

struct Screen {
    AccessItem items[ACCESS_MAX_ITEMS];
    int count;
    int focus;
    bool active; // the window has the keyboard focus
    char title[128];
};

// Between the threads, under `lock`: the screen as the frame loop last told
// it, whether the thread has yet to take it, and the order to end.
struct Shared {
    SDL_mutex *lock;
    int wake = -1; // stays as it is while the thread runs
    Screen latest;
    bool waiting;
    bool reading; // the bridge serves a reader: only then is the thread woken for a change
    bool quit;
};

// Kept by the frame loop's thread.
struct Caller {
    bool started; // from the window's start to its end
    SDL_Thread *thread;
    int told; // calls of ShowAccessible
    SDL_sem *ended; // posted by the thread as it returns
};

// Kept by the accessibility thread.
struct Own {
    GMainLoop *loop;
    sd_bus *session;   // while it waits for a reader
    guint session_source;
    bool bridged;      // the bridge runs
    bool ending;
    Screen shown;      // what the objects say
    AtkObject *root;   // the application
    AtkObject *frame;  // the window
    AtkObject *items[ACCESS_MAX_ITEMS];
};

static struct {
    Caller caller;
    Shared shared;
    Own own;
} reader;

} // namespace

// ---- the objects, on the accessibility thread

struct Node {
    AtkObject parent;
    int index;   // in the parent; -1 for the application
    bool window; // the frame: its children are the items
};
struct NodeClass {
    AtkObjectClass parent_class;
};
struct Spin {
    Node parent;
};
struct SpinClass {
    NodeClass parent_class;
};
struct Frame {
    Node parent;
};
struct FrameClass {
    NodeClass parent_class;
};

static void ValueInterfaceInit(AtkValueIface *iface);
static void WindowInterfaceInit(AtkWindowIface *) {}

G_DEFINE_TYPE(Node, node, ATK_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_CODE(Spin, spin, node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, ValueInterfaceInit))
G_DEFINE_TYPE_WITH_CODE(Frame, frame, node_get_type(), G_IMPLEMENT_INTERFACE(ATK_TYPE_WINDOW, WindowInterfaceInit))

static Node *AsNode(AtkObject *object) { return reinterpret_cast<Node *>(object); }

static const AccessItem *ItemOf(AtkObject *object)
{
    int i = AsNode(object)->index;
    return !AsNode(object)->window && object != reader.own.root && i >= 0 && i < reader.own.shown.count
               ? &reader.own.shown.items[i]
               : nullptr;
}

static gint NodeChildCount(AtkObject *object)
{
    if (object == reader.own.root)
        return 1;
    return AsNode(object)->window ? reader.own.shown.count : 0;
}

static AtkObject *NodeChild(AtkObject *object, gint i)
{
    AtkObject *child = nullptr;
    if (object == reader.own.root && i == 0)
        child = reader.own.frame;
    else if (AsNode(object)->window && i >= 0 && i < reader.own.shown.count)
        child = reader.own.items[i];
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

static gint NodeIndex(AtkObject *object) { return AsNode(object)->index; }

static bool Focusable(const AccessItem &item)
{
    return item.role == ACCESS_SPIN || item.role == ACCESS_TOGGLE || (item.role == ACCESS_LABEL && item.focusable);
}

static AtkStateSet *NodeStates(AtkObject *object)
{
    AtkStateSet *set = atk_state_set_new();
    const AtkStateType always[] = {ATK_STATE_VISIBLE, ATK_STATE_SHOWING, ATK_STATE_ENABLED, ATK_STATE_SENSITIVE};
    atk_state_set_add_states(set, const_cast<AtkStateType *>(always), G_N_ELEMENTS(always));
    const Screen &s = reader.own.shown;
    if (AsNode(object)->window && s.active)
        atk_state_set_add_state(set, ATK_STATE_ACTIVE);
    if (const AccessItem *item = ItemOf(object)) {
        if (Focusable(*item))
            atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
        if (s.active && AsNode(object)->index == s.focus)
            atk_state_set_add_state(set, ATK_STATE_FOCUSED);
        if (item->role == ACCESS_TOGGLE && item->number)
            atk_state_set_add_state(set, ATK_STATE_CHECKED);
    }
    return set;
}

static void node_init(Node *node) { node->index = -1; }
static void node_class_init(NodeClass *klass)
{
    AtkObjectClass *atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = NodeChildCount;
    atk->ref_child = NodeChild;
    atk->get_index_in_parent = NodeIndex;
    atk->ref_state_set = NodeStates;
}
static void spin_init(Spin *) {}
static void spin_class_init(SpinClass *) {}
static void frame_init(Frame *frame) { frame->parent.window = true; }
static void frame_class_init(FrameClass *) {}

static void SpinValue(AtkValue *value, gdouble *number, gchar **text)
{
    const AccessItem *item = ItemOf(ATK_OBJECT(value));
    *number = item ? item->number : 0;
    if (text)
        *text = g_strdup(item ? item->text : "");
}

static void SpinCurrentValue(AtkValue *value, GValue *out)
{
    gdouble number;
    SpinValue(value, &number, nullptr);
    g_value_init(out, G_TYPE_DOUBLE);
    g_value_set_double(out, number);
}

static void ValueInterfaceInit(AtkValueIface *iface)
{
    iface->get_value_and_text = SpinValue;
    iface->get_current_value = SpinCurrentValue;
}

static AtkObject *Root(void) { return reader.own.root; }
static const gchar *ToolkitName(void) { return DISPLAY_NAME; }
static const gchar *ToolkitVersion(void) { return VARNELLO_VERSION; }

static AtkRole RoleOf(AccessRole role)
{
    switch (role) {
    case ACCESS_SPIN:
        return ATK_ROLE_SPIN_BUTTON;
    case ACCESS_TOGGLE:
        return ATK_ROLE_TOGGLE_BUTTON;
    case ACCESS_ALERT:
        // The role that readers speak at once as it shows, inside a window
        // (an alert role is taken for a window of its own).
        return ATK_ROLE_NOTIFICATION;
    default:
        return ATK_ROLE_LABEL;
    }
}

static AtkObject *NewNode(GType type, AtkRole role, const char *name, AtkObject *parent, int index)
{
    AtkObject *object = ATK_OBJECT(g_object_new(type, nullptr));
    AsNode(object)->index = index;
    atk_object_set_role(object, role);
    atk_object_set_name(object, name);
    if (parent)
        atk_object_set_parent(object, parent);
    return object;
}

// The object for item i, made anew when its kind changed.
static AtkObject *ItemObject(int i, const AccessItem &item)
{
    GType type = item.role == ACCESS_SPIN ? spin_get_type() : node_get_type();
    AtkObject *&object = reader.own.items[i];
    if (object && G_OBJECT_TYPE(object) != type) {
        g_object_unref(object);
        object = nullptr;
    }
    if (!object)
        object = NewNode(type, RoleOf(item.role), "", reader.own.frame, i);
    return object;
}

static void BuildTree(void)
{
    reader.own.root = NewNode(node_get_type(), ATK_ROLE_APPLICATION, DISPLAY_NAME, nullptr, -1);
    reader.own.frame = NewNode(frame_get_type(), ATK_ROLE_FRAME, reader.own.shown.title, reader.own.root, 0);
}

static void FreeTree(void)
{
    for (AtkObject *&object : reader.own.items)
        if (object) {
            g_object_unref(object);
            object = nullptr;
        }
    if (reader.own.frame)
        g_object_unref(reader.own.frame);
    if (reader.own.root)
        g_object_unref(reader.own.root);
    reader.own.frame = reader.own.root = nullptr;
}

static bool Differs(const char *a, const char *b) { return strcmp(a, b) != 0; }

// Brings the objects to the screen `s`, sending an event for each change.
static void ShowScreen(const Screen &s)
{
    Screen old = reader.own.shown;
    reader.own.shown = s;
    if (Differs(old.title, s.title))
        atk_object_set_name(reader.own.frame, s.title);
    if (old.active != s.active) {
        atk_object_notify_state_change(reader.own.frame, ATK_STATE_ACTIVE, s.active);
        g_signal_emit_by_name(reader.own.frame, s.active ? "activate" : "deactivate");
    }
    for (int i = 0; i < s.count; i++) {
        const AccessItem &item = s.items[i];
        bool added = i >= old.count;
        const AccessItem &before = old.items[i];
        AtkObject *object = ItemObject(i, item);
        if (added || before.role != item.role)
            atk_object_set_role(object, RoleOf(item.role));
        if (added || Differs(before.name, item.name))
            atk_object_set_name(object, item.name);
        if (item.role == ACCESS_ALERT && (added || Differs(before.text, item.text)))
            atk_object_set_description(object, item.text);
        if (added) {
            g_signal_emit_by_name(reader.own.frame, "children-changed::add", i, object);
            atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
            continue;
        }
        if (item.role == ACCESS_SPIN && (before.number != item.number || Differs(before.text, item.text)))
            g_object_notify(G_OBJECT(object), "accessible-value");
        if (item.role == ACCESS_TOGGLE && before.number != item.number)
            atk_object_notify_state_change(object, ATK_STATE_CHECKED, item.number != 0);
    }
    for (int i = s.count; i < old.count; i++) {
        atk_object_notify_state_change(reader.own.items[i], ATK_STATE_SHOWING, FALSE);
        g_signal_emit_by_name(reader.own.frame, "children-changed::remove", i, reader.own.items[i]);
    }
    int was = old.active && old.focus < old.count ? old.focus : -1;
    int now = s.active && s.focus < s.count ? s.focus : -1;
    if (was == now)
        return;
    if (was >= 0 && was < s.count)
        atk_object_notify_state_change(reader.own.items[was], ATK_STATE_FOCUSED, FALSE);
    if (now >= 0) {
        atk_object_notify_state_change(reader.own.items[now], ATK_STATE_FOCUSED, TRUE);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(reader.own.items[now]);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
}

// ---- the accessibility thread

static void TakeScreen(void)
{
    SDL_LockMutex(reader.shared.lock);
    Screen s = reader.shared.latest;
    bool quit = reader.shared.quit;
    reader.shared.waiting = false;
    SDL_UnlockMutex(reader.shared.lock);
    reader.own.ending = quit;
    if (quit)
        g_main_loop_quit(reader.own.loop);
    else if (reader.own.bridged)
        ShowScreen(s);
    else
        reader.own.shown = s;
}

static gboolean OnWake(gint, GIOCondition, gpointer)
{
    uint64_t count;
    if (read(reader.shared.wake, &count, sizeof count) < 0 && errno != EAGAIN)
        LogLine("cannot read the screen reader's queue: %s", strerror(errno));
    TakeScreen();
    return G_SOURCE_CONTINUE;
}

static void StopWatchingStatus(void)
{
    if (reader.own.session_source)
        g_source_remove(reader.own.session_source);
    reader.own.session_source = 0;
    reader.own.session = sd_bus_flush_close_unref(reader.own.session);
}

// A reader runs: the objects go onto the accessibility bus. The bridge
// finds the bus and registers with the registry itself, on this thread.
static void StartBridge(void)
{
    StopWatchingStatus();
    AtkUtilClass *util = ATK_UTIL_CLASS(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = Root;
    util->get_toolkit_name = ToolkitName;
    util->get_toolkit_version = ToolkitVersion;
    SDL_LockMutex(reader.shared.lock);
    Screen s = reader.shared.latest;
    SDL_UnlockMutex(reader.shared.lock);
    reader.own.shown = Screen();
    reader.own.shown.focus = -1;
    snprintf(reader.own.shown.title, sizeof reader.own.shown.title, "%s", s.title);
    BuildTree();
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        LogLine("no screen reader can read the window: the accessibility bus cannot be reached");
        return;
    }
    reader.own.bridged = true;
    SDL_LockMutex(reader.shared.lock);
    reader.shared.reading = true;
    s = reader.shared.latest;
    SDL_UnlockMutex(reader.shared.lock);
    ShowScreen(s);
}

static void AskStatus(void);

static int OnStatus(sd_bus_message *reply, void *, sd_bus_error *)
{
    if (sd_bus_message_is_method_error(reply, nullptr))
        return 0;
    bool wanted = false;
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0)
        return 0;
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char *name = nullptr;
        int on = 0;
        if (sd_bus_message_read(reply, "s", &name) < 0)
            return 0;
        if ((strcmp(name, "IsEnabled") == 0 || strcmp(name, "ScreenReaderEnabled") == 0) &&
            sd_bus_message_read(reply, "v", "b", &on) >= 0)
            wanted = wanted || on;
        else if (sd_bus_message_skip(reply, "v") < 0)
            return 0;
        sd_bus_message_exit_container(reply);
    }
    if (wanted && !reader.own.bridged)
        StartBridge();
    return 0;
}

static int OnStatusChanged(sd_bus_message *, void *, sd_bus_error *)
{
    AskStatus();
    return 0;
}

// Asked without starting the bus's launcher: one that runs announces itself.
static void AskStatus(void)
{
    sd_bus_message *m = nullptr;
    int r = sd_bus_message_new_method_call(reader.own.session, &m, STATUS_OWNER, STATUS_PATH,
                                           "org.freedesktop.DBus.Properties", "GetAll");
    if (r >= 0)
        r = sd_bus_message_set_auto_start(m, 0);
    if (r >= 0)
        r = sd_bus_message_append(m, "s", STATUS);
    if (r >= 0)
        r = sd_bus_call_async(reader.own.session, nullptr, m, OnStatus, nullptr, STATUS_TIMEOUT_US);
    sd_bus_message_unref(m);
    if (r >= 0)
        sd_bus_flush(reader.own.session);
}

static gboolean OnSessionReadable(gint, GIOCondition, gpointer)
{
    int r;
    while (reader.own.session && (r = sd_bus_process(reader.own.session, nullptr)) > 0)
        ;
    if (reader.own.session && r < 0) {
        reader.own.session_source = 0;
        reader.own.session = sd_bus_flush_close_unref(reader.own.session);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Without a session bus nobody can read the screen, and nothing is said.
static void WatchStatus(void)
{
    if (sd_bus_open_user(&reader.own.session) < 0) {
        reader.own.session = nullptr;
        return;
    }
    char owner[160], changed[200];
    snprintf(owner, sizeof owner,
             "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='%s'", STATUS_OWNER);
    snprintf(changed, sizeof changed,
             "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
             "path='%s',arg0='%s'", STATUS_PATH, STATUS);
    if (sd_bus_add_match_async(reader.own.session, nullptr, owner, OnStatusChanged, nullptr, nullptr) < 0 ||
        sd_bus_add_match_async(reader.own.session, nullptr, changed, OnStatusChanged, nullptr, nullptr) < 0) {
        reader.own.session = sd_bus_flush_close_unref(reader.own.session);
        return;
    }
    reader.own.session_source =
        g_unix_fd_add(sd_bus_get_fd(reader.own.session), G_IO_IN, OnSessionReadable, nullptr);
    AskStatus();
}

// `ended` is the thread's own: a thread left behind at the close still has it.
static int RunAccessThread(void *ended)
{
    reader.own.loop = g_main_loop_new(nullptr, FALSE);
    g_main_context_acquire(nullptr);
    guint wake = g_unix_fd_add(reader.shared.wake, G_IO_IN, OnWake, nullptr);
    WatchStatus();
    TakeScreen();
    if (!reader.own.ending)
        g_main_loop_run(reader.own.loop);
    StopWatchingStatus();
    if (reader.own.bridged)
        atk_bridge_adaptor_cleanup();
    FreeTree();
    g_source_remove(wake);
    g_main_context_release(nullptr);
    g_main_loop_unref(reader.own.loop);
    SDL_SemPost(static_cast<SDL_sem *>(ended));
    return 0;
}

// ---- the frame loop's side

// One wake-up at a time: the thread takes whatever is latest when it runs.
static void Wake(void)
{
    if (reader.shared.waiting)
        return;
    reader.shared.waiting = true;
    uint64_t one = 1;
    if (write(reader.shared.wake, &one, sizeof one) < 0)
        LogLine("cannot queue for the screen reader: %s", strerror(errno));
}

void AccessInit(const char *title, int active)
{
    reader.caller.started = true;
    reader.shared.latest.focus = -1;
    reader.shared.latest.active = active != 0;
    snprintf(reader.shared.latest.title, sizeof reader.shared.latest.title, "%s", title);
}

// The thread starts with the first screen told, once the first frame is
// drawn: the start of the window costs nothing more.
static void StartThread(void)
{
    reader.shared.lock = SDL_CreateMutex();
    reader.caller.ended = SDL_CreateSemaphore(0);
    reader.shared.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reader.shared.lock && reader.caller.ended && reader.shared.wake >= 0)
        reader.caller.thread = SDL_CreateThread(RunAccessThread, "access", reader.caller.ended);
    if (!reader.caller.thread)
        LogLine("no screen reader can read the window: cannot start its thread");
}

// A thread held up by a bus that does not answer is left to the process's
// end rather than holding up the close.
void AccessEnd(void)
{
    if (reader.caller.thread) {
        SDL_LockMutex(reader.shared.lock);
        reader.shared.quit = true;
        Wake();
        SDL_UnlockMutex(reader.shared.lock);
        if (SDL_SemWaitTimeout(reader.caller.ended, 500) != 0) {
            SDL_DetachThread(reader.caller.thread);
            reader.caller = Caller();
            return;
        }
        SDL_WaitThread(reader.caller.thread, nullptr);
    }
    if (reader.shared.wake >= 0)
        close(reader.shared.wake);
    SDL_DestroySemaphore(reader.caller.ended);
    SDL_DestroyMutex(reader.shared.lock);
    reader.caller = Caller();
    reader.shared = Shared();
    reader.own = Own();
}

void AccessWindowActive(int active)
{
    if (!reader.caller.thread) {
        reader.shared.latest.active = active != 0;
        return;
    }
    SDL_LockMutex(reader.shared.lock);
    reader.shared.latest.active = active != 0;
    if (reader.shared.reading)
        Wake();
    SDL_UnlockMutex(reader.shared.lock);
}

int ShowAccessible(const AccessItem *items, int count, int focus)
{
    if (!items || count < 0 || count > ACCESS_MAX_ITEMS || focus < -1 || focus >= count)
        return -1;
    reader.caller.told++;
    if (reader.caller.started && !reader.shared.lock)
        StartThread();
    if (reader.shared.lock)
        SDL_LockMutex(reader.shared.lock);
    Screen &s = reader.shared.latest;
    memcpy(s.items, items, sizeof *items * count);
    s.count = count;
    s.focus = focus;
    if (reader.caller.thread && reader.shared.reading)
        Wake();
    if (reader.shared.lock)
        SDL_UnlockMutex(reader.shared.lock);
    return 0;
}

int TestAccessibleTold(AccessItem *items, int *count, int *focus)
{
    if (reader.shared.lock)
        SDL_LockMutex(reader.shared.lock);
    const Screen &s = reader.shared.latest;
    memcpy(items, s.items, sizeof s.items);
    *count = s.count;
    *focus = s.focus;
    if (reader.shared.lock)
        SDL_UnlockMutex(reader.shared.lock);
    return reader.caller.told;
}
