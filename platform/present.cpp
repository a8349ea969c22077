// Copies the finished drawing into the window: the only drawing code that
// knows SDL.
#include <SDL.h>

#include "platform/internal.h"

// Every pixel the drawing leaves is opaque, so the window may take its ARGB
// bytes as XRGB: a plain copy into the window's own format.
int VidPresent(SDL_Window *window, int force)
{
    int stride, unshown;
    const unsigned char *pixels = FinishedFrame(&stride, &unshown);
    if (!pixels || (!unshown && !force))
        return 0;
    SDL_Surface *target = SDL_GetWindowSurface(window);
    SDL_Surface *frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char *>(pixels), screen_width,
                                                            screen_height, 32, stride, SDL_PIXELFORMAT_RGB888);
    if (target && frame) {
        SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(frame, nullptr, target, nullptr);
        SDL_UpdateWindowSurface(window);
    }
    SDL_FreeSurface(frame);
    return 1;
}
