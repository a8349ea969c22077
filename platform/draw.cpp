// The drawing surface. Drawing operations only record commands; the list is
// rasterised into a cairo surface when a picture is due, and not at all when
// it equals the list already on the surface. The program redraws the whole
// frame some sixty times a second while the picture changes about once a
// minute, so this is what keeps the idle clock cheap.
//
// The surface draws straight into the window's own pixels where the window
// lends them, so that the frame is held once; elsewhere it has pixels of
// its own, which the window copies.
//
// Commands keep the program's own coordinates; the surface has `scale`
// pixels to each of them, and rasterising multiplies every place, width and
// text size by it.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <cairo.h>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

enum { CMD_IMAGE, CMD_BOX, CMD_OUTLINE, CMD_LINE, CMD_TEXT };

// Every field is four bytes wide, so two commands compare with memcmp.
struct DrawCommand {
    int32_t kind;
    int32_t x1, y1, x2, y2;
    uint32_t color;
    int32_t image;
    int32_t transparent;
    float line[4];
    float thickness;
    int32_t text_size;
    int32_t text_start; // into the text pool of the list
    int32_t text_length;
};
static_assert(sizeof(DrawCommand) == 16 * 4, "DrawCommand must have no padding");

struct DrawList {
    std::vector<DrawCommand> commands;
    std::string text;
};

static const int MAX_TEXT = 2048;

static struct {
    cairo_surface_t *surface;
    unsigned char *window_pixels; // that the surface draws into; null for its own
    DrawList recording; // drawn since ClearScreen
    DrawList drawn;     // what the surface holds
    int surface_valid;
    int width, height; // in the program's units
    int scale;
    int unshown; // the surface holds a picture the window has not shown
    int text_size;
    int64_t recorded_minute; // of the wall clock, at ClearScreen
} draw;

static void SetSourceColor(cairo_t *cr, uint32_t color)
{
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
}

static void RunCommand(cairo_t *cr, const DrawCommand &c, const char *text, int f)
{
    switch (c.kind) {
    case CMD_IMAGE:
        PaintImage(cr, c.image, f * c.x1, f * c.y1, f * c.x2, f * c.y2, c.transparent);
        break;
    case CMD_BOX:
    case CMD_OUTLINE:
        cairo_rectangle(cr, f * c.x1, f * c.y1, f * (c.x2 - c.x1), f * (c.y2 - c.y1));
        if (c.kind == CMD_OUTLINE && c.x2 - c.x1 > 2 && c.y2 - c.y1 > 2) {
            cairo_rectangle(cr, f * (c.x1 + 1), f * (c.y1 + 1), f * (c.x2 - c.x1 - 2), f * (c.y2 - c.y1 - 2));
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        }
        SetSourceColor(cr, c.color);
        cairo_fill(cr);
        break;
    case CMD_LINE:
        cairo_move_to(cr, f * c.line[0], f * c.line[1]);
        cairo_line_to(cr, f * c.line[2], f * c.line[3]);
        cairo_set_line_width(cr, f * c.thickness);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        SetSourceColor(cr, c.color);
        cairo_stroke(cr);
        break;
    case CMD_TEXT:
        SetSourceColor(cr, c.color);
        PaintText(cr, f * c.x1, f * c.y1, f * c.text_size, text + c.text_start, c.text_length);
        break;
    }
}

static int ListChanged(void)
{
    const DrawList &a = draw.recording, &b = draw.drawn;
    return !draw.surface_valid || a.commands.size() != b.commands.size() || a.text != b.text ||
           (!a.commands.empty() &&
            memcmp(a.commands.data(), b.commands.data(), a.commands.size() * sizeof(DrawCommand)) != 0);
}

static void Rasterise(void)
{
    cairo_t *cr = cairo_create(draw.surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const DrawCommand &c : draw.recording.commands) {
        cairo_save(cr);
        RunCommand(cr, c, draw.recording.text.c_str(), draw.scale);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(draw.surface);
    draw.drawn = draw.recording;
    draw.surface_valid = 1;
    draw.unshown = 1;
}

int DrawInit(int width, int height, int scale)
{
    draw.width = width;
    draw.height = height;
    draw.text_size = 16;
    FontInit();
    ImagesInit();
    if (DrawSetScale(scale) != 0) {
        DrawEnd();
        return -1;
    }
    return 0;
}

// The surface in place of the one before, holding no picture yet; -1,
// keeping the one before, when it could not be made.
static int TakeSurface(cairo_surface_t *surface, unsigned char *window_pixels)
{
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return -1;
    }
    if (draw.surface)
        cairo_surface_destroy(draw.surface);
    draw.surface = surface;
    draw.window_pixels = window_pixels;
    draw.surface_valid = 0;
    return 0;
}

static int OwnSurface(int width, int height)
{
    return TakeSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), nullptr);
}

// The recorded frame stays; the next picture is rasterised afresh.
int DrawSetScale(int scale)
{
    if (draw.surface && scale == draw.scale)
        return 0;
    if (OwnSurface(draw.width * scale, draw.height * scale) != 0)
        return -1;
    draw.scale = scale;
    ImagesSetScale(scale);
    return 0;
}

// The window's pixels are drawn into where they have the frame's size (and
// a stride cairo takes); pixels SDL made anew hold no picture, even at the
// old ones' address. Every rasterising comes here first, so that a surface
// over pixels the window has let go of is never drawn into: failing all
// else, there is no surface and no frame.
static void AimAt(const FramePixels *window)
{
    int width = draw.width * draw.scale, height = draw.height * draw.scale;
    if (window->pixels && window->width == width && window->height == height) {
        if (window->pixels == draw.window_pixels && !window->fresh)
            return;
        cairo_surface_t *lent =
            cairo_image_surface_create_for_data(window->pixels, CAIRO_FORMAT_ARGB32, width, height, window->stride);
        if (TakeSurface(lent, window->pixels) == 0)
            return;
    }
    if (draw.surface && !draw.window_pixels)
        return;
    if (OwnSurface(width, height) != 0) {
        cairo_surface_destroy(draw.surface);
        draw.surface = nullptr;
        draw.window_pixels = nullptr;
    }
}

void DrawEnd(void)
{
    ImagesEnd();
    FontEnd();
    if (draw.surface)
        cairo_surface_destroy(draw.surface);
    draw.surface = nullptr;
    draw.window_pixels = nullptr;
    draw.recording = DrawList();
    draw.drawn = DrawList();
    draw.surface_valid = 0;
}

int FrameWaiting(void)
{
    return draw.surface && (draw.unshown || ListChanged());
}

int RecordedThisMinute(void)
{
    return draw.surface && SysWallClockMs() / 60000 == draw.recorded_minute;
}

void ForgetRecordedMinute(void)
{
    draw.recorded_minute = -1;
}

const unsigned char *FinishedFrame(const FramePixels *window, int *width, int *height, int *stride, int *unshown)
{
    AimAt(window);
    if (!draw.surface)
        return nullptr;
    if (ListChanged())
        Rasterise();
    *width = cairo_image_surface_get_width(draw.surface);
    *height = cairo_image_surface_get_height(draw.surface);
    *stride = cairo_image_surface_get_stride(draw.surface);
    *unshown = draw.unshown;
    return cairo_image_surface_get_data(draw.surface);
}

void MarkFrameShown(void)
{
    draw.unshown = 0;
}

// ---- the operations

int ClearScreen(const void *rect)
{
    if (rect)
        return -1;
    draw.recording.commands.clear();
    draw.recording.text.clear();
    draw.recorded_minute = SysWallClockMs() / 60000;
    return 0;
}

static void AddImage(int x1, int y1, int x2, int y2, int image, int transparent)
{
    DrawCommand c = {};
    c.kind = CMD_IMAGE;
    c.x1 = x1;
    c.y1 = y1;
    c.x2 = x2;
    c.y2 = y2;
    c.image = image;
    c.transparent = transparent != 0;
    draw.recording.commands.push_back(c);
}

int DrawImage(int x, int y, int image, int transparent)
{
    int width, height;
    if (ImageSize(image, &width, &height) != 0)
        return -1;
    AddImage(x, y, x + width, y + height, image, transparent);
    return 0;
}

int DrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent)
{
    int width, height;
    if (ImageSize(image, &width, &height) != 0 || x1 == x2 || y1 == y2)
        return -1;
    AddImage(x1, y1, x2, y2, image, transparent);
    return 0;
}

uint32_t MakeColor(int red, int green, int blue)
{
    return 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

int FillBox(int x1, int y1, int x2, int y2, uint32_t color, int fill)
{
    DrawCommand c = {};
    c.kind = fill ? CMD_BOX : CMD_OUTLINE;
    c.x1 = x1 < x2 ? x1 : x2;
    c.y1 = y1 < y2 ? y1 : y2;
    c.x2 = x1 < x2 ? x2 : x1;
    c.y2 = y1 < y2 ? y2 : y1;
    c.color = color;
    if (c.x1 != c.x2 && c.y1 != c.y2)
        draw.recording.commands.push_back(c);
    return 0;
}

int DrawSmoothLine(float x1, float y1, float x2, float y2, uint32_t color, float thickness)
{
    if (hypotf(x2 - x1, y2 - y1) < 2.0f)
        return 0;
    DrawCommand c = {};
    c.kind = CMD_LINE;
    c.line[0] = x1;
    c.line[1] = y1;
    c.line[2] = x2;
    c.line[3] = y2;
    c.thickness = thickness;
    c.color = color;
    draw.recording.commands.push_back(c);
    return 0;
}

int SetTextSize(int size)
{
    if (size == -1)
        size = 16;
    if (size <= 0)
        return -1;
    draw.text_size = size;
    return 0;
}

int DrawTextFormat(int x, int y, uint32_t color, const char *format, ...)
{
    char text[MAX_TEXT];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return -1;
    DrawCommand c = {};
    c.kind = CMD_TEXT;
    c.x1 = x;
    c.y1 = y;
    c.color = color;
    c.text_size = draw.text_size;
    c.text_start = static_cast<int32_t>(draw.recording.text.size());
    c.text_length = length < MAX_TEXT ? length : MAX_TEXT - 1;
    draw.recording.text.append(text, c.text_length);
    draw.recording.commands.push_back(c);
    return 0;
}

int TestSetScale(int scale)
{
    return draw.surface && scale >= 1 ? DrawSetScale(scale) : -1;
}
