/*
 * Encodes an RGB picture to disk through libpng, pulling each row from the caller's callback as it
 * is written, so no whole image is held here. Failures go through one helper that fills the
 * optional message and returns false, and the file handle closes itself on return. A write that
 * fails midway can leave a partial file behind.
 */
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace sim {

bool write_rgb_png(const std::string &path, int width, int height,
                   const std::function<const uint8_t *(int y)> &row, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return fail("cannot open " + path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fail("libpng could not start");
    }
    // libpng reports errors by jumping back here, so this must be set before the first call that
    // writes. Both structs exist by then and are freed on this path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("libpng failed writing " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) {
        png_write_row(png, const_cast<png_bytep>(row(y)));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A full disk shows only when the buffered rest reaches the file.
    if (std::fflush(file.get()) != 0) {
        return fail("cannot write " + path);
    }
    return true;
}

} // namespace sim
