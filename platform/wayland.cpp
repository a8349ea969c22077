// The window natively on a Wayland compositor. SDL makes the window there
// and takes its events and keys, but SDL 2.26 can show a picture in it only
// through OpenGL, which costs some hundred megabytes more for a software
// renderer: the frames go instead into shared-memory buffers of our own,
// attached to SDL's surface. The compositor is asked first whether it has
// what SDL needs, since SDL crashes on one without a seat. The window's
// idle inhibitor keeps the screen lit, as SDL 2.26 never lifts its own.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"
#include "platform/internal.h"
#include "platform/wayland.h"

// The compositor keeps the buffer it shows until the next one comes.
enum { BUFFERS = 2 };

// What a window with our own frames and SDL's keys needs of the compositor.
static const char *const NEEDED[] = {"wl_compositor", "wl_shm", "wl_seat", "xdg_wm_base"};
enum { NEEDS = sizeof NEEDED / sizeof NEEDED[0] };

// What the compositor offered the connection that asked before SDL started.
struct Offer {
    int found[NEEDS];
    std::vector<wl_output *> outputs;
    int scale;
};

struct Buffer {
    wl_buffer *buffer;
    unsigned char *pixels;
    int busy; // from its attach until the compositor releases it
};

static struct {
    int output_scale = 1;
    char display_key[256];
    // The frames go over SDL's connection, on a queue of their own that
    // only this file dispatches.
    wl_display *display;
    wl_event_queue *queue;
    wl_registry *registry;
    wl_shm *shm;
    zwp_idle_inhibit_manager_v1 *idle; // null when the compositor has none
    zwp_idle_inhibitor_v1 *inhibitor;  // while the screen is kept lit
    wl_surface *surface; // SDL's; null unless this file shows the frames
    wl_shm_pool *pool;
    unsigned char *memory;
    size_t memory_size;
    int width;
    int height;
    int buffer_scale; // frame pixels a unit of the window
    Buffer buffers[BUFFERS];
} wl;

int WaylandWanted(int x_display)
{
    const char *asked = getenv("VARNELLO_VIDEO");
    if (asked && strcmp(asked, "wayland") == 0)
        return 1;
    const char *named = getenv("WAYLAND_DISPLAY");
    return !x_display && named && named[0];
}

static const char *DisplayName(void)
{
    const char *named = getenv("WAYLAND_DISPLAY");
    return named && named[0] ? named : "wayland-0";
}

// ---- asking the compositor before SDL starts

static void OfferGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
static void OfferGlobalRemove(void *, wl_registry *, uint32_t) {}
static const wl_registry_listener OFFER = {OfferGlobal, OfferGlobalRemove};

static void OutputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                           const char *, int32_t)
{
}
static void OutputMode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
static void OutputDone(void *, wl_output *) {}
static void OutputScale(void *data, wl_output *, int32_t factor)
{
    Offer *offer = static_cast<Offer *>(data);
    if (factor > offer->scale)
        offer->scale = factor;
}
static void OutputName(void *, wl_output *, const char *) {}
static void OutputDescription(void *, wl_output *, const char *) {}
static const wl_output_listener OUTPUT = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName,
                                          OutputDescription};

static void OfferGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    Offer *offer = static_cast<Offer *>(data);
    for (int i = 0; i < NEEDS; i++)
        if (strcmp(interface, NEEDED[i]) == 0)
            offer->found[i] = 1;
    // Outputs tell their scale from version 2 on.
    if (strcmp(interface, "wl_output") == 0 && version >= 2) {
        void *output = wl_registry_bind(registry, name, &wl_output_interface, 2);
        offer->outputs.push_back(static_cast<wl_output *>(output));
        wl_output_add_listener(offer->outputs.back(), &OUTPUT, offer);
    }
}

// Null when the compositor answers with all that is needed, else why not.
static const char *Probe(void)
{
    static char why[128];
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        snprintf(why, sizeof why, "cannot connect: %s", strerror(errno));
        return why;
    }
    Offer offer = {};
    offer.scale = 1;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &OFFER, &offer);
    // The second round trip brings what the outputs bound in the first say.
    int answered = wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0;
    for (wl_output *output : offer.outputs)
        wl_output_destroy(output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return "the compositor did not answer";
    for (int i = 0; i < NEEDS; i++) {
        if (!offer.found[i]) {
            snprintf(why, sizeof why, "the compositor offers no %s", NEEDED[i]);
            return why;
        }
    }
    wl.output_scale = offer.scale;
    return nullptr;
}

// The window class SDL gives the window is its Wayland app id, which the
// desktop matches with the desktop entry's name.
int WaylandPrepareVideo(void)
{
    const char *why = Probe();
    if (why) {
        LogLine("cannot use the Wayland display %s: %s", DisplayName(), why);
        return -1;
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "wayland", SDL_HINT_OVERRIDE);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", VARNELLO_APP_ID, 1);
    return 0;
}

// "wayland-1" and "$XDG_RUNTIME_DIR/wayland-1" are the same display.
const char *WaylandDisplayKey(void)
{
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "wayland") != 0)
        return nullptr;
    const char *name = DisplayName();
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    size_t length = runtime ? strlen(runtime) : 0;
    if (length > 0 && strncmp(name, runtime, length) == 0 && name[length] == '/')
        name += length + 1;
    snprintf(wl.display_key, sizeof wl.display_key, "%s", name);
    return wl.display_key;
}

// ---- the window's frames

static bool NativeWindow(SDL_Window *window, SDL_SysWMinfo *info)
{
    SDL_VERSION(&info->version);
    return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_WAYLAND;
}

static void ShmGlobal(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (strcmp(interface, "wl_shm") == 0 && !wl.shm)
        wl.shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    if (strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0 && !wl.idle)
        wl.idle = static_cast<zwp_idle_inhibit_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
}
static void ShmGlobalRemove(void *, wl_registry *, uint32_t) {}
static const wl_registry_listener SHM = {ShmGlobal, ShmGlobalRemove};

static void Released(void *data, wl_buffer *)
{
    static_cast<Buffer *>(data)->busy = 0;
}
static const wl_buffer_listener RELEASE = {Released};

static int MakeBuffers(int width, int height)
{
    size_t size = static_cast<size_t>(width) * height * 4;
    int fd = memfd_create(PROGRAM_NAME, MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(BUFFERS * size)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    void *memory = mmap(nullptr, BUFFERS * size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory != MAP_FAILED) {
        wl.memory = static_cast<unsigned char *>(memory);
        wl.memory_size = BUFFERS * size;
        wl.pool = wl_shm_create_pool(wl.shm, fd, static_cast<int32_t>(wl.memory_size));
    }
    close(fd);
    if (!wl.pool)
        return -1;
    for (int i = 0; i < BUFFERS; i++) {
        Buffer &b = wl.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(wl.pool, static_cast<int32_t>(i * size), width, height, width * 4,
                                             WL_SHM_FORMAT_XRGB8888);
        b.pixels = wl.memory + i * size;
        wl_buffer_add_listener(b.buffer, &RELEASE, &b);
    }
    return 0;
}

int SysStartFrames(SDL_Window *window, int width, int height)
{
    SDL_SysWMinfo info;
    if (!NativeWindow(window, &info))
        return 0;
    wl.display = info.info.wl.display;
    wl.queue = wl_display_create_queue(wl.display);
    wl_display *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(wl.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), wl.queue);
    wl.registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(wl.registry, &SHM, nullptr);
    if (wl_display_roundtrip_queue(wl.display, wl.queue) < 0 || !wl.shm || MakeBuffers(width, height) != 0) {
        SysEndFrames();
        return SDL_SetError("no shared memory for the window's pictures");
    }
    wl.surface = info.info.wl.surface;
    wl.width = width;
    wl.height = height;
    // A frame drawn at some times the window's size is shown that much denser.
    int window_width;
    SDL_GetWindowSize(window, &window_width, nullptr);
    wl.buffer_scale = window_width > 0 && width / window_width > 1 ? width / window_width : 1;
    return 0;
}

int WaylandWindowScale(SDL_Window *window)
{
    SDL_SysWMinfo info;
    return NativeWindow(window, &info) ? wl.output_scale : 1;
}

// SDL 2.26 sizes a Wayland window in the compositor's units, and the
// compositor stretches a frame of one pixel a unit by its output's scale.
int SysWindowInUnits(SDL_Window *window)
{
    SDL_SysWMinfo info;
    return NativeWindow(window, &info);
}

// While the compositor holds both buffers the frame waits for the next tick.
// SDL's pump reads the releases from the connection; they are handled here.
int SysShowFrame(const unsigned char *pixels, int width, int height, int stride)
{
    if (!wl.surface)
        return -1;
    if (width != wl.width || height != wl.height)
        return 0;
    wl_display_dispatch_queue_pending(wl.display, wl.queue);
    for (Buffer &b : wl.buffers) {
        if (b.busy)
            continue;
        for (int y = 0; y < height; y++)
            memcpy(b.pixels + static_cast<size_t>(y) * width * 4, pixels + static_cast<size_t>(y) * stride,
                   static_cast<size_t>(width) * 4);
        // SDL puts the surface's scale back to 1 as it takes a configure.
        wl_surface_set_buffer_scale(wl.surface, wl.buffer_scale);
        wl_surface_attach(wl.surface, b.buffer, 0, 0);
        wl_surface_damage(wl.surface, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(wl.surface);
        wl_display_flush(wl.display);
        b.busy = 1;
        return 1;
    }
    return 0;
}

void SysEndFrames(void)
{
    if (wl.inhibitor)
        zwp_idle_inhibitor_v1_destroy(wl.inhibitor);
    if (wl.idle)
        zwp_idle_inhibit_manager_v1_destroy(wl.idle);
    for (Buffer &b : wl.buffers)
        if (b.buffer)
            wl_buffer_destroy(b.buffer);
    if (wl.pool)
        wl_shm_pool_destroy(wl.pool);
    if (wl.memory)
        munmap(wl.memory, wl.memory_size);
    if (wl.shm)
        wl_shm_destroy(wl.shm);
    if (wl.registry)
        wl_registry_destroy(wl.registry);
    if (wl.queue)
        wl_event_queue_destroy(wl.queue);
    wl.display = nullptr;
    wl.queue = nullptr;
    wl.registry = nullptr;
    wl.shm = nullptr;
    wl.idle = nullptr;
    wl.inhibitor = nullptr;
    wl.surface = nullptr;
    wl.pool = nullptr;
    wl.memory = nullptr;
    memset(wl.buffers, 0, sizeof wl.buffers);
}

// Wayland's only way to ask for attention is an activation request, which
// the compositor shows as urgency (or answers with the focus) and ends when
// the window takes the focus; SDL's cancel would ask again.
int WaylandRequestAttention(SDL_Window *window, int on)
{
    SDL_SysWMinfo info;
    if (!NativeWindow(window, &info))
        return -1;
    if (on)
        SDL_FlashWindow(window, SDL_FLASH_UNTIL_FOCUSED);
    return 0;
}

int WaylandKeepScreenLit(SDL_Window *window, int on)
{
    SDL_SysWMinfo info;
    if (!NativeWindow(window, &info) || !wl.idle || !wl.surface)
        return -1;
    if (on && !wl.inhibitor)
        wl.inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(wl.idle, wl.surface);
    if (!on && wl.inhibitor) {
        zwp_idle_inhibitor_v1_destroy(wl.inhibitor);
        wl.inhibitor = nullptr;
    }
    wl_display_flush(wl.display);
    return 0;
}
