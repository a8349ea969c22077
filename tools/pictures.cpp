/*
 * Draws the clock's pictures with cairo and writes them as PNG and JPEG files, along with a window
 * icon as PNG, SVG and .ico. MakePictures is the entry: it prepares the lettering, draws the
 * picture folder at scale 1, then the icons, then the same folder at scale 2. Each picture
 * function makes a surface, paints it from back to front with small shape helpers that share one
 * cairo context, writes it and releases it. The helpers pass the current path, line width and cap
 * along in that context, so the order of calls matters. A file that cannot be opened ends the
 * program.
 */
#include "tools/pictures.h"

#include "tools/art.h"

#include <cairo-svg.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A folder of the clock's pictures, each drawn at `scale` pixels to the unit
// of its size on the 640 x 480 window.
struct PictureFolder {
    // No slash at the end; the picture functions add "/" and the file name.
    std::string path;
    int scale;
};

// Where the clock puts its pictures on the 640 x 480 window; the background
// carries their shadows and the light panel behind the settings.
const double DIAL_CENTRE = 83;   // the hands pivot here inside the 160 x 160 dial
// PictureShadows uses these same centres and radii on the background, so a change here moves a
// picture and its shadow together.
const double DIAL_RADIUS = 75;
const double WATCH_CX = 78;      // the face centres on the countdown box
const double WATCH_CY = 92;
const double WATCH_RADIUS = 62;
const double PANEL_X1 = 6, PANEL_Y1 = 282, PANEL_X2 = 634, PANEL_Y2 = 472;

// ---- procedural wood ------------------------------------------------------

double Hash(int x, int y, int seed)
{
    // Unsigned arithmetic wraps around, so negative coordinates are fine and a given point and
    // seed give the same number on every run. Keeping 24 bits and dividing by their largest value
    // gives a result from 0 to 1, both ends included.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / (double)0xFFFFFF;
}

double ValueNoise(double x, double y, int seed)
{
    // floor and not a plain cast: at scale 2 the first pixel lies at -0.25, which has to fall in
    // cell -1 with a fraction of 0.75. A cast would round it to cell 0 and leave the fraction
    // negative.
    int xi = (int)floor(x), yi = (int)floor(y);
    double fx = x - xi, fy = y - yi;
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = Hash(xi, yi, seed), b = Hash(xi + 1, yi, seed);
    double c = Hash(xi, yi + 1, seed), d = Hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Sums five layers of noise, each about twice as fine and half as strong as the one before, and
// each with its own seed. The weights 0.5, 0.25 and so on add up to 0.96875, so the result stays
// within 0 to 0.96875 and averages a little under 0.5.
double Fbm(double x, double y, int seed)
{
    double sum = 0, amp = 0.5;
    for (int octave = 0; octave < 5; octave++) {
        sum += amp * ValueNoise(x, y, seed + octave);
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum;
}

double Clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Walnut boards: growth rings that darken slowly through each year and end
// sharply, bent by slow noise, with pores and fine fibres along the board.
// The desk is two boards meeting under the caption plates' band.
const double BOARD_SEAM = 190;

// Builds a darkness t from several noises and uses it to mix a light and a dark brown. The result
// depends only on the position and fixed seeds, so both scales show the same boards.
Rgb WoodAt(double x, double y)
{
    const Rgb light = {0.60, 0.40, 0.24};
    const Rgb dark = {0.30, 0.17, 0.09};
    int board = y < BOARD_SEAM ? 0 : 1;
    // Moves the second board to another part of the noise, so that the grain does not run on
    // across the seam.
    double seed = board * 71;
    double warp = 5.0 * Fbm(x * 0.0022 + seed, y * 0.006, 11);
    // Counts growth rings down the board: one ring for about 29 units of y (1 / 0.034), bent by
    // the warp. The whole part is the ring, the fraction the place within its year.
    double d = (y + board * 23) * 0.034 + warp + 0.25 * Fbm(x * 0.03, y * 0.09 + seed, 23);
    double year = d - floor(d);
    // The fifth power keeps most of the year light, and the second factor drops to zero over the
    // last twentieth. A year of 0.5 gives 0.03, 0.95 gives 0.77 and 0.99 only 0.19, so the dark
    // line ends sharply but without a jagged step.
    double ring = pow(year, 5) * Clamp01((1 - year) / 0.05);
    // The noise runs much faster in y than in x, which stretches its spots into thin lines along
    // the board.
    double fibre = Fbm(x * 0.012, y * 0.8 + seed, 37) - 0.5;
    // Only the peaks of the noise become pores: below 0.62 nothing shows, and the full effect is
    // reached at 0.87.
    double pore = Clamp01((Fbm(x * 0.09, y * 1.6 + seed, 41) - 0.62) * 4);
    double broad = Fbm(x * 0.003 + seed, y * 0.015, 51) - 0.5;
    double t = Clamp01(0.25 + 0.5 * ring + 0.3 * fibre + 0.45 * broad + 0.25 * pore);
    Rgb c = Mix(light, dark, t);

    // A dark gap two units high, from 189 to 191, with a lit edge of one unit below it. At scale 1
    // that is rows 189 and 190 dark and row 191 lighter; at scale 2 it is four rows and two.
    double from_seam = y - BOARD_SEAM;
    if (from_seam >= -1 && from_seam < 1)
        c = {0.20, 0.11, 0.06};
    else if (from_seam >= 1 && from_seam < 2)
        c = Mix(c, {0.80, 0.60, 0.40}, 0.35);

    // Darkens towards the edges: the factor is 1 in the middle of the window and about 0.67 in the
    // corners.
    double vx = (x - 320) / 400, vy = (y - 240) / 330;
    double vignette = 1 - 0.28 * (vx * vx + vy * vy);
    return {c.r * vignette, c.g * vignette, c.b * vignette};
}

// Each pixel takes the wood at its centre, in units of the 640 x 480 window.
void PaintWood(cairo_surface_t *s, int scale)
{
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    unsigned char *data = cairo_image_surface_get_data(s);
    // The pixels are written straight to memory, so cairo has to finish pending drawing first and
    // be told of the change afterwards with mark_dirty, or later drawing might not see the wood.
    cairo_surface_flush(s);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // At scale 1 this is just x and y. At scale 2 the pixels 0 and 1 give -0.25 and 0.25,
            // evenly placed around unit 0, so the two pictures line up.
            Rgb c = WoodAt((x + 0.5) / scale - 0.5, (y + 0.5) / scale - 0.5);
            // One 32-bit word a pixel with red above green above blue. A channel outside 0 to 1
            // would spill into its neighbours, so WoodAt has to stay in that range.
            uint32_t p = 0xFF000000u | (uint32_t)lround(c.r * 255) << 16 |
                         (uint32_t)lround(c.g * 255) << 8 | (uint32_t)lround(c.b * 255);
            *(uint32_t *)(data + y * stride + x * 4) = p;
        }
    }
    cairo_surface_mark_dirty(s);
}

// Paints from the back: the drop shadow, the brass plate, then the enamel card set 4 units in,
// which leaves the brass showing as a rim.
void SettingsPanel(cairo_t *cr)
{
    double x = PANEL_X1, y = PANEL_Y1, w = PANEL_X2 - PANEL_X1, h = PANEL_Y2 - PANEL_Y1;
    RoundedRect(cr, x, y, w, h, 10);
    SoftShadow(cr, 0, 3, 4, 0.55);
    RoundedRect(cr, x, y, w, h, 10);
    FillBrass(cr, x, y, x + w * 0.3, y + h, 0.0);
    cairo_new_path(cr);

    RoundedRect(cr, x + 4, y + 4, w - 8, h - 8, 7);
    cairo_pattern_t *p = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.95, 0.91, 0.82);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.91, 0.86, 0.75);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);

    // A recessed enamel card: a soft inner shadow along the top and left.
    cairo_save(cr);
    cairo_clip(cr);
    // With the even-odd rule the big rectangle and the card's outline together mean everything
    // outside the card. The shadow of that shape is moved right and down, and the clip keeps only
    // what falls on the card, so it darkens the top and left edges.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, 640, 480);
    RoundedRect(cr, x + 4, y + 4, w - 8, h - 8, 7);
    SoftShadow(cr, 1.5, 2.5, 3, 0.45);
    cairo_restore(cr);
    // cairo_restore brings back the clip and the fill rule but not the path, so the path is
    // dropped separately.
    cairo_new_path(cr);
}

// The numbers 20, 240 and 460 are the left edges of the pictures on the window and 20 their top,
// to which the centre inside each picture is added. The first dial's shadow is thus centred on
// (103, 103) before its offset. The clock has to place the pictures at the same spots.
void PictureShadows(cairo_t *cr)
{
    const double dial_x[2] = {20, 240};
    for (double x : dial_x) {
        cairo_arc(cr, x + DIAL_CENTRE, 20 + DIAL_CENTRE, DIAL_RADIUS, 0, 2 * M_PI);
        SoftShadow(cr, 2, 4, 4, 0.6);
        cairo_new_path(cr);
    }
    cairo_arc(cr, 460 + WATCH_CX, 20 + WATCH_CY, WATCH_RADIUS, 0, 2 * M_PI);
    SoftShadow(cr, 2, 4, 4, 0.6);
    cairo_new_path(cr);
}

void WriteJpeg(cairo_surface_t *s, const std::string &path)
{
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s);
    int h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        exit(1);
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler prints a message and ends the program on a fatal error, so the libjpeg
    // calls below need no checks of their own.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first; the quality comes
    // after, as the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(w * 3);
    // jpeg_write_scanlines moves next_scanline on, which is what ends this loop. Each row is
    // repacked from cairo's four-byte pixels into three bytes in the order red, green, blue.
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned char *src = data + cinfo.next_scanline * stride;
        for (int x = 0; x < w; x++) {
            uint32_t p = *(const uint32_t *)(src + x * 4);
            row[x * 3] = (p >> 16) & 0xFF;
            row[x * 3 + 1] = (p >> 8) & 0xFF;
            row[x * 3 + 2] = p & 0xFF;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    fclose(f);
}

// ---- dial and stop watch ---------------------------------------------------

// A brass ring: lit from the top left on the outside, the inner bevel the
// other way round, so that the face looks set into it.
void BrassRing(cairo_t *cr, double cx, double cy, double outer, double inner, double dim)
{
    cairo_arc(cr, cx, cy, outer, 0, 2 * M_PI);
    // FillBrass has to leave the path in place, as the stroke below outlines the same circle.
    // Other callers drop the path themselves for that reason.
    FillBrass(cr, cx - outer, cy - outer, cx + outer, cy + outer, dim);
    cairo_set_source_rgba(cr, 0.25, 0.16, 0.06, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The bevel is painted as a full disc 2.5 units wider than the face; the face drawn afterwards
    // covers all but its rim. On the dial the outer band runs from 75 to 71.5 and the bevel from
    // there to 69. Swapping the two corners turns the light round.
    cairo_arc(cr, cx, cy, inner + 2.5, 0, 2 * M_PI);
    FillBrass(cr, cx + outer, cy + outer, cx - outer, cy - outer, dim);
    cairo_new_path(cr);
}

void IvoryFace(cairo_t *cr, double cx, double cy, double r)
{
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    // The bright spot sits up and left of the centre, on the side the brass is lit from.
    cairo_pattern_t *p = cairo_pattern_create_radial(cx - 10, cy - 12, 0, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.99, 0.97, 0.91);
    cairo_pattern_add_color_stop_rgb(p, 0.75, IVORY.r, IVORY.g, IVORY.b);
    cairo_pattern_add_color_stop_rgb(p, 1, IVORY_SHADE.r, IVORY_SHADE.g, IVORY_SHADE.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);

    cairo_save(cr);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // Only has to be larger than the picture: it is the outer edge of the shape whose shadow falls
    // inwards, the same method as the card in SettingsPanel.
    cairo_rectangle(cr, -50, -50, 400, 400);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    SoftShadow(cr, 1, 2, 2, 0.5);
    cairo_restore(cr);
    cairo_new_path(cr);
}

// Draws a line from radius r1 to r2 at an angle in radians, clockwise from 12 o'clock. The cosine
// is negated because y grows downwards: an angle of pi / 2 points right, to 3 o'clock. Colour and
// line cap are whatever the caller has set.
void Tick(cairo_t *cr, double cx, double cy, double angle, double r1, double r2, double width)
{
    double s = sin(angle), c = -cos(angle);
    cairo_move_to(cr, cx + r1 * s, cy + r1 * c);
    cairo_line_to(cr, cx + r2 * s, cy + r2 * c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Lays a pale sheen over the upper left of the face, fading out by the centre. It goes on after
// the marks and letters, as glass lies over them.
void GlassGlint(cairo_t *cr, double cx, double cy, double r)
{
    cairo_save(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_arc(cr, cx - r * 0.35, cy - r * 0.55, r * 0.9, 0, 2 * M_PI);
    cairo_pattern_t *p = cairo_pattern_create_linear(cx - r, cy - r, cx, cy);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

// Both radii are measured from the centre of the face.
struct Marks {
    double inner, outer, width;
};

// Sixty marks on a circle, every fifth one longer and darker.
void MinuteMarks(cairo_t *cr, double cx, double cy, Marks fine, Marks bold)
{
    for (int m = 0; m < 60; m++) {
        bool fifth = m % 5 == 0;
        Marks k = fifth ? bold : fine;
        SetRgb(cr, fifth ? INK : INK_SOFT);
        Tick(cr, cx, cy, m * M_PI / 30, k.inner, k.outer, k.width);
    }
}

// A railway minute track; the minute hand (60 px) ends just past it.
void MinuteTrack(cairo_t *cr, double c)
{
    SetRgb(cr, INK_SOFT);
    cairo_set_line_width(cr, 0.8);
    cairo_arc(cr, c, c, 50, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, c, c, 55, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The fine marks just span the two rails at 50 and 55, while the bold ones stick out 1.5 units
    // on both sides.
    MinuteMarks(cr, c, c, {50, 55, 0.9}, {48.5, 56.5, 2.4});
}

// Numbers around a centre; angles in turns from 12 o'clock.
void RingOfNumbers(cairo_t *cr, double cx, double cy, double r, const int *numbers, int count,
                   double turns_per_number, double size)
{
    SetLettering(cr, LETTER_NUMERAL, size);
    SetRgb(cr, INK);
    for (int i = 0; i < count; i++) {
        char text[4];
        snprintf(text, sizeof text, "%d", numbers[i]);
        // The angle comes from the number itself, not from its place in the list: 3 at a twelfth
        // of a turn lands at 3 o'clock, and 60 at a sixtieth makes a full turn back to the top.
        double a = 2 * M_PI * numbers[i] * turns_per_number;
        CentredText(cr, text, cx + r * sin(a), cy - r * cos(a), -size / 40);
    }
}

void Hub(cairo_t *cr, double c)
{
    // cairo_arc joins its start to any current point with a line, so the path is emptied first.
    cairo_new_path(cr);
    cairo_arc(cr, c, c, 4.5, 0, 2 * M_PI);
    FillBrass(cr, c - 4, c - 4, c + 4, c + 4, 0);
    SetRgb(cr, BRASS_DARK);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

void MakeDial(const PictureFolder &out)
{
    cairo_surface_t *s = NewSurface(160, 160, out.scale);
    cairo_t *cr = cairo_create(s);
    const double c = DIAL_CENTRE;
    BrassRing(cr, c, c, DIAL_RADIUS, 69, 0);
    IvoryFace(cr, c, c, 69);
    MinuteTrack(cr, c);
    const int hours[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    RingOfNumbers(cr, c, c, 63, hours, 12, 1.0 / 12, 11.5);
    SetLettering(cr, LETTER_CAPTION, 6.5);
    SetRgb(cr, INK_SOFT);
    CentredText(cr, "VARNELLO", c, c - 24, 1.2);
    Hub(cr, c);
    GlassGlint(cr, c, c, 69);
    cairo_destroy(cr);
    WritePng(s, out.path + "/clock.png");
    cairo_surface_destroy(s);
}

// Turns the axes about the watch's centre so that the button can be drawn as if at 12 o'clock. It
// reaches 3 units inside the case radius, and the ring painted later hides that foot.
void WatchButton(cairo_t *cr, double angle)
{
    cairo_save(cr);
    cairo_translate(cr, WATCH_CX, WATCH_CY);
    cairo_rotate(cr, angle);
    RoundedRect(cr, -5, -WATCH_RADIUS - 9, 10, 12, 2);
    FillBrass(cr, -5, 0, 5, 0, 0.1);
    SetRgb(cr, BRASS_DARK);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The winding stem and its knurled knob above the case.
void WatchCrown(cairo_t *cr, double cx)
{
    // The case starts at y = 30 (92 - 62), so the stem's last 2 units lie under the ring, and the
    // knob drawn next covers its top 2.
    cairo_rectangle(cr, cx - 5, 14, 10, 18);
    FillBrass(cr, cx - 5, 0, cx + 5, 0, 0.1);
    SetRgb(cr, BRASS_DARK);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    RoundedRect(cr, cx - 12, 4, 24, 12, 3);
    FillBrass(cr, cx - 12, 4, cx + 12, 16, 0);
    SetRgb(cr, BRASS_DARK);
    cairo_stroke(cr);
    for (int i = -9; i <= 9; i += 3) {
        cairo_move_to(cr, cx + i, 5.5);
        cairo_line_to(cr, cx + i, 14.5);
    }
    cairo_set_source_rgba(cr, 0.35, 0.24, 0.10, 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
}

// The dark window that the light green countdown box, (39, 79)-(117, 105)
// in this picture, is set into.
void CountdownWindow(cairo_t *cr)
{
    // The dark window leaves 2 units around the countdown box on every side, and the brass rim
    // another 1.5.
    RoundedRect(cr, 35.5, 75.5, 85, 33, 4);
    FillBrass(cr, 35, 75, 121, 109, 0.2);
    cairo_new_path(cr);
    RoundedRect(cr, 37, 77, 82, 30, 3);
    SetRgb(cr, {0.22, 0.18, 0.13});
    cairo_fill(cr);
}

// The buttons and the crown come first because the ring has to cover their inner ends; the
// countdown window comes after the face so that it lies on top.
void MakeStopWatch(const PictureFolder &out)
{
    cairo_surface_t *s = NewSurface(160, 160, out.scale);
    cairo_t *cr = cairo_create(s);
    const double cx = WATCH_CX, cy = WATCH_CY;
    WatchButton(cr, -M_PI / 4);
    WatchButton(cr, M_PI / 4);
    WatchCrown(cr, cx);
    BrassRing(cr, cx, cy, WATCH_RADIUS, 54, 0);
    IvoryFace(cr, cx, cy, 54);
    MinuteMarks(cr, cx, cy, {47.5, 51, 0.8}, {44, 51, 1.8});
    // 15 and 45 would sit under the countdown box.
    const int seconds[] = {60, 10, 20, 30, 40, 50};
    RingOfNumbers(cr, cx, cy, 37.75, seconds, 6, 1.0 / 60, 8);
    CountdownWindow(cr);
    SetLettering(cr, LETTER_CAPTION, 6);
    SetRgb(cr, INK_SOFT);
    CentredText(cr, "VARNELLO", cx, cy + 27, 1.2);
    GlassGlint(cr, cx, cy, 54);
    cairo_destroy(cr);
    WritePng(s, out.path + "/STOP_WATCH.png");
    cairo_surface_destroy(s);
}

// ---- plates ---------------------------------------------------------------

void Screw(cairo_t *cr, double x, double y, double angle)
{
    cairo_arc(cr, x, y, 3.3, 0, 2 * M_PI);
    FillBrass(cr, x - 3, y - 3, x + 3, y + 3, 0.25);
    SetRgb(cr, BRASS_DARK);
    cairo_set_line_width(cr, 0.7);
    cairo_stroke(cr);
    // The slot passes through the centre at the given angle in radians and stops short of the
    // screw's edge, 2.6 against 3.3.
    cairo_move_to(cr, x - 2.6 * cos(angle), y - 2.6 * sin(angle));
    cairo_line_to(cr, x + 2.6 * cos(angle), y + 2.6 * sin(angle));
    cairo_set_source_rgba(cr, 0.25, 0.16, 0.06, 0.9);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
}

// A brass name plate with a soft shadow and two screws.
void BrassPlate(cairo_t *cr, double x, double y, double w, double h)
{
    RoundedRect(cr, x, y, w, h, 6);
    SoftShadow(cr, 0, 2.5, 3, 0.6);
    RoundedRect(cr, x, y, w, h, 6);
    FillBrass(cr, x, y, x + w * 0.25, y + h * 1.4, 0);
    SetRgb(cr, BRASS_DARK);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // A dark line and a light one 0.8 units further in lie side by side and read as a groove cut
    // into the brass.
    RoundedRect(cr, x + 3.5, y + 3.5, w - 7, h - 7, 3.5);
    cairo_set_source_rgba(cr, 0.35, 0.22, 0.08, 0.45);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    RoundedRect(cr, x + 4.3, y + 4.3, w - 8.6, h - 8.6, 3);
    cairo_set_source_rgba(cr, 1, 0.95, 0.8, 0.35);
    cairo_stroke(cr);
    Screw(cr, x + 10, y + h / 2, 0.6);
    Screw(cr, x + w - 10, y + h / 2, 2.1);
}

void MakePlate(const PictureFolder &out, const char *file, const char *caption, double size,
               double tracking)
{
    cairo_surface_t *s = NewSurface(160, 64, out.scale);
    cairo_t *cr = cairo_create(s);
    BrassPlate(cr, 4, 7, 152, 48);
    // The caption keeps clear of the screws.
    SetLettering(cr, LETTER_CAPTION, size);
    // Shrinks the letters by quarter steps until the caption fits. The screws' inner edges are at
    // 17.3 and 142.7, and 108 units centred on 80 run from 26 to 134. The tracking does not
    // shrink, so the gaps alone must stay below 108 or the loop would not end. The reduced size is
    // passed on to EngravedText.
    while (TextWidth(cr, caption, tracking) > 108)
        SetLettering(cr, LETTER_CAPTION, size -= 0.25);
    EngravedText(cr, caption, 80, 31, size, tracking, INK);
    cairo_destroy(cr);
    WritePng(s, out.path + "/" + file);
    cairo_surface_destroy(s);
}

void ClockGlyph(cairo_t *cr, double x, double y)
{
    SetRgb(cr, INK);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, x, y, 10, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.8);
    cairo_move_to(cr, x, y - 6.5);
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x + 4.5, y + 2.5);
    cairo_stroke(cr);
}

void SpeakerGlyph(cairo_t *cr, double x, double y)
{
    SetRgb(cr, INK);
    cairo_move_to(cr, x - 9, y - 4);
    cairo_line_to(cr, x - 5, y - 4);
    cairo_line_to(cr, x + 1, y - 9);
    cairo_line_to(cr, x + 1, y + 9);
    cairo_line_to(cr, x - 5, y + 4);
    cairo_line_to(cr, x - 9, y + 4);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.6);
    // The path is empty after the fill, so this arc is not joined to the speaker's body. It spans
    // 45 degrees up and down from the right.
    cairo_arc(cr, x + 2, y, 5, -M_PI / 4, M_PI / 4);
    cairo_stroke(cr);
    cairo_arc(cr, x + 2, y, 9, -M_PI / 4, M_PI / 4);
    cairo_stroke(cr);
}

void MakeSettingItem(const PictureFolder &out, const char *file, const char *caption, bool clock)
{
    cairo_surface_t *s = NewSurface(234, 66, out.scale);
    cairo_t *cr = cairo_create(s);
    BrassPlate(cr, 3, 6, 228, 52);
    if (clock)
        ClockGlyph(cr, 38, 32);
    else
        SpeakerGlyph(cr, 38, 32);
    // The size is fixed here, without the fitting done in MakePlate, so a longer caption has to be
    // checked against the glyph and the right screw.
    EngravedText(cr, caption, 132, 32, 17, 1.5, INK);
    cairo_destroy(cr);
    WritePng(s, out.path + "/" + file);
    cairo_surface_destroy(s);
}

// Drawn at a width between the three it is stretched to (83, 176 and 254),
// so that the side lines keep a reasonable weight at every one of them.
void MakeFrame(const PictureFolder &out)
{
    cairo_surface_t *s = NewSurface(168, 86, out.scale);
    cairo_t *cr = cairo_create(s);
    RoundedRect(cr, 4, 4, 160, 78, 8);
    SetRgb(cr, AMBER, 0.35);
    cairo_set_line_width(cr, 6);
    cairo_stroke_preserve(cr);
    // Blurs all that is on the surface so far, so it must come after the wide glow and before the
    // sharp lines. The path kept by cairo_stroke_preserve serves the next stroke.
    BlurSurface(s, 2);
    SetRgb(cr, {0.86, 0.42, 0.06});
    cairo_set_line_width(cr, 2.6);
    cairo_stroke(cr);
    RoundedRect(cr, 4, 4, 160, 78, 8);
    cairo_set_source_rgba(cr, 1, 0.85, 0.45, 0.9);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_destroy(cr);
    WritePng(s, out.path + "/FRAME.png");
    cairo_surface_destroy(s);
}

// ---- the armed-state bell -------------------------------------------------

void BellPath(cairo_t *cr, double cx)
{
    // Runs from the left lip over the top at y = 22 to the right lip and back along the bottom,
    // mirrored about cx. The bottom curve has its ends at 96 and its control points at 104, so it
    // hangs down to 102. The shadow and the bell both use this path.
    cairo_move_to(cr, cx - 44, 96);
    cairo_curve_to(cr, cx - 36, 90, cx - 34, 70, cx - 32, 52);
    cairo_curve_to(cr, cx - 30, 30, cx - 18, 22, cx, 22);
    cairo_curve_to(cr, cx + 18, 22, cx + 30, 30, cx + 32, 52);
    cairo_curve_to(cr, cx + 34, 70, cx + 36, 90, cx + 44, 96);
    cairo_curve_to(cr, cx + 46, 104, cx - 46, 104, cx - 44, 96);
    cairo_close_path(cr);
}

void Bell(cairo_t *cr, double cx, double dim)
{
    Rgb grey = {0.55, 0.53, 0.50};
    // The clapper is painted before the body, which covers its top.
    cairo_arc(cr, cx, 108, 7, 0, 2 * M_PI);
    FillBrass(cr, cx - 7, 101, cx + 7, 115, dim);
    cairo_new_path(cr);

    cairo_arc(cr, cx, 17, 6, 0, 2 * M_PI);
    // The inner circle runs the other way round, so under the winding rule the two cancel and the
    // loop gets a hole.
    cairo_arc_negative(cr, cx, 17, 3, 2 * M_PI, 0);
    FillBrass(cr, cx - 6, 11, cx + 6, 23, dim);
    cairo_new_path(cr);

    BellPath(cr, cx);
    // Light and dark bands across the width make the body look round; the brightest lies about 20
    // units left of the middle.
    cairo_pattern_t *p = cairo_pattern_create_linear(cx - 46, 0, cx + 46, 0);
    Rgb dark = Mix(BRASS_DARK, grey, dim), mid = Mix(BRASS, grey, dim);
    Rgb light = Mix(BRASS_LIGHT, grey, dim);
    cairo_pattern_add_color_stop_rgb(p, 0.00, dark.r, dark.g, dark.b);
    cairo_pattern_add_color_stop_rgb(p, 0.28, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(p, 0.45, mid.r, mid.g, mid.b);
    cairo_pattern_add_color_stop_rgb(p, 0.80, dark.r, dark.g, dark.b);
    cairo_pattern_add_color_stop_rgb(p, 1.00, mid.r, mid.g, mid.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    SetRgb(cr, Mix(BRASS_DARK, grey, dim));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    cairo_move_to(cr, cx - 42, 94);
    cairo_curve_to(cr, cx - 20, 99, cx + 20, 99, cx + 42, 94);
    // The shine fades with the bell: an opacity of 0.5 at dim 0 and 0.2 at dim 0.6.
    cairo_set_source_rgba(cr, 1, 0.95, 0.8, 0.5 * (1 - dim));
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void RingingMarks(cairo_t *cr, double cx)
{
    SetRgb(cr, {0.85, 0.45, 0.08});
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int side = -1; side <= 1; side += 2) {
        for (int i = 0; i < 2; i++) {
            double r = 54 + i * 10;
            // Pi points left and 0 right, so each side gets two arcs of 0.35 radians either way.
            // The radii of 54 and 64 clear the bell's half width of 44.
            double mid = side < 0 ? M_PI : 0;
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx, 62, r, mid - 0.35, mid + 0.35);
            cairo_set_line_width(cr, 3 - i);
            cairo_stroke(cr);
        }
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void WarmGlow(cairo_t *cr, double cx, double cy, double r)
{
    cairo_pattern_t *glow = cairo_pattern_create_radial(cx, cy, 10, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(glow, 0, AMBER.r, AMBER.g, AMBER.b, 0.55);
    // Fully transparent at the rim, so the disc shows no edge.
    cairo_pattern_add_color_stop_rgba(glow, 1, AMBER.r, AMBER.g, AMBER.b, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

// A small plate under the bell: a lit red lamp and ON, or a dark lamp and OFF.
void StatePlate(cairo_t *cr, bool on)
{
    BrassPlate(cr, 40, 122, 90, 32);
    // Both branches below fill this one circle.
    cairo_arc(cr, 62, 138, 4, 0, 2 * M_PI);
    if (on) {
        cairo_pattern_t *lamp = cairo_pattern_create_radial(61, 137, 0.5, 62, 138, 4);
        cairo_pattern_add_color_stop_rgb(lamp, 0, 1, 0.8, 0.6);
        cairo_pattern_add_color_stop_rgb(lamp, 1, LAMP_RED.r, LAMP_RED.g, LAMP_RED.b);
        cairo_set_source(cr, lamp);
        cairo_fill(cr);
        cairo_pattern_destroy(lamp);
        EngravedText(cr, "ON", 92, 138, 16, 2, LAMP_RED);
    } else {
        SetRgb(cr, {0.35, 0.28, 0.22});
        cairo_fill(cr);
        EngravedText(cr, "OFF", 92, 138, 16, 2, INK_SOFT);
    }
}

// Armed: a lit bell swinging and ringing. Not armed: a still, dimmed bell.
void MakeAlarmState(const PictureFolder &out, bool on)
{
    cairo_surface_t *s = NewSurface(170, 160, out.scale);
    cairo_t *cr = cairo_create(s);
    const double cx = 85;
    if (on) {
        // Drawn before the bell so that it stays behind, and before the rotation so that it stays
        // upright.
        WarmGlow(cr, cx, 64, 80);
        RingingMarks(cr, cx);
    }
    cairo_save(cr);
    // Moving the hanging point (85, 14) to the origin, turning and moving back swings the bell
    // about that point. At -0.16 radians the middle of the lip goes from (85, 96) to about (98,
    // 95). The plate is drawn after the restore and stays level.
    cairo_translate(cr, cx, 14);
    cairo_rotate(cr, on ? -0.16 : 0);
    cairo_translate(cr, -cx, -14);
    BellPath(cr, cx);
    SoftShadow(cr, 1.5, 3, 3, on ? 0.5 : 0.35);
    Bell(cr, cx, on ? 0 : 0.6);
    cairo_restore(cr);
    StatePlate(cr, on);
    cairo_destroy(cr);
    WritePng(s, out.path + (on ? "/ALARM_ON.png" : "/ALARM_OFF.png"));
    cairo_surface_destroy(s);
}

// ---- window icon ----------------------------------------------------------

// The twin bells and the legs of the icon's clock, on a 256 grid.
void IconBellsAndLegs(cairo_t *cr, double cx, double cy)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int side = -1; side <= 1; side += 2) {
        // The leg starts about 86 units from the centre, inside the case radius of 92, so the ring
        // drawn afterwards hides its inner end.
        cairo_move_to(cr, cx + side * 50, cy + 70);
        cairo_line_to(cr, cx + side * 68, cy + 98);
        SetRgb(cr, BRASS_DARK);
        cairo_set_line_width(cr, 16);
        cairo_stroke(cr);
        cairo_save(cr);
        cairo_translate(cr, cx + side * 62, cy - 76);
        cairo_rotate(cr, side * 0.6);
        // From pi to 2 pi is the upper half of the circle, as y grows downwards; closing the path
        // gives the bell its flat base.
        cairo_arc(cr, 0, 8, 36, M_PI, 2 * M_PI);
        cairo_close_path(cr);
        FillBrass(cr, -36, -30, 36, 10, 0);
        SetRgb(cr, BRASS_DARK);
        cairo_set_line_width(cr, 5);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// A small twin-bell alarm clock on a 256 grid. Small icons keep only the
// quarter marks, which still read at 32 px.
void DrawIcon(cairo_t *cr, bool small)
{
    const double cx = 128, cy = 140, r = 92;
    IconBellsAndLegs(cr, cx, cy);
    BrassRing(cr, cx, cy, r, r - 16, 0);
    cairo_arc(cr, cx, cy, r - 14, 0, 2 * M_PI);
    SetRgb(cr, IVORY);
    cairo_fill(cr);
    SetRgb(cr, INK);
    // Steps of 3 leave the marks at 0, 3, 6 and 9; these are also the wide ones in the full set.
    for (int h = 0; h < 12; h += small ? 3 : 1)
        Tick(cr, cx, cy, h * M_PI / 6, r - 32, r - 20, h % 3 == 0 ? 10 : 5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetRgb(cr, INK);
    // The hands stand at about nine minutes past ten: minus 60 degrees for the hour and 54.5 for
    // the minute.
    Tick(cr, cx, cy, -M_PI / 3, 0, 38, 12);
    SetRgb(cr, LAMP_RED);
    Tick(cr, cx, cy, M_PI / 3.3, 0, 58, 8);
    cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
    SetRgb(cr, BRASS_DARK);
    cairo_fill(cr);
}

void MakeIcon(const std::string &dir, int size)
{
    cairo_surface_t *s = NewSurface(size, size);
    cairo_t *cr = cairo_create(s);
    cairo_scale(cr, size / 256.0, size / 256.0);
    // With the sizes in MakePictures, 48 and 32 get the simple dial, and 64 and up all twelve
    // marks.
    DrawIcon(cr, size <= 48);
    cairo_destroy(cr);
    WritePng(s, dir + "/icon/icon-" + std::to_string(size) + ".png");
    cairo_surface_destroy(s);
}

// The same drawing as paths, for desktops that scale icons themselves.
void MakeScalableIcon(const std::string &dir)
{
    std::string path = dir + "/icon/icon.svg";
    cairo_surface_t *s = cairo_svg_surface_create(path.c_str(), 256, 256);
    cairo_svg_surface_set_document_unit(s, CAIRO_SVG_UNIT_PX);
    cairo_t *cr = cairo_create(s);
    DrawIcon(cr, false);
    cairo_destroy(cr);
    // Finishing the surface is what completes the file, so the status is read after it; before
    // that a failed write could go unseen.
    cairo_surface_finish(s);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "make_assets: cannot write %s\n", path.c_str());
        exit(1);
    }
    cairo_surface_destroy(s);
}

std::string ReadBytes(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        exit(1);
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    fclose(f);
    return bytes;
}

// Appends the lowest byte first: 32 in two bytes becomes 0x20, 0x00. At most four bytes, the width
// of the value.
void PutLe(std::string *out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

// The Windows icon group: the same PNG files, which an .ico may hold as
// they are, behind a directory of their sizes and places.
void MakeIconFile(const std::string &dir, const int *sizes, int count)
{
    std::string header, images;
    PutLe(&header, 0, 2);
    PutLe(&header, 1, 2); // an icon, not a cursor
    PutLe(&header, count, 2);
    // The images follow a header of 6 bytes and an entry of 16 for each: with five sizes the first
    // one starts at byte 86. Each entry then moves the offset on by its image's length, so images
    // must be appended in the order of the entries.
    uint32_t offset = 6 + 16 * count;
    for (int i = 0; i < count; i++) {
        // Reads back what MakeIcon wrote, so every size listed must have been made before.
        std::string png = ReadBytes(dir + "/icon/icon-" + std::to_string(sizes[i]) + ".png");
        PutLe(&header, sizes[i] % 256, 1); // 0 stands for 256
        PutLe(&header, sizes[i] % 256, 1);
        PutLe(&header, 0, 2);  // no palette
        PutLe(&header, 1, 2);  // planes
        PutLe(&header, 32, 2); // bits per pixel
        PutLe(&header, static_cast<uint32_t>(png.size()), 4);
        PutLe(&header, offset, 4);
        offset += static_cast<uint32_t>(png.size());
        images += png;
    }
    FILE *f = fopen((dir + "/icon/varnello.ico").c_str(), "wb");
    // fclose is part of the test because buffered bytes may reach the disk only then, and a full
    // disk would show up there.
    if (!f || fwrite(header.data(), 1, header.size(), f) != header.size() ||
        fwrite(images.data(), 1, images.size(), f) != images.size() || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s/icon/varnello.ico\n", dir.c_str());
        exit(1);
    }
}

void MakeBackground(const PictureFolder &out)
{
    // JPEG has no transparency, so this surface has no alpha. The device scale lets the drawing
    // below keep to units of the 640 x 480 window.
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640 * out.scale, 480 * out.scale);
    cairo_surface_set_device_scale(s, out.scale, out.scale);
    // Writes raw pixels, which the device scale does not affect, so it needs the scale itself. It
    // overwrites the whole surface and therefore comes first.
    PaintWood(s, out.scale);
    cairo_t *cr = cairo_create(s);
    PictureShadows(cr);
    SettingsPanel(cr);
    cairo_destroy(cr);
    WriteJpeg(s, out.path + "/wood1.jpg");
    cairo_surface_destroy(s);
}

void MakeFolder(const PictureFolder &out)
{
    MakeBackground(out);
    MakeDial(out);
    MakeStopWatch(out);
    MakePlate(out, "PLATE_NOW.png", "NOW", 17, 3);
    MakePlate(out, "PLATE_ALARM.png", "ALARM", 17, 3);
    MakePlate(out, "PLATE_TIME_REMAINING.png", "TIME REMAINING", 17, 0.8);
    MakeSettingItem(out, "ALARM_TIME_SETTING.png", "ALARM TIME", true);
    MakeSettingItem(out, "ALARM_SOUND_SETTING.png", "ALARM SOUND", false);
    MakeFrame(out);
    MakeAlarmState(out, true);
    MakeAlarmState(out, false);
}

} // namespace

void MakePictures(const std::string &dir)
{
    InitLettering();
    MakeFolder({dir + "/IMAGE", 1});
    // The .ico lists its images in this order, and the count passed to MakeIconFile has to match
    // the length of the list.
    const int icon_sizes[] = {256, 128, 64, 48, 32};
    for (int size : icon_sizes)
        MakeIcon(dir, size);
    MakeScalableIcon(dir);
    MakeIconFile(dir, icon_sizes, 5);
    // After the icon: cairo numbers the surfaces it writes into the SVG file
    // by every surface made before.
    MakeFolder({dir + "/IMAGE_2X", 2});
}
