// Loaded pictures, premultiplied for cairo, and each one scaled once to
// every size it is drawn at, so that a frame only copies pixels.
//
// On a surface of two or more pixels to the unit a picture is drawn from its
// twin at twice the size where there is one: the file of the same name in
// the folder beside its own whose name ends in _2X (IMAGE_2X for IMAGE).
// Otherwise the picture itself is scaled up. Only what is drawn is decoded:
// with a twin, the picture itself is only measured until a scale of 1
// needs it.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <cairo.h>

#include "platform/internal.h"
#include "platform/platform.h"

struct Scaled {
    int width;
    int height;
    cairo_surface_t *surface;
};

struct Image {
    cairo_surface_t *surface; // null while its twin serves
    cairo_surface_t *twin;    // null when there is none, or not yet looked for
    int twin_sought;
    int width, height; // the picture's own
    std::string path;
    std::vector<Scaled> scaled;
};

// A picture is drawn at only one or two sizes; a few cached sizes per image
// cover that and keep a caller that keeps changing sizes from hoarding memory.
static const size_t MAX_SCALED_PER_IMAGE = 4;
static const long MAX_SCALED_PIXELS = 2048L * 2048L;

static struct {
    int open; // from the drawing surface's start to its end
    int scale; // pixels of the surface to the unit
    std::vector<Image> list;
} images;

static cairo_surface_t *Source(const Image *image)
{
    return (images.scale >= 2 && image->twin) || !image->surface ? image->twin : image->surface;
}

static cairo_surface_t *ScaledImage(Image *image, int width, int height)
{
    cairo_surface_t *source = Source(image);
    int own_width = cairo_image_surface_get_width(source);
    int own_height = cairo_image_surface_get_height(source);
    if (width == own_width && height == own_height)
        return source;
    for (const Scaled &s : image->scaled)
        if (s.width == width && s.height == height)
            return s.surface;
    if (static_cast<long>(width) * height > MAX_SCALED_PIXELS)
        return nullptr;
    if (image->scaled.size() == MAX_SCALED_PER_IMAGE) {
        cairo_surface_destroy(image->scaled.front().surface);
        image->scaled.erase(image->scaled.begin());
    }
    cairo_surface_t *scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t *cr = cairo_create(scaled);
    cairo_scale(cr, static_cast<double>(width) / own_width, static_cast<double>(height) / own_height);
    cairo_set_source_surface(cr, source, 0, 0);
    // PAD keeps the edge pixels from fading into the transparent outside.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    image->scaled.push_back(Scaled{width, height, scaled});
    return scaled;
}

// Maps the whole image onto the rectangle; reversed corners mirror it.
void PaintImage(cairo_t *cr, int handle, int x1, int y1, int x2, int y2, int transparent)
{
    Image *image = &images.list[handle];
    int left = x1 < x2 ? x1 : x2;
    int top = y1 < y2 ? y1 : y2;
    int width = abs(x2 - x1);
    int height = abs(y2 - y1);
    cairo_rectangle(cr, left, top, width, height);
    cairo_clip(cr);
    if (!transparent) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_translate(cr, x1, y1);
    cairo_scale(cr, x2 < x1 ? -1 : 1, y2 < y1 ? -1 : 1);
    cairo_surface_t *scaled = ScaledImage(image, width, height);
    if (scaled) {
        cairo_set_source_surface(cr, scaled, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    } else {
        cairo_surface_t *source = Source(image);
        cairo_scale(cr, static_cast<double>(width) / cairo_image_surface_get_width(source),
                    static_cast<double>(height) / cairo_image_surface_get_height(source));
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    }
    cairo_paint(cr);
}

int ImageSize(int handle, int *width, int *height)
{
    if (handle < 0 || static_cast<size_t>(handle) >= images.list.size())
        return -1;
    *width = images.list[handle].width;
    *height = images.list[handle].height;
    return 0;
}

void ImagesInit(void)
{
    images.open = 1;
    images.scale = 1;
}

static void DropScaled(Image *image)
{
    for (Scaled &s : image->scaled)
        cairo_surface_destroy(s.surface);
    image->scaled.clear();
}

void ImagesEnd(void)
{
    for (Image &image : images.list) {
        cairo_surface_destroy(image.surface);
        if (image.twin)
            cairo_surface_destroy(image.twin);
        DropScaled(&image);
    }
    images.list.clear();
    images.open = 0;
}

// Only a regular file is read, so its size is known before reading it.
static int ReadWholeFile(const char *path, std::vector<unsigned char> *data)
{
    OpenFailure why;
    FILE *file = OpenRegular(path, "rb", &why);
    if (!file)
        return LoadFailed("%s", why.text);
    long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    bool fits = size >= 0 && size <= IMAGE_MAX_FILE_BYTES;
    if (fits)
        data->resize(static_cast<size_t>(size));
    bool read = fits && fseek(file, 0, SEEK_SET) == 0 && fread(data->data(), 1, data->size(), file) == data->size();
    fclose(file);
    if (size > IMAGE_MAX_FILE_BYTES)
        return LoadFailed("larger than %d MB", IMAGE_MAX_FILE_BYTES >> 20);
    return read ? 0 : LoadFailed("cannot be read");
}

// Premultiplies the decoded pixels for cairo where they stand, each read
// before it is written over; in a picture without alpha pure black is the
// transparent colour.
static void Premultiply(const RgbaImage &rgba)
{
    for (int y = 0; y < rgba.height; y++) {
        unsigned char *row = rgba.pixels + static_cast<size_t>(y) * rgba.stride;
        for (int x = 0; x < rgba.width; x++) {
            const unsigned char *in = row + x * 4;
            uint32_t a = in[3];
            if (!rgba.has_alpha && in[0] == 0 && in[1] == 0 && in[2] == 0)
                a = 0;
            uint32_t argb = a << 24 | (in[0] * a + 127) / 255 << 16 | (in[1] * a + 127) / 255 << 8 |
                            (in[2] * a + 127) / 255;
            reinterpret_cast<uint32_t *>(row)[x] = argb;
        }
    }
}

// Decoded straight into the cairo surface: a picture is never held twice,
// and the file's bytes are let go as soon as it is decoded.
static cairo_surface_t *DecodeSurface(std::vector<unsigned char> *data)
{
    RgbaImage rgba = {nullptr, 0, 0, 0, 0};
    if (ReadImageSize(data->data(), data->size(), &rgba.width, &rgba.height) != 0)
        return nullptr;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rgba.width, rgba.height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        LoadFailed("%s", cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return nullptr;
    }
    rgba.pixels = cairo_image_surface_get_data(s);
    rgba.stride = cairo_image_surface_get_stride(s);
    int decoded = DecodeImageInto(data->data(), data->size(), &rgba);
    *data = std::vector<unsigned char>();
    if (decoded != 0) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    Premultiply(rgba);
    cairo_surface_mark_dirty(s);
    return s;
}

static cairo_surface_t *LoadSurface(const char *path)
{
    std::vector<unsigned char> data;
    return ReadWholeFile(path, &data) == 0 ? DecodeSurface(&data) : nullptr;
}

// "" when the path names no folder.
static std::string TwinPath(const std::string &path)
{
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos || slash == 0)
        return "";
    return path.substr(0, slash) + "_2X" + path.substr(slash);
}

// A twin that is missing is no fault: the picture is scaled instead. One
// that is there but does not serve is named, as a picture that does not
// load is.
static void LoadTwin(Image *image)
{
    image->twin_sought = 1;
    std::string path = TwinPath(image->path);
    FILE *probe = path.empty() ? nullptr : OpenRegularFile(path.c_str(), "rb");
    if (!probe)
        return;
    fclose(probe);
    cairo_surface_t *twin = LoadSurface(path.c_str());
    if (!twin) {
        LogLine("cannot load %s: %s", path.c_str(), LoadError());
        return;
    }
    if (cairo_image_surface_get_width(twin) != 2 * image->width ||
        cairo_image_surface_get_height(twin) != 2 * image->height) {
        LogLine("cannot load %s: not twice the size of its picture", path.c_str());
        cairo_surface_destroy(twin);
        return;
    }
    image->twin = twin;
}

// A picture that its twin stood in for is read again from its file, which
// is named when it no longer loads (the twin, scaled down, then serves).
static void LoadOwnSurface(Image *image)
{
    image->surface = LoadSurface(image->path.c_str());
    if (!image->surface) {
        char shown[4096];
        NativePath(image->path.c_str(), shown, sizeof shown);
        LogLine("cannot load %s: %s", shown, LoadError());
    }
}

void ImagesSetScale(int scale)
{
    images.scale = scale;
    for (Image &image : images.list) {
        DropScaled(&image);
        if (scale >= 2 && !image.twin_sought)
            LoadTwin(&image);
        if (scale < 2 && !image.surface)
            LoadOwnSurface(&image);
    }
}

int LoadImageFile(const char *path, int)
{
    if (!images.open || !path)
        return LoadFailed("no drawing surface");
    std::vector<unsigned char> data;
    Image image = {nullptr, nullptr, 0, 0, 0, path, {}};
    if (ReadWholeFile(path, &data) != 0 || ReadImageSize(data.data(), data.size(), &image.width, &image.height) != 0)
        return -1;
    if (images.scale >= 2)
        LoadTwin(&image);
    if (!image.twin) {
        image.surface = DecodeSurface(&data);
        if (!image.surface)
            return -1;
    }
    images.list.push_back(image);
    return static_cast<int>(images.list.size()) - 1;
}
