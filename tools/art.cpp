/*
 * Draws lettering, brass fills and blurred shadows with cairo and writes finished surfaces as PNG
 * files. InitLettering has to run once before anything is lettered, since SetLettering takes its
 * faces from the shared table filled there. Surfaces come from NewSurface with a device scale,
 * which SurfaceScale reads back so that shadows and blurs keep their size at each resolution.
 * SoftShadow draws the current path on a surface of its own, passes it through BlurSurface and
 * paints it back. A font or output file that cannot be opened ends the program with a message.
 */
#include "tools/art.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Components run from 0 to 1, as cairo takes them.
const Rgb INK = {0.20, 0.13, 0.08};
const Rgb INK_SOFT = {0.42, 0.31, 0.21};
const Rgb IVORY = {0.97, 0.94, 0.86};
const Rgb IVORY_SHADE = {0.86, 0.80, 0.68};
const Rgb BRASS_LIGHT = {0.98, 0.88, 0.62};
const Rgb BRASS = {0.80, 0.63, 0.33};
const Rgb BRASS_DARK = {0.45, 0.32, 0.14};
const Rgb AMBER = {1.00, 0.66, 0.18};
const Rgb LAMP_RED = {0.78, 0.16, 0.10};

namespace {

// The faces are opened by file, not through fontconfig, so that the output
// does not depend on the machine's font configuration.
const char *FONT_FILES[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
};
// Null until InitLettering fills it; cairo takes a null face as its default font, so lettering too
// early would change the look without an error.
cairo_font_face_t *faces[2];

} // namespace

// The library and the faces stay open until the program ends, because cairo's font faces go on
// reading their glyphs from them.
void InitLettering(void)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) {
        fprintf(stderr, "make_assets: FreeType does not start\n");
        exit(1);
    }
    for (int i = 0; i < 2; i++) {
        FT_Face face;
        if (FT_New_Face(library, FONT_FILES[i], 0, &face) != 0) {
            fprintf(stderr, "make_assets: cannot open %s\n", FONT_FILES[i]);
            exit(1);
        }
        faces[i] = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING);
    }
}

// The style is the index into the faces, so it must be 0 or 1. The font stays set on the context
// for the text calls that follow.
void SetLettering(cairo_t *cr, Lettering style, double size)
{
    cairo_set_font_face(cr, faces[style]);
    cairo_set_font_size(cr, size);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // Without this, advances are rounded to whole pixels and the spacing of letters would change
    // with the scale.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

void SetRgb(cairo_t *cr, Rgb c, double alpha)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// A t of 0 gives a and 1 gives b, with no clamping: from 0.80 to 0.55 at 0.5 gives 0.675.
Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Only adds to the path; the caller fills or strokes it. Cairo joins the four corner arcs with the
// straight sides. The radius must not exceed half the shorter side, or the corners overlap.
void RoundedRect(cairo_t *cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Tracking goes between letters only: three letters at 2 add 4. Bytes are counted as letters, so
// the text must be ASCII.
double TextWidth(cairo_t *cr, const char *text, double tracking)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    int letters = 0;
    for (const char *p = text; *p; p++)
        letters++;
    return e.x_advance + tracking * (letters - 1);
}

void CentredText(cairo_t *cr, const char *text, double cx, double cy, double tracking)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    double width = TextWidth(cr, text, tracking);
    double x = cx - width / 2 - e.x_bearing / 2;
    // Centres the ink, not the line height: with a y bearing of -10, a height of 10 and cy 50, the
    // baseline lands at 55 and the ink spans 45 to 55.
    double y = cy - e.y_bearing - e.height / 2;
    // Letters are shown singly to make room for the tracking. A lone byte of a longer UTF-8
    // character would put the context into an error state.
    char letter[2] = {0, 0};
    for (const char *p = text; *p; p++) {
        letter[0] = *p;
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, letter);
        cairo_text_extents_t le;
        cairo_text_extents(cr, letter, &le);
        x += le.x_advance + tracking;
    }
}

// The pale copy goes down first, 0.8 lower, so that only its lower edge shows under the ink, like
// light on the rim of a cut.
void EngravedText(cairo_t *cr, const char *text, double cx, double cy, double size,
                  double tracking, Rgb ink)
{
    SetLettering(cr, LETTER_CAPTION, size);
    cairo_set_source_rgba(cr, 1, 0.97, 0.85, 0.55);
    CentredText(cr, text, cx, cy + 0.8, tracking);
    SetRgb(cr, ink);
    CentredText(cr, text, cx, cy, tracking);
}

// The gradient runs from the first point to the second. A dim of 0 is full brass; at 1 all stops
// meet in one flat grey. The path survives, so the caller can still stroke it.
void FillBrass(cairo_t *cr, double x0, double y0, double x1, double y1, double dim)
{
    cairo_pattern_t *p = cairo_pattern_create_linear(x0, y0, x1, y1);
    Rgb grey = {0.55, 0.53, 0.50};
    Rgb light = Mix(BRASS_LIGHT, grey, dim);
    Rgb mid = Mix(BRASS, grey, dim);
    Rgb dark = Mix(BRASS_DARK, grey, dim);
    cairo_pattern_add_color_stop_rgb(p, 0.00, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(p, 0.35, mid.r, mid.g, mid.b);
    cairo_pattern_add_color_stop_rgb(p, 0.55, light.r * 0.9 + 0.1 * mid.r,
                                     light.g * 0.9 + 0.1 * mid.g, light.b * 0.9 + 0.1 * mid.b);
    cairo_pattern_add_color_stop_rgb(p, 1.00, dark.r, dark.g, dark.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
}

namespace {

// Each value becomes the mean of the 2 radius + 1 around it, those beyond
// the edge counted as zero. Down the columns whole rows are added at once,
// in the same order, so that the sums are the same to the last bit.
void BoxPass(std::vector<double> &v, int w, int h, int radius, bool across)
{
    // A separate buffer, because later sums still need the unblurred values.
    std::vector<double> out(v.size());
    const double *in = v.data();
    // The divisor stays whole at the edges too: with radius 1, the row 3 6 9 becomes 3 6 5.
    const double count = 2 * radius + 1;
    if (across) {
        for (int y = 0; y < h; y++) {
            const double *row = in + y * w;
            for (int x = 0; x < w; x++) {
                int first = std::max(x - radius, 0), last = std::min(x + radius, w - 1);
                double sum = 0;
                for (int j = first; j <= last; j++)
                    sum += row[j];
                out[y * w + x] = sum / count;
            }
        }
    } else {
        std::vector<double> sums(w);
        double *sum = sums.data();
        for (int y = 0; y < h; y++) {
            int first = std::max(y - radius, 0), last = std::min(y + radius, h - 1);
            for (int x = 0; x < w; x++)
                sum[x] = 0;
            for (int j = first; j <= last; j++) {
                const double *row = in + j * w;
                for (int x = 0; x < w; x++)
                    sum[x] += row[x];
            }
            for (int x = 0; x < w; x++)
                out[y * w + x] = sum[x] / count;
        }
    }
    v.swap(out);
}

struct Box {
    int x0, y0, x1, y1; // x1 and y1 excluded
};

// The pixels that are not clear, and as far around them as `reach`, within
// the surface; empty when every pixel is clear.
Box InkBox(const unsigned char *data, int w, int h, int stride, int reach)
{
    // Starts inside out, so that the first inked pixel sets all four sides. Any such pixel makes
    // x1 at least 1, hence 0 afterwards means none was found. One pixel at x 10 with a reach of 6
    // gives 4 to 17 on a wide enough surface.
    Box b = {w, h, 0, 0};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (*(const uint32_t *)(data + y * stride + x * 4) != 0) {
                b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
            }
    if (b.x1 == 0)
        return {0, 0, 0, 0};
    return {std::max(b.x0 - reach, 0), std::max(b.y0 - reach, 0), std::min(b.x1 + reach, w),
            std::min(b.y1 + reach, h)};
}

} // namespace

// Each pass spreads the picture by `radius` at most, so beyond three radii
// of its ink every value stays exactly zero: the passes run only over the
// box that holds the rest, with the same sums.
void BlurSurface(cairo_surface_t *surface, int radius)
{
    // The radius comes in drawing units, while the data is in device pixels: 4 at scale 2 blurs by
    // 8 and reaches 24.
    radius *= SurfaceScale(surface);
    // Cairo requires a flush before its pixels are touched directly, and the mark at the end
    // before it draws with them again.
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    Box b = InkBox(data, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface), stride,
                   3 * radius);
    int w = b.x1 - b.x0, h = b.y1 - b.y0;
    // Rows inside the box are still a full surface stride apart. An empty box has no width or
    // height, so nothing is read or written.
    unsigned char *corner = data + b.y0 * stride + b.x0 * 4;
    // The four bytes can be blurred alike because the colours are premultiplied: clear neighbours
    // add no colour of their own, and no colour ends above its alpha.
    for (int channel = 0; channel < 4; channel++) {
        std::vector<double> v(w * h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                v[y * w + x] = corner[y * stride + x * 4 + channel];
        for (int pass = 0; pass < 3; pass++) {
            BoxPass(v, w, h, radius, true);
            BoxPass(v, w, h, radius, false);
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                corner[y * stride + x * 4 + channel] = (unsigned char)lround(v[y * w + x]);
    }
    cairo_surface_mark_dirty(surface);
}

// Call it before filling the shape, or the shadow covers it. The target must be an image surface.
// The caller's path, source and matrix are kept.
void SoftShadow(cairo_t *cr, double dx, double dy, int blur, double alpha)
{
    cairo_surface_t *target = cairo_get_target(cr);
    int w = cairo_image_surface_get_width(target);
    int h = cairo_image_surface_get_height(target);
    // The copy is in user coordinates, so the shadow's context needs the same matrix to put it in
    // the same place.
    cairo_path_t *path = cairo_copy_path(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_fill_rule_t rule = cairo_get_fill_rule(cr);

    int scale = SurfaceScale(target);
    cairo_surface_t *shadow = NewSurface(w / scale, h / scale, scale);
    cairo_t *sc = cairo_create(shadow);
    cairo_set_matrix(sc, &m);
    // Coming after the matrix, the offset is in the caller's units and turns and scales with the
    // drawing.
    cairo_translate(sc, dx, dy);
    cairo_append_path(sc, path);
    cairo_set_fill_rule(sc, rule);
    cairo_set_source_rgba(sc, 0.12, 0.06, 0.02, alpha);
    cairo_fill(sc);
    cairo_destroy(sc);
    BlurSurface(shadow, blur);

    cairo_save(cr);
    // The shadow is already in its final place, and both surfaces have the same device scale; the
    // caller's matrix would move it a second time.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, shadow, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(shadow);
    cairo_path_destroy(path);
}

// Width and height are in drawing units: 100 by 50 at scale 2 holds 200 by 100 pixels, yet is
// drawn on as 100 by 50. It starts clear, and the caller destroys it.
cairo_surface_t *NewSurface(int w, int h, int scale)
{
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
    cairo_surface_set_device_scale(s, scale, scale);
    return s;
}

// Reads one axis, as NewSurface sets both alike. The scale must be a whole number, for the cast
// drops any fraction.
int SurfaceScale(cairo_surface_t *surface)
{
    double x, y;
    cairo_surface_get_device_scale(surface, &x, &y);
    return static_cast<int>(x);
}

// Written with libpng itself: straight (not premultiplied) RGBA, the highest
// compression, and no time chunk, so that every run gives the same bytes.
void WritePng(cairo_surface_t *surface, const std::string &path)
{
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface);
    int h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);

    std::vector<unsigned char> rgba(w * h * 4);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t p = *(const uint32_t *)(data + y * stride + x * 4);
            unsigned a = p >> 24;
            unsigned char *o = &rgba[(y * w + x) * 4];
            for (int c = 0; c < 3; c++) {
                unsigned v = (p >> (16 - 8 * c)) & 0xFF;
                // Undoes the premultiplying, with half of alpha added to round to the nearest: a
                // stored 64 at alpha 128 gives (16320 + 64) / 128 = 128. Clear pixels become zero,
                // which also avoids dividing by zero.
                o[c] = a ? (unsigned char)((v * 255 + a / 2) / a) : 0;
            }
            o[3] = (unsigned char)a;
        }
    }

    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        exit(1);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Libpng reports an error in the calls below by jumping back here, so this has to stand before
    // them.
    if (setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "make_assets: libpng failed on %s\n", path.c_str());
        exit(1);
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, &rgba[y * w * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}
