// The window natively on a Wayland compositor. SDL makes the window there
// and takes its events and keys, but SDL 2.26 can show a picture in it only
// through OpenGL, which costs some hundred megabytes more for a software
// renderer: the frames go instead into shared-memory buffers of our own,
// attached to SDL's surface. The compositor is asked first whether it has
// what SDL needs, since SDL crashes on one without a seat. The window's
// idle inhibitor keeps the screen lit, as SDL 2.26 never lifts its own.
//
// The frames follow the scale of the outputs the window is on. SDL 2.26
// keeps to itself which outputs those are, and takes no change of an output
// after its first description: a pixel of our own, a surface beneath SDL's,
// is on the same outputs and is told so, and our own bindings of the
// outputs tell their scale as it changes.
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
static const char *const NEEDED[] = {"wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "xdg_wm_base"};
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

struct Output {
    wl_output *output;
    uint32_t name;
    int scale;
    int next_scale; // told, and taken at the output's done
    int entered;    // the window is on it
};

static struct {
    int scale = 1; // the window's: of its outputs, or of all before it shows
    uint32_t scale_event;
    char display_key[256];
    // The frames go over SDL's connection, on a queue of their own until
    // they are set up; then the registry, the outputs and the pixel
    // beneath move to SDL's queue, so that SDL's wait ends when they speak.
    wl_display *display;
    wl_event_queue *queue;
    wl_registry *registry;
    wl_shm *shm;
    wl_compositor *compositor;
    wl_subcompositor *subcompositor;
    std::vector<Output> outputs;
    wl_surface *beneath;
    wl_subsurface *beneath_role;
    wl_buffer *beneath_buffer;
    SDL_Window *window;
    zwp_idle_inhibit_manager_v1 *idle; // null when the compositor has none
    zwp_idle_inhibitor_v1 *inhibitor;  // while the screen is kept lit
    wl_surface *surface; // SDL's; null unless this file shows the frames
    int window_width;    // in the compositor's units
    int shown;           // the window has had a frame
    wl_shm_pool *pool;
    unsigned char *memory;
    size_t memory_size;
    int width;
    int height;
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
    wl.scale = offer.scale;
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
    const char *named = getenv("WAYLAND_DISPLAY");
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!(named && named[0]) && !(driver && strcmp(driver, "wayland") == 0))
        return nullptr;
    const char *name = DisplayName();
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    size_t length = runtime ? strlen(runtime) : 0;
    if (length > 0 && strncmp(name, runtime, length) == 0 && name[length] == '/')
        name += length + 1;
    snprintf(wl.display_key, sizeof wl.display_key, "%s", name);
    return wl.display_key;
}

// ---- the outputs the window is on, and their scale

static void UpdateScale(void)
{
    int scale = 0;
    for (const Output &o : wl.outputs)
        if (o.entered && o.scale > scale)
            scale = o.scale;
    if (scale == 0 || scale == wl.scale)
        return;
    wl.scale = scale;
    SDL_Event event = {};
    event.type = wl.scale_event;
    SDL_PushEvent(&event);
}

static Output *OwnOutput(wl_output *output)
{
    for (Output &o : wl.outputs)
        if (o.output == output)
            return &o;
    return nullptr;
}

static void LiveDone(void *, wl_output *output)
{
    Output *o = OwnOutput(output);
    if (o && o->next_scale > 0) {
        o->scale = o->next_scale;
        UpdateScale();
    }
}
static void LiveScale(void *, wl_output *output, int32_t factor)
{
    Output *o = OwnOutput(output);
    if (o)
        o->next_scale = factor;
}
static const wl_output_listener LIVE_OUTPUT = {OutputGeometry, OutputMode, LiveDone, LiveScale, OutputName,
                                               OutputDescription};

// The pixel beneath is told of SDL's bindings of each output as well as
// ours; only ours count.
static void Entered(void *, wl_surface *, wl_output *output)
{
    Output *o = OwnOutput(output);
    if (o) {
        o->entered = 1;
        UpdateScale();
    }
}
static void Left(void *, wl_surface *, wl_output *output)
{
    Output *o = OwnOutput(output);
    if (o) {
        o->entered = 0;
        UpdateScale();
    }
}
static const wl_surface_listener BENEATH = {Entered, Left};

static void Global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (strcmp(interface, "wl_shm") == 0 && !wl.shm)
        wl.shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    if (strcmp(interface, "wl_compositor") == 0 && !wl.compositor)
        wl.compositor = static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    if (strcmp(interface, "wl_subcompositor") == 0 && !wl.subcompositor)
        wl.subcompositor =
            static_cast<wl_subcompositor *>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    if (strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0 && !wl.idle)
        wl.idle = static_cast<zwp_idle_inhibit_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1));
    if (strcmp(interface, "wl_output") == 0 && version >= 2) {
        Output o = {};
        o.output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        o.name = name;
        o.scale = 1;
        wl_output_add_listener(o.output, &LIVE_OUTPUT, nullptr);
        wl.outputs.push_back(o);
    }
}
static void GlobalRemove(void *, wl_registry *, uint32_t name)
{
    for (size_t i = 0; i < wl.outputs.size(); i++) {
        if (wl.outputs[i].name == name) {
            wl_output_destroy(wl.outputs[i].output);
            wl.outputs.erase(wl.outputs.begin() + static_cast<std::ptrdiff_t>(i));
            UpdateScale();
            return;
        }
    }
}
static const wl_registry_listener GLOBALS = {Global, GlobalRemove};

// ---- the window's frames

int WaylandDisplayLost(void)
{
    return wl.display && wl_display_get_error(wl.display) != 0;
}

static bool NativeWindow(SDL_Window *window, SDL_SysWMinfo *info)
{
    SDL_VERSION(&info->version);
    return window && SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_WAYLAND;
}

static void Released(void *data, wl_buffer *)
{
    static_cast<Buffer *>(data)->busy = 0;
}
static const wl_buffer_listener RELEASE = {Released};

// Shared memory of `size` bytes, mapped, and its pool; null when there is
// none.
static wl_shm_pool *MakePool(size_t size, unsigned char **memory)
{
    int fd = memfd_create(PROGRAM_NAME, MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool *pool = nullptr;
    if (mapped != MAP_FAILED) {
        *memory = static_cast<unsigned char *>(mapped);
        pool = wl_shm_create_pool(wl.shm, fd, static_cast<int32_t>(size));
    }
    close(fd);
    return pool;
}

static void DropBuffers(void)
{
    for (Buffer &b : wl.buffers)
        if (b.buffer)
            wl_buffer_destroy(b.buffer);
    if (wl.pool)
        wl_shm_pool_destroy(wl.pool);
    if (wl.memory)
        munmap(wl.memory, wl.memory_size);
    wl.pool = nullptr;
    wl.memory = nullptr;
    memset(wl.buffers, 0, sizeof wl.buffers);
}

static int MakeBuffers(int width, int height)
{
    size_t size = static_cast<size_t>(width) * height * 4;
    wl.memory_size = BUFFERS * size;
    wl.pool = MakePool(wl.memory_size, &wl.memory);
    if (!wl.pool)
        return -1;
    for (int i = 0; i < BUFFERS; i++) {
        Buffer &b = wl.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(wl.pool, static_cast<int32_t>(i * size), width, height, width * 4,
                                             WL_SHM_FORMAT_XRGB8888);
        b.pixels = wl.memory + i * size;
        wl_buffer_add_listener(b.buffer, &RELEASE, &b);
    }
    wl.width = width;
    wl.height = height;
    return 0;
}

// One black pixel at the window's corner, below SDL's opaque surface: it
// shows nowhere, and goes where the window goes.
static int MakeBeneath(wl_surface *surface)
{
    unsigned char *memory = nullptr;
    wl_shm_pool *pool = MakePool(4, &memory);
    if (!pool)
        return -1;
    memset(memory, 0, 4);
    wl.beneath_buffer = wl_shm_pool_create_buffer(pool, 0, 1, 1, 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    munmap(memory, 4);
    wl.beneath = wl_compositor_create_surface(wl.compositor);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wl.beneath), nullptr);
    wl_surface_add_listener(wl.beneath, &BENEATH, nullptr);
    wl.beneath_role = wl_subcompositor_get_subsurface(wl.subcompositor, wl.beneath, surface);
    wl_subsurface_place_below(wl.beneath_role, surface);
    wl_surface_attach(wl.beneath, wl.beneath_buffer, 0, 0);
    wl_surface_commit(wl.beneath);
    return 0;
}

// The registry and the outputs are read on our own queue first (the second
// round trip brings what the outputs bound in the first say), then handed
// to SDL's, which its wait watches.
int SysStartFrames(SDL_Window *window, int width, int height)
{
    SDL_SysWMinfo info;
    if (!NativeWindow(window, &info))
        return 0;
    if (wl.scale_event == 0)
        wl.scale_event = SDL_RegisterEvents(1);
    wl.display = info.info.wl.display;
    wl.queue = wl_display_create_queue(wl.display);
    wl_display *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(wl.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), wl.queue);
    wl.registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(wl.registry, &GLOBALS, nullptr);
    if (wl_display_roundtrip_queue(wl.display, wl.queue) < 0 ||
        wl_display_roundtrip_queue(wl.display, wl.queue) < 0 || !wl.shm || !wl.compositor || !wl.subcompositor ||
        MakeBuffers(width, height) != 0 || MakeBeneath(info.info.wl.surface) != 0) {
        SysEndFrames();
        return SDL_SetError("no shared memory for the window's pictures");
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wl.registry), nullptr);
    for (Output &o : wl.outputs)
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(o.output), nullptr);
    wl.window = window;
    wl.surface = info.info.wl.surface;
    SDL_GetWindowSize(window, &wl.window_width, nullptr);
    wl.shown = 0;
    return 0;
}

int WaylandWindowScale(SDL_Window *window)
{
    SDL_SysWMinfo info;
    return NativeWindow(window, &info) ? wl.scale : 1;
}

int WaylandScaleEvent(const SDL_Event *event)
{
    return wl.scale_event != 0 && event->type == wl.scale_event;
}

// SDL 2.26 sizes a Wayland window in the compositor's units, and the
// compositor stretches a frame of one pixel a unit by its output's scale.
int SysWindowInUnits(SDL_Window *window)
{
    SDL_SysWMinfo info;
    return NativeWindow(window, &info);
}

// The first frame maps the window, and a tiling compositor such as sway
// floats it at its size only when its size limits say then that it cannot
// be resized. SDL 2.26 tells them only when a limit is set after the window
// shows (for a window of fixed size, minimum and maximum are its size).
static void FixSize(void)
{
    int width, height;
    SDL_GetWindowSize(wl.window, &width, &height);
    SDL_SetWindowMinimumSize(wl.window, width, height);
    wl.shown = 1;
}

// While the compositor holds both buffers the frame waits for the next tick.
// SDL's pump reads the releases from the connection; they are handled here.
// A frame of another size, drawn at another scale, gets buffers of its size.
int SysShowFrame(const unsigned char *pixels, int width, int height, int stride)
{
    if (!wl.surface)
        return -1;
    if (width != wl.width || height != wl.height) {
        DropBuffers();
        if (MakeBuffers(width, height) != 0)
            return 0;
    }
    if (!wl.shown)
        FixSize();
    wl_display_dispatch_queue_pending(wl.display, wl.queue);
    for (Buffer &b : wl.buffers) {
        if (b.busy)
            continue;
        for (int y = 0; y < height; y++)
            memcpy(b.pixels + static_cast<size_t>(y) * width * 4, pixels + static_cast<size_t>(y) * stride,
                   static_cast<size_t>(width) * 4);
        // SDL puts the surface's scale back to 1 as it takes a configure.
        int scale = wl.window_width > 0 && width / wl.window_width > 1 ? width / wl.window_width : 1;
        wl_surface_set_buffer_scale(wl.surface, scale);
        wl_surface_attach(wl.surface, b.buffer, 0, 0);
        wl_surface_damage(wl.surface, 0, 0, INT32_MAX, INT32_MAX);
        wl_surface_commit(wl.surface);
        wl_display_flush(wl.display);
        b.busy = 1;
        return 1;
    }
    return 0;
}

int SysShowsFrames(void)
{
    return wl.surface != nullptr;
}

void SysEndFrames(void)
{
    DropBuffers();
    if (wl.beneath_role)
        wl_subsurface_destroy(wl.beneath_role);
    if (wl.beneath)
        wl_surface_destroy(wl.beneath);
    if (wl.beneath_buffer)
        wl_buffer_destroy(wl.beneath_buffer);
    for (Output &o : wl.outputs)
        wl_output_destroy(o.output);
    if (wl.subcompositor)
        wl_subcompositor_destroy(wl.subcompositor);
    if (wl.compositor)
        wl_compositor_destroy(wl.compositor);
    if (wl.inhibitor)
        zwp_idle_inhibitor_v1_destroy(wl.inhibitor);
    if (wl.idle)
        zwp_idle_inhibit_manager_v1_destroy(wl.idle);
    if (wl.shm)
        wl_shm_destroy(wl.shm);
    if (wl.registry)
        wl_registry_destroy(wl.registry);
    if (wl.queue)
        wl_event_queue_destroy(wl.queue);
    wl.outputs.clear();
    wl.display = nullptr;
    wl.queue = nullptr;
    wl.registry = nullptr;
    wl.shm = nullptr;
    wl.compositor = nullptr;
    wl.subcompositor = nullptr;
    wl.beneath = nullptr;
    wl.beneath_role = nullptr;
    wl.beneath_buffer = nullptr;
    wl.window = nullptr;
    wl.idle = nullptr;
    wl.inhibitor = nullptr;
    wl.surface = nullptr;
    wl.width = 0;
    wl.height = 0;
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
