// PNG and JPEG decoding into straight RGBA.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

#include "platform/internal.h"
#include "platform/platform.h"

// The clock's own pictures are at most 640 x 480. One of IMAGE_MAX_PIXELS
// takes at most some 55 MB besides its file while it loads (a progressive
// JPEG's coefficients, the RGBA copy, the cairo surface) and well under a
// second; the size a file declares is checked before the decoder takes any
// memory for it.
static bool WithinBudget(uint32_t width, uint32_t height)
{
    if (width > 0 && height > 0 && uint64_t{width} * height <= IMAGE_MAX_PIXELS)
        return true;
    LoadFailed("%u x %u pixels, more than %d", width, height, IMAGE_MAX_PIXELS);
    return false;
}

static int PngSize(const unsigned char *data, size_t size, int *width, int *height)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return LoadFailed("broken PNG: %s", image.message);
    png_image_free(&image);
    if (!WithinBudget(image.width, image.height))
        return -1;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return 0;
}

static int DecodePng(const unsigned char *data, size_t size, RgbaImage *into)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return LoadFailed("broken PNG: %s", image.message);
    into->has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&image, nullptr, into->pixels, into->stride, nullptr)) {
        LoadFailed("broken PNG: %s", image.message);
        png_image_free(&image);
        return -1;
    }
    return 0;
}

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

static void JpegFailed(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    LoadFailed("broken JPEG: %s", text);
}

static void JpegFail(j_common_ptr info)
{
    JpegFailed(info);
    longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

// A warning means damaged data (a cut file, say): counted, and the picture
// refused, rather than shown with a grey gap.
static void JpegWarning(j_common_ptr info, int level)
{
    if (level < 0 && info->err->num_warnings++ == 0)
        JpegFailed(info);
}

// Kept apart from the setjmp frame so that nothing here needs to be volatile.
static int ReadJpegRows(jpeg_decompress_struct *info, void *out)
{
    RgbaImage *into = static_cast<RgbaImage *>(out);
    jpeg_read_header(info, TRUE);
    // Starting a progressive file takes memory for all its coefficients.
    if (!WithinBudget(info->image_width, info->image_height))
        return -1;
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    int w = info->output_width;
    int h = info->output_height;
    if (info->output_components != 3)
        return LoadFailed("JPEG of %d colour components", info->output_components);
    if (w != into->width || h != into->height)
        return LoadFailed("JPEG of %d x %d pixels, not the %d x %d of its header", w, h, into->width, into->height);
    into->has_alpha = 0;
    while (info->output_scanline < info->output_height) {
        unsigned char *row = into->pixels + static_cast<size_t>(info->output_scanline) * into->stride;
        // Decode into the right-hand three quarters, then spread to RGBA from the left.
        unsigned char *rgb = row + static_cast<size_t>(w);
        jpeg_read_scanlines(info, &rgb, 1);
        for (int x = 0; x < w; x++) {
            row[x * 4 + 0] = rgb[x * 3 + 0];
            row[x * 4 + 1] = rgb[x * 3 + 1];
            row[x * 4 + 2] = rgb[x * 3 + 2];
            row[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(info);
    return info->err->num_warnings == 0 ? 0 : -1;
}

// Every libjpeg call of one read stands in one setjmp frame: `read` is
// handed the decompressor with its source set.
typedef int (*JpegRead)(jpeg_decompress_struct *info, void *out);
static int ReadJpeg(const unsigned char *data, size_t size, JpegRead read, void *out)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegFail;
    error.mgr.emit_message = JpegWarning;
    jpeg_create_decompress(&info);
    int result = -1;
    if (setjmp(error.jump) == 0) {
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        result = read(&info, out);
    }
    jpeg_destroy_decompress(&info);
    return result;
}

static int ReadJpegSize(jpeg_decompress_struct *info, void *out)
{
    jpeg_read_header(info, TRUE);
    if (info->err->num_warnings != 0 || !WithinBudget(info->image_width, info->image_height))
        return -1;
    int *size = static_cast<int *>(out);
    size[0] = static_cast<int>(info->image_width);
    size[1] = static_cast<int>(info->image_height);
    return 0;
}

static int JpegSize(const unsigned char *data, size_t size, int *width, int *height)
{
    int found[2];
    if (ReadJpeg(data, size, ReadJpegSize, found) != 0)
        return -1;
    *width = found[0];
    *height = found[1];
    return 0;
}

static int DecodeJpeg(const unsigned char *data, size_t size, RgbaImage *into)
{
    return ReadJpeg(data, size, ReadJpegRows, into);
}

enum Kind { PNG, JPEG, NEITHER };

static Kind KindOf(const unsigned char *data, size_t size)
{
    static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const unsigned char JPEG_SIGNATURE[3] = {0xFF, 0xD8, 0xFF};
    if (size >= sizeof PNG_SIGNATURE && memcmp(data, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0)
        return PNG;
    if (size >= sizeof JPEG_SIGNATURE && memcmp(data, JPEG_SIGNATURE, sizeof JPEG_SIGNATURE) == 0)
        return JPEG;
    return NEITHER;
}

int DecodeImageInto(const unsigned char *data, size_t size, RgbaImage *into)
{
    Kind kind = KindOf(data, size);
    if (kind == NEITHER)
        return LoadFailed("neither a PNG nor a JPEG picture");
    return kind == PNG ? DecodePng(data, size, into) : DecodeJpeg(data, size, into);
}

int DecodeImage(const unsigned char *data, size_t size, RgbaImage *out)
{
    out->pixels = nullptr;
    if (ReadImageSize(data, size, &out->width, &out->height) != 0)
        return -1;
    out->stride = out->width * 4;
    out->pixels = static_cast<unsigned char *>(malloc(static_cast<size_t>(out->stride) * out->height));
    if (!out->pixels)
        return LoadFailed("out of memory");
    if (DecodeImageInto(data, size, out) != 0) {
        free(out->pixels);
        out->pixels = nullptr;
        return -1;
    }
    return 0;
}

int ReadImageSize(const unsigned char *data, size_t size, int *width, int *height)
{
    Kind kind = KindOf(data, size);
    if (kind == NEITHER)
        return LoadFailed("neither a PNG nor a JPEG picture");
    return kind == PNG ? PngSize(data, size, width, height) : JpegSize(data, size, width, height);
}
