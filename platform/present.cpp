// Copies the finished drawing into the window: the only drawing code that
// knows SDL.
#include <SDL.h>

#include "platform/internal.h"

// Every pixel the drawing leaves is opaque, so the window may take its ARGB
// bytes as XRGB: a plain copy into the window's own format.
static int ShowOnSurface(SDL_Window *window, const unsigned char *pixels, int width, int height, int stride)
{
    SDL_Surface *target = SDL_GetWindowSurface(window);
    SDL_Surface *frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char *>(pixels), width, height, 32,
                                                            stride, SDL_PIXELFORMAT_RGB888);
    int shown = target && frame;
    if (shown) {
        SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
        shown = SDL_BlitSurface(frame, nullptr, target, nullptr) == 0 && SDL_UpdateWindowSurface(window) == 0;
    }
    SDL_FreeSurface(frame);
    return shown;
}

// A frame that could not be shown stays unshown, so that the next tick
// tries again.
int VidPresent(SDL_Window *window, int force)
{
    int width, height, stride, unshown;
    const unsigned char *pixels = FinishedFrame(&width, &height, &stride, &unshown);
    if (!pixels || (!unshown && !force))
        return 0;
    int shown = SysShowFrame(pixels, width, height, stride);
    if (shown < 0)
        shown = ShowOnSurface(window, pixels, width, height, stride);
    if (shown)
        MarkFrameShown();
    return shown;
}
