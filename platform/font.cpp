// The one face all text is drawn in, fixed pitch at weight 600 with one-bit
// glyphs, and a scaled font for each size asked for.
#include <math.h>

#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/internal.h"

struct SizedFont {
    int size;
    cairo_scaled_font_t *font;
    double ascent;
};

static const int MAX_GLYPHS = 2048;

static struct {
    FT_Library library; // kept for the life of the process: cairo may release faces late
    cairo_font_face_t *face;
    unsigned glyph_index[128];
    std::vector<SizedFont> sizes;
} font;

static void DoneFace(void *face)
{
    FT_Done_Face(static_cast<FT_Face>(face));
}

void FontInit(void)
{
    FT_Face face;
    if ((!font.library && FT_Init_FreeType(&font.library) != 0) || SysOpenFontFace(font.library, &face) != 0)
        return;
    for (unsigned c = 0; c < 128; c++)
        font.glyph_index[c] = FT_Get_Char_Index(face, c);
    font.face = cairo_ft_font_face_create_for_ft_face(face, 0);
    static cairo_user_data_key_t FACE_KEY;
    cairo_font_face_set_user_data(font.face, &FACE_KEY, face, DoneFace);
    // Weight 600: the face has no bold of its own.
    cairo_ft_font_face_set_synthesize(font.face, CAIRO_FT_SYNTHESIZE_BOLD);
}

void FontEnd(void)
{
    for (SizedFont &f : font.sizes)
        cairo_scaled_font_destroy(f.font);
    font.sizes.clear();
    if (font.face)
        cairo_font_face_destroy(font.face);
    font.face = nullptr;
}

static const SizedFont *FontForSize(int size)
{
    for (const SizedFont &f : font.sizes)
        if (f.size == size)
            return &f;
    cairo_matrix_t matrix, ctm;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_scaled_font_t *scaled = cairo_scaled_font_create(font.face, &matrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled, &extents);
    font.sizes.push_back(SizedFont{size, scaled, round(extents.ascent)});
    return &font.sizes.back();
}

// Each character gets a cell of exactly half the size: the face's own
// advance rounds to whole pixels and synthetic bold widens it.
void PaintText(cairo_t *cr, int x, int y, int size, const char *text, int length)
{
    if (!font.face)
        return;
    const SizedFont *sized = FontForSize(size);
    static cairo_glyph_t glyphs[MAX_GLYPHS];
    int count = 0;
    for (int i = 0; i < length && count < MAX_GLYPHS; i++) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch >= 128 || font.glyph_index[ch] == 0)
            continue;
        glyphs[count].index = font.glyph_index[ch];
        glyphs[count].x = x + i * size / 2.0;
        glyphs[count].y = y + sized->ascent;
        count++;
    }
    cairo_set_scaled_font(cr, sized->font);
    cairo_show_glyphs(cr, glyphs, count);
}
