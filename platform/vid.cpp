// The drawing surface. Drawing operations only record commands; the list is
// rasterised into a cairo surface when a picture is due, and not at all when
// it equals the list already on the surface. The program redraws the whole
// frame some sixty times a second, while the picture changes about once a
// minute, so this is what keeps the idle clock cheap.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/platform_test.h"

// Replays recorded drawing commands into a cairo surface and copies that surface to the window.
// The operations append to commands and command_text, which ClearScreen empties, so a frame that
// skips it draws on top of the previous list. VidPresent and TestReadPixel both bring the surface
// up to date through ListChanged and Rasterise. VidInit has to come first, as it makes the
// surface, the SDL view of its pixels and the font face. VidEnd drops these along with the images,
// so image numbers do not outlive it.
enum { CMD_IMAGE, CMD_BOX, CMD_OUTLINE, CMD_LINE, CMD_TEXT };

// Every field is four bytes wide, so two commands compare with memcmp.
struct DrawCommand {
    int32_t kind;
    int32_t x1, y1, x2, y2;
    uint32_t color;
    int32_t image;
    int32_t transparent;
    // Both end points as x1, y1, x2, y2, for CMD_LINE only; lines keep fractions where the other
    // commands use whole pixels.
    float line[4];
    float thickness;
    int32_t text_size;
    int32_t text_start; // into the text pool of the list
    int32_t text_length;
};
// Eight fields up to transparent, four floats and four more fields make 16. Padding bytes would
// have no set value and could make equal commands compare as different.
static_assert(sizeof(DrawCommand) == 16 * 4, "DrawCommand must have no padding");

// A resampled copy of one image, owned by that image's list until it is evicted there or VidEnd
// runs.
struct Scaled {
    int width;
    int height;
    cairo_surface_t *surface;
};

struct Image {
    cairo_surface_t *surface; // premultiplied, as cairo wants it
    std::vector<Scaled> scaled;
};

struct SizedFont {
    int size;
    cairo_scaled_font_t *font;
    double ascent;
};

// Bounds both the formatting buffer and the glyph array: DrawTextFormat keeps at most 2047
// characters, so RunText cannot run past its array.
static const int MAX_TEXT = 2048;
// A picture is drawn at only one or two sizes; a few cached sizes per image
// cover that and keep a caller that keeps changing sizes from hoarding memory.
static const size_t MAX_SCALED_PER_IMAGE = 4;
// 4194304 pixels, or 16 MiB at four bytes each, is the largest copy kept; anything bigger is
// scaled while it is drawn.
static const long MAX_SCALED_PIXELS = 2048L * 2048L;

static std::vector<DrawCommand> commands; // drawn since ClearScreen
static std::string command_text;
static std::vector<DrawCommand> drawn; // what the surface holds
static std::string drawn_text;
// Zero forces a rasterisation even when both lists are empty, since equal lists say nothing about
// a surface that was never painted.
static int surface_valid;
static int window_stale; // the surface holds a picture the window has not shown

static cairo_surface_t *surface;
static SDL_Surface *frame; // the same pixels, as SDL sees them

static std::vector<Image> images;

static FT_Library ft_library; // kept for the life of the process: cairo may release faces late
static cairo_font_face_t *font_face;
static unsigned glyph_index[128];
// FontForSize hands out pointers into this vector, and a later push_back may move the elements, so
// such a pointer is good only until the next call.
static std::vector<SizedFont> fonts;
static int text_size = 16;

// Reads the colour as 0xRRGGBB and ignores the top byte: 0xFFFF8000 gives red 1.0, green 128/255
// and blue 0.
static void SetSourceColor(cairo_t *cr, uint32_t color)
{
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
}

// ---- fonts

static void DoneFace(void *face)
{
    FT_Done_Face(static_cast<FT_Face>(face));
}

// Fontconfig answers with the nearest font it has, even when the family is not installed. Unless
// any is set, the match therefore counts only if one of its family names equals the one asked for,
// ignoring case.
static int MatchFont(const char *family, int any, char *path, size_t size, int *index)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    if (!pattern)
        return -1;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return -1;
    int found = any;
    FcChar8 *name;
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
        found = strcasecmp(reinterpret_cast<const char *>(name), family) == 0;
    FcChar8 *file;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        snprintf(path, size, "%s", reinterpret_cast<const char *>(file));
        // A collection file holds several faces; a match without an index means the first.
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch)
            *index = 0;
    } else {
        found = 0;
    }
    FcPatternDestroy(match);
    return found ? 0 : -1;
}

// The face stands in for "ＭＳ ゴシック": fontconfig does not alias that name
// outside a Japanese locale, so IPAGothic is asked for by its own name.
static cairo_font_face_t *LoadFontFace(void)
{
    static const struct {
        const char *family;
        int any;
    } CHOICES[] = {{"IPAGothic", 0}, {"DejaVu Sans Mono", 0}, {"monospace", 1}};
    char path[4096];
    int index = 0;
    FT_Face face = nullptr;
    if (!ft_library && FT_Init_FreeType(&ft_library) != 0)
        return nullptr;
    for (const auto &choice : CHOICES) {
        if (MatchFont(choice.family, choice.any, path, sizeof path, &index) == 0 &&
            FT_New_Face(ft_library, path, index, &face) == 0)
            break;
        // A failed attempt must not leave a value that the check after the loop would take for an
        // open face.
        face = nullptr;
    }
    if (!face)
        return nullptr;
    for (unsigned c = 0; c < 128; c++)
        glyph_index[c] = FT_Get_Char_Index(face, c);
    cairo_font_face_t *result = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Cairo identifies user data by the address of its key, hence the static. Attaching the face
    // this way delays DoneFace until the last reference is gone, including those held by the
    // scaled fonts.
    static cairo_user_data_key_t FACE_KEY;
    cairo_font_face_set_user_data(result, &FACE_KEY, face, DoneFace);
    // Weight 600: the face has no bold of its own.
    cairo_ft_font_face_set_synthesize(result, CAIRO_FT_SYNTHESIZE_BOLD);
    return result;
}

// Sizes are never evicted before VidEnd, so each new size adds one entry for good. The font is
// made without antialiasing, and the rounded ascent puts baselines on whole pixels.
static const SizedFont *FontForSize(int size)
{
    for (const SizedFont &f : fonts)
        if (f.size == size)
            return &f;
    cairo_matrix_t matrix, ctm;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t *font = cairo_scaled_font_create(font_face, &matrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    fonts.push_back(SizedFont{size, font, round(extents.ascent)});
    return &fonts.back();
}

// Each character gets a cell of exactly half the size: the face's own
// advance rounds to whole pixels and synthetic bold widens it.
static void RunText(cairo_t *cr, const DrawCommand &c, const char *text)
{
    if (!font_face)
        return;
    const SizedFont *font = FontForSize(c.text_size);
    static cairo_glyph_t glyphs[MAX_TEXT];
    int count = 0;
    for (int i = 0; i < c.text_length; i++) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // A skipped byte still uses up its cell, because x is computed from i and not from count.
        // A three-byte UTF-8 character thus leaves a gap of three cells.
        if (ch >= 128 || glyph_index[ch] == 0)
            continue;
        glyphs[count].index = glyph_index[ch];
        // At size 16 the character at index 3 starts 24 pixels in, at size 15 it starts 22.5 in;
        // dividing by 2.0 keeps the half.
        glyphs[count].x = c.x1 + i * c.text_size / 2.0;
        // The command's y is the top of the text, while cairo places glyphs by their baseline.
        glyphs[count].y = c.y1 + font->ascent;
        count++;
    }
    cairo_set_scaled_font(cr, font->font);
    SetSourceColor(cr, c.color);
    cairo_show_glyphs(cr, glyphs, count);
}

// ---- images

static cairo_surface_t *ScaledImage(Image *image, int width, int height)
{
    int own_width = cairo_image_surface_get_width(image->surface);
    int own_height = cairo_image_surface_get_height(image->surface);
    // The result is borrowed in every case, here from the image itself, so the caller must not
    // destroy it.
    if (width == own_width && height == own_height)
        return image->surface;
    for (const Scaled &s : image->scaled)
        if (s.width == width && s.height == height)
            return s.surface;
    // Null tells RunImage to scale during the drawing instead.
    if (static_cast<long>(width) * height > MAX_SCALED_PIXELS)
        return nullptr;
    // The copy made first goes first, however recently it was used. A caller cycling through five
    // sizes would therefore resample on every draw.
    if (image->scaled.size() == MAX_SCALED_PER_IMAGE) {
        cairo_surface_destroy(image->scaled.front().surface);
        image->scaled.erase(image->scaled.begin());
    }
    cairo_surface_t *scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(scaled);
    cairo_scale(cr, static_cast<double>(width) / own_width, static_cast<double>(height) / own_height);
    cairo_set_source_surface(cr, image->surface, 0, 0);
    // PAD keeps the edge pixels from fading into the transparent outside.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    image->scaled.push_back(Scaled{width, height, scaled});
    return scaled;
}

// Maps the whole image onto the rectangle; reversed corners mirror it.
static void RunImage(cairo_t *cr, const DrawCommand &c)
{
    // The index was checked when the command was recorded, and it stays good because images only
    // grows until VidEnd, which clears the commands too.
    Image *image = &images[c.image];
    int left = c.x1 < c.x2 ? c.x1 : c.x2;
    int top = c.y1 < c.y2 ? c.y1 : c.y2;
    int width = abs(c.x2 - c.x1);
    int height = abs(c.y2 - c.y1);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    // A picture without alpha had its black made transparent on loading; black underneath gives it
    // back. Pictures with alpha blend into black.
    if (!c.transparent) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    // The origin goes to the first corner and a negative scale draws back from it. With x1 = 100
    // and x2 = 40, the image's left edge lands on 100 and its right edge on 40, inside the clip
    // that starts at 40.
    cairo_translate(cr, c.x1, c.y1);
    cairo_scale(cr, c.x2 < c.x1 ? -1 : 1, c.y2 < c.y1 ? -1 : 1);
    cairo_surface_t *scaled = ScaledImage(image, width, height);
    if (scaled) {
        cairo_set_source_surface(cr, scaled, 0, 0);
        // The copy already has the target size, so pixels map one to one and need no smoothing.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    } else {
        cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(image->surface),
                    static_cast<double>(height) / cairo_image_surface_get_height(image->surface));
        cairo_set_source_surface(cr, image->surface, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    }
    cairo_paint(cr);
}

// LoadImageFile's -1 is refused here too, so a caller may pass on the number of a failed load.
static int ValidImage(int image)
{
    return image >= 0 && static_cast<size_t>(image) < images.size() && images[image].surface;
}

// ---- rasterising

static void RunCommand(cairo_t *cr, const DrawCommand &c, const char *text)
{
    switch (c.kind) {
    case CMD_IMAGE:
        RunImage(cr, c);
        break;
    case CMD_BOX:
    case CMD_OUTLINE:
        cairo_rectangle(cr, c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1);
        // The inner rectangle lies one pixel inside, and the even-odd rule leaves only the ring: a
        // 10 by 6 box gets an 8 by 4 hole. At two pixels or less in either direction there is no
        // inside, and the box is filled whole.
        if (c.kind == CMD_OUTLINE && c.x2 - c.x1 > 2 && c.y2 - c.y1 > 2) {
            cairo_rectangle(cr, c.x1 + 1, c.y1 + 1, c.x2 - c.x1 - 2, c.y2 - c.y1 - 2);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        }
        SetSourceColor(cr, c.color);
        cairo_fill(cr);
        break;
    case CMD_LINE:
        cairo_move_to(cr, c.line[0], c.line[1]);
        cairo_line_to(cr, c.line[2], c.line[3]);
        cairo_set_line_width(cr, c.thickness);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        SetSourceColor(cr, c.color);
        cairo_stroke(cr);
        break;
    case CMD_TEXT:
        // Texts lie in the pool without terminators between them; RunText stops by text_length.
        RunText(cr, c, text + c.text_start);
        break;
    }
}

// The texts need their own comparison, since commands hold only offsets and lengths: going from
// 12:34 to 12:35 changes nothing but the pool. Comparing the sizes first keeps memcmp within both
// lists.
static int ListChanged(void)
{
    return !surface_valid || drawn.size() != commands.size() || drawn_text != command_text ||
           (!commands.empty() && memcmp(drawn.data(), commands.data(), commands.size() * sizeof(DrawCommand)) != 0);
}

static void Rasterise(void)
{
    cairo_t *cr = cairo_create(surface);
    // Starts from opaque black. Blending over it leaves alpha at 255, which the frame made in
    // VidInit counts on.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const DrawCommand &c : commands) {
        // Undoes the clip, the transform and the fill rule a command leaves behind, which would
        // otherwise distort the next one.
        cairo_save(cr);
        RunCommand(cr, c, command_text.c_str());
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    // SDL reads the pixels directly, so cairo has to finish any pending drawing first.
    cairo_surface_flush(surface);
    // Copied rather than moved: the list must survive for another present before the next
    // ClearScreen.
    drawn = commands;
    drawn_text = command_text;
    surface_valid = 1;
    window_stale = 1;
}

// With force the surface is copied to the window even if nothing changed, but it is still not
// rasterised again.
void VidPresent(SDL_Window *window, int force)
{
    if (!surface)
        return;
    if (ListChanged())
        Rasterise();
    if (!window_stale && !force)
        return;
    // Asked for on each copy because SDL invalidates the window surface when the window is
    // resized. On failure window_stale stays set, so the next call tries again.
    SDL_Surface *target = SDL_GetWindowSurface(window);
    if (!target)
        return;
    SDL_BlitSurface(frame, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(window);
    window_stale = 0;
}

int VidInit(void)
{
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screen_width, screen_height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        VidEnd();
        return -1;
    }
    // Every pixel stays opaque, so the window may take the bytes as XRGB: a
    // plain copy into the window's own format.
    frame = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(surface), screen_width,
                                               screen_height, 32, cairo_image_surface_get_stride(surface),
                                               SDL_PIXELFORMAT_RGB888);
    if (!frame) {
        VidEnd();
        return -1;
    }
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    // A missing font is no failure: RunText then draws nothing, while images, boxes and lines
    // still work.
    font_face = LoadFontFace();
    text_size = 16;
    return 0;
}

// Also cleans up after a VidInit that failed halfway, so each handle may still be null.
void VidEnd(void)
{
    for (Image &image : images) {
        cairo_surface_destroy(image.surface);
        for (Scaled &s : image.scaled)
            cairo_surface_destroy(s.surface);
    }
    images.clear();
    for (SizedFont &f : fonts)
        cairo_scaled_font_destroy(f.font);
    fonts.clear();
    if (font_face)
        cairo_font_face_destroy(font_face);
    font_face = nullptr;
    // The frame borrows the cairo surface's pixels, so it goes before the surface does.
    SDL_FreeSurface(frame);
    frame = nullptr;
    if (surface)
        cairo_surface_destroy(surface);
    surface = nullptr;
    commands.clear();
    command_text.clear();
    drawn.clear();
    drawn_text.clear();
    surface_valid = 0;
}

// ---- the operations

int ClearScreen(const void *rect)
{
    // Only the whole screen can be cleared. The surface keeps its old picture until the new list
    // is compared with it.
    if (rect)
        return -1;
    commands.clear();
    command_text.clear();
    return 0;
}

// Appends to data. A read of zero bytes means either the end or an error, and ferror tells them
// apart; after an error data may hold part of the file.
static int ReadWholeFile(const char *path, std::vector<unsigned char> *data)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return -1;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        data->insert(data->end(), chunk, chunk + n);
    int failed = ferror(file);
    fclose(file);
    return failed ? -1 : 0;
}

// Premultiplies for cairo; in a picture without alpha pure black is the
// transparent colour.
static cairo_surface_t *MakeImageSurface(const RgbaImage &rgba)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rgba.width, rgba.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    unsigned char *data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < rgba.height; y++) {
        // Input rows are packed at four bytes a pixel, while cairo's rows advance by its own
        // stride.
        const unsigned char *in = rgba.pixels + static_cast<size_t>(y) * rgba.width * 4;
        uint32_t *out = reinterpret_cast<uint32_t *>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < rgba.width; x++, in += 4) {
            uint32_t a = in[3];
            if (!rgba.has_alpha && in[0] == 0 && in[1] == 0 && in[2] == 0)
                a = 0;
            // Adding 127 rounds to the nearest value: red 200 at alpha 128 gives 25727 / 255 =
            // 100. At alpha 255 a channel comes out unchanged.
            out[x] = a << 24 | (in[0] * a + 127) / 255 << 16 | (in[1] * a + 127) / 255 << 8 |
                     (in[2] * a + 127) / 255;
        }
    }
    // Cairo has to be told of pixels written without its drawing calls.
    cairo_surface_mark_dirty(s);
    return s;
}

// Returns the index in images, or -1. Loading the same path twice makes two separate images, and
// the second parameter is ignored.
int LoadImageFile(const char *path, int)
{
    if (!surface || !path)
        return -1;
    std::vector<unsigned char> data;
    RgbaImage rgba;
    if (ReadWholeFile(path, &data) != 0 || DecodeImage(data.data(), data.size(), &rgba) != 0)
        return -1;
    cairo_surface_t *s = MakeImageSurface(rgba);
    free(rgba.pixels);
    if (!s)
        return -1;
    images.push_back(Image{s, {}});
    return static_cast<int>(images.size()) - 1;
}

static void AddImage(int x1, int y1, int x2, int y2, int image, int transparent)
{
    // Zeroing matters for every recorded command: fields its kind does not use must match from
    // frame to frame, or memcmp would see a change.
    DrawCommand c = {};
    c.kind = CMD_IMAGE;
    c.x1 = x1;
    c.y1 = y1;
    c.x2 = x2;
    c.y2 = y2;
    c.image = image;
    c.transparent = transparent != 0;
    commands.push_back(c);
}

int DrawImage(int x, int y, int image, int transparent)
{
    if (!ValidImage(image))
        return -1;
    AddImage(x, y, x + cairo_image_surface_get_width(images[image].surface),
             y + cairo_image_surface_get_height(images[image].surface), image, transparent);
    return 0;
}

int DrawImageStretched(int x1, int y1, int x2, int y2, int image, int transparent)
{
    // A zero width or height would mean a zero scale, which puts the cairo context into an error
    // state and loses the commands after it.
    if (!ValidImage(image) || x1 == x2 || y1 == y2)
        return -1;
    AddImage(x1, y1, x2, y2, image, transparent);
    return 0;
}

// Channels are masked, not clamped, so 256 becomes 0. MakeColor(255, 128, 0) gives 0xFFFF8000.
uint32_t MakeColor(int red, int green, int blue)
{
    return 0xFF000000u | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}

// Corners may come in any order and are sorted here; the right and bottom edges are exclusive. An
// empty box records nothing but still counts as success.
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
        commands.push_back(c);
    return 0;
}

int DrawSmoothLine(float x1, float y1, float x2, float y2, uint32_t color, float thickness)
{
    // Lines under two pixels long are dropped without an error, such as (0, 0) to (1, 1) at about
    // 1.41.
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
    commands.push_back(c);
    return 0;
}

// -1 restores the default of 16. Each text command stores the size in force when it is recorded,
// so a change leaves earlier texts alone, and ClearScreen does not reset it.
int SetTextSize(int size)
{
    if (size == -1)
        size = 16;
    if (size <= 0)
        return -1;
    text_size = size;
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
    c.text_size = text_size;
    // The offset is taken before the append: after a first text of five characters, the second
    // starts at 5.
    c.text_start = static_cast<int32_t>(command_text.size());
    // vsnprintf reports the length the whole text would need, so 3000 is cut to the 2047
    // characters that are really in the buffer.
    c.text_length = length < MAX_TEXT ? length : MAX_TEXT - 1;
    command_text.append(text, c.text_length);
    commands.push_back(c);
    return 0;
}

// Shows the commands recorded so far, even before a present; Rasterise marks the window stale, so
// VidPresent still copies the picture later. Outside the screen the result is 0, which differs
// from a black pixel's 0xFF000000.
uint32_t TestReadPixel(int x, int y)
{
    if (!surface || x < 0 || y < 0 || x >= screen_width || y >= screen_height)
        return 0;
    if (ListChanged())
        Rasterise();
    const unsigned char *row = cairo_image_surface_get_data(surface) + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t *>(row)[x];
}
