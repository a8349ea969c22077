// A keyboard on the seat of a Wayland compositor, for the tests: one virtual
// keyboard with the standard "us" layout of evdev key codes, kept for as long
// as this runs. It reads lines "KEYSYM SECONDS" (an xkb keysym name such as
// Right or Return) from stdin, holds that key for that long on the focused
// window and answers "done" on stdout. One keyboard for the whole test, with
// real key positions, because keyboards that come and go leave sway's seat
// without an active one, and a one-key layout gives keys positions that
// Xwayland's clients read as other keys.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

// The virtual keyboard protocol (wlroots' virtual-keyboard-unstable-v1):
// only requests, so the tables are short enough to write out.
static const wl_interface *const NO_TYPES[] = {nullptr, nullptr, nullptr, nullptr};
extern const wl_interface virtual_keyboard_interface;
static const wl_interface *const CREATE_TYPES[] = {&wl_seat_interface, &virtual_keyboard_interface};
static const wl_message MANAGER_REQUESTS[] = {{"create_virtual_keyboard", "on", const_cast<const wl_interface **>(CREATE_TYPES)}};
static const wl_message KEYBOARD_REQUESTS[] = {
    {"keymap", "uhu", const_cast<const wl_interface **>(NO_TYPES)},
    {"key", "uuu", const_cast<const wl_interface **>(NO_TYPES)},
    {"modifiers", "uuuu", const_cast<const wl_interface **>(NO_TYPES)},
    {"destroy", "", const_cast<const wl_interface **>(NO_TYPES)},
};
static const wl_interface manager_interface = {"zwp_virtual_keyboard_manager_v1", 1, 1, MANAGER_REQUESTS, 0, nullptr};
const wl_interface virtual_keyboard_interface = {"zwp_virtual_keyboard_v1", 1, 4, KEYBOARD_REQUESTS, 0, nullptr};
enum { KEYBOARD_KEYMAP, KEYBOARD_KEY };

static struct {
    wl_seat *seat;
    wl_proxy *manager;
    xkb_keymap *keymap;
} keys;

static void Global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (strcmp(interface, "wl_seat") == 0 && !keys.seat)
        keys.seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (strcmp(interface, manager_interface.name) == 0)
        keys.manager = static_cast<wl_proxy *>(wl_registry_bind(registry, name, &manager_interface, 1));
}

static void GlobalRemove(void *, wl_registry *, uint32_t) {}

static const wl_registry_listener REGISTRY = {Global, GlobalRemove};

static uint32_t NowMs(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The evdev code of the first key whose first level gives the keysym.
static int CodeOf(const char *name)
{
    xkb_keysym_t wanted = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keys.keymap); code <= xkb_keymap_max_keycode(keys.keymap);
         code++) {
        const xkb_keysym_t *syms;
        if (xkb_keymap_key_get_syms_by_level(keys.keymap, code, 0, 0, &syms) == 1 && syms[0] == wanted)
            return static_cast<int>(code) - 8;
    }
    return -1;
}

static wl_proxy *MakeKeyboard(void)
{
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keys.keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keys.keymap)
        return nullptr;
    char *text = xkb_keymap_get_as_string(keys.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size))
        return nullptr;
    free(text);
    wl_proxy *keyboard = wl_proxy_marshal_constructor(keys.manager, 0, &virtual_keyboard_interface, keys.seat, nullptr);
    wl_proxy_marshal(keyboard, KEYBOARD_KEYMAP, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    close(fd);
    return keyboard;
}

int main(void)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "wl_keys: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, nullptr);
    wl_display_roundtrip(display);
    if (!keys.seat || !keys.manager) {
        fprintf(stderr, "wl_keys: the compositor offers no seat or no virtual keyboards\n");
        return 1;
    }
    wl_proxy *keyboard = MakeKeyboard();
    if (!keyboard || wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "wl_keys: cannot make the keyboard\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char name[64];
    double seconds;
    while (scanf("%63s %lf", name, &seconds) == 2) {
        int code = CodeOf(name);
        if (code < 0) {
            printf("unknown key %s\n", name);
        } else {
            wl_proxy_marshal(keyboard, KEYBOARD_KEY, NowMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            usleep(static_cast<useconds_t>(seconds * 1e6));
            wl_proxy_marshal(keyboard, KEYBOARD_KEY, NowMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
            wl_display_roundtrip(display);
            printf("done\n");
        }
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
