// Shows the finished drawing in the window: the only drawing code that
// knows SDL.
#include <SDL.h>

#include "platform/internal.h"

// The window's surface, when the frame may be drawn straight into it: 32
// bits of XRGB, as cairo keeps them. SDL makes the surface anew when the
// window's size changes, maybe over the old one's memory; the new one does
// not carry the mark yet (in its userdata, which SDL leaves to programs).
static FramePixels WindowPixels(SDL_Window *window)
{
    static char mark;
    FramePixels lent = {};
    SDL_Surface *surface = window && !SysShowsFrames() ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface || surface->pitch % 4 != 0 ||
        (surface->format->format != SDL_PIXELFORMAT_RGB888 && surface->format->format != SDL_PIXELFORMAT_ARGB8888))
        return lent;
    lent.pixels = static_cast<unsigned char *>(surface->pixels);
    lent.width = surface->w;
    lent.height = surface->h;
    lent.stride = surface->pitch;
    lent.fresh = surface->userdata != &mark;
    surface->userdata = &mark;
    return lent;
}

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
    FramePixels lent = WindowPixels(window);
    int width, height, stride, unshown;
    const unsigned char *pixels = FinishedFrame(&lent, &width, &height, &stride, &unshown);
    if (!pixels || (!unshown && !force))
        return 0;
    int shown;
    if (pixels == lent.pixels)
        shown = SDL_UpdateWindowSurface(window) == 0;
    else if ((shown = SysShowFrame(pixels, width, height, stride)) < 0)
        shown = ShowOnSurface(window, pixels, width, height, stride);
    if (shown)
        MarkFrameShown();
    return shown;
}

uint32_t VidReadPixel(SDL_Window *window, int x, int y)
{
    FramePixels lent = WindowPixels(window);
    int width, height, stride, unshown;
    const unsigned char *pixels = FinishedFrame(&lent, &width, &height, &stride, &unshown);
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return reinterpret_cast<const uint32_t *>(pixels + static_cast<size_t>(y) * stride)[x];
}
