// The screen as an indexed PNG, through libpng.
#include "tooling/screen_png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace updrift {

bool write_screen_png(const std::string& path, const Display& shown, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = "libpng could not write the picture";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto rgb = eight_bit_colours(shown.palette);
    png_color colours[256];
    for (std::size_t i = 0; i < rgb.size(); ++i) colours[i] = {rgb[i][0], rgb[i][1], rgb[i][2]};
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_height; ++y)
        png_write_row(png, shown.pixels.data() + y * screen_width);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const bool closed = std::fclose(file) == 0;
    if (!closed) error = std::strerror(errno);
    return closed;
}

}  // namespace updrift
