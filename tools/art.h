// Drawing helpers shared by the pictures of the asset generator.
#ifndef TOOLS_ART_H
#define TOOLS_ART_H

#include <cairo.h>

#include <string>

struct Rgb {
    double r, g, b;
};

// One palette for every picture: walnut, brass, ivory and a dark ink.
extern const Rgb INK;
extern const Rgb INK_SOFT;
extern const Rgb IVORY;
extern const Rgb IVORY_SHADE;
extern const Rgb BRASS_LIGHT;
extern const Rgb BRASS;
extern const Rgb BRASS_DARK;
extern const Rgb AMBER;
extern const Rgb LAMP_RED;

enum Lettering { LETTER_CAPTION, LETTER_NUMERAL };

void InitLettering(void);
void SetLettering(cairo_t *cr, Lettering style, double size);

void SetRgb(cairo_t *cr, Rgb c, double alpha = 1.0);
Rgb Mix(Rgb a, Rgb b, double t);
void RoundedRect(cairo_t *cr, double x, double y, double w, double h, double r);

// Width of a text drawn with `tracking` pixels between letters.
double TextWidth(cairo_t *cr, const char *text, double tracking);
// Draws the text with its ink box centred on (cx, cy).
void CentredText(cairo_t *cr, const char *text, double cx, double cy, double tracking);
// Text cut into metal: a light edge below, the dark letters on top.
void EngravedText(cairo_t *cr, const char *text, double cx, double cy, double size,
                  double tracking, Rgb ink);

// Fills the current path with polished brass lit from the top left.
void FillBrass(cairo_t *cr, double x0, double y0, double x1, double y1, double dim);
// Blurs an ARGB32 surface in place (three box passes, about a Gaussian);
// the radius counts the surface's own units, so it grows with its scale.
void BlurSurface(cairo_surface_t *surface, int radius);
// Paints a blurred silhouette of the current path as a soft shadow.
void SoftShadow(cairo_t *cr, double dx, double dy, int blur, double alpha);

// A transparent picture of w x h units, `scale` pixels to the unit: the
// same drawing calls give the same picture at any scale.
cairo_surface_t *NewSurface(int w, int h, int scale = 1);
int SurfaceScale(cairo_surface_t *surface);
void WritePng(cairo_surface_t *surface, const std::string &path);

#endif
