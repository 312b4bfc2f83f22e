// The screen as an indexed PNG, through libpng.
#include "tooling/screen_png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace updrift {

namespace {

// libpng's own writer says only "Write Error"; this one keeps why, so that
// a reader that went away can be told from a full disk.
struct PngOutput {
    std::FILE* file;
    int failure_errno = 0;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) == length) return;
    output->failure_errno = errno;
    png_error(png, "write failed");
}

void flush_bytes(png_structp png) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (std::fflush(output->file) == 0) return;
    output->failure_errno = errno;
    png_error(png, "write failed");
}

// False when libpng gave up; its jump lands here, so that no local of the
// caller is left in doubt after it.
bool write_picture(png_structp png, png_infop info, const Display& shown) {
    if (setjmp(png_jmpbuf(png))) return false;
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
    return true;
}

bool failed_with(int error_number, std::string& error) {
    error = std::strerror(error_number);
    errno = error_number;
    return false;
}

}  // namespace

bool write_screen_png(const std::string& path, const Display& shown, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return failed_with(errno, error);
    return write_screen_png(file, shown, error);
}

bool write_screen_png(std::FILE* file, const Display& shown, std::string& error) {
    PngOutput output{file};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png && info) png_set_write_fn(png, &output, write_bytes, flush_bytes);
    const bool written = png && info && write_picture(png, info, shown);
    png_destroy_write_struct(&png, &info);
    const bool closed = std::fclose(file) == 0;
    if (!written && output.failure_errno != 0) return failed_with(output.failure_errno, error);
    if (!written) {
        error = "libpng could not write the picture";
        errno = 0;
        return false;
    }
    return closed || failed_with(errno, error);
}

}  // namespace updrift
