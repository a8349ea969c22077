// What the window, drawing and sound halves of the platform share.
#ifndef PLATFORM_INTERNAL_H
#define PLATFORM_INTERNAL_H

#include <stddef.h>

#include <SDL.h>

extern int screen_width;
extern int screen_height;

// Decoded picture: straight (not premultiplied) RGBA bytes, row after row.
struct RgbaImage {
    unsigned char *pixels; // malloc'd; the caller frees it
    int width;
    int height;
    int has_alpha; // the file carries an alpha channel or a transparent colour
};
// PNG or JPEG, told apart by their signature bytes. 0, or -1 when broken.
int DecodeImage(const unsigned char *data, size_t size, RgbaImage *out);

int VidInit(void);
void VidEnd(void);
// Brings the window up to date with the drawing list; `force` copies the
// picture even when it has not changed (the window was uncovered).
void VidPresent(SDL_Window *window, int force);

void SndInit(void);
void SndEnd(void);

#endif
