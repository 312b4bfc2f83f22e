// Reading a PNG into a picture of colour numbers, and writing that picture
// as an .efx file the game's loader accepts.
#include "tooling/efx_encode.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tooling/efx_writer.h"

namespace updrift::efx {

// ---- Reading a PNG ----

namespace {

// libpng requires that an error handler does not return, so this one jumps back to the setjmp in
// read_png_body. The message is stored in a statement of its own: its temporary strings are gone
// before the jump, which would skip their destructors.
void png_error_to_picture(png_structp png, png_const_charp message) {
    auto* picture = static_cast<PngPicture*>(png_get_error_ptr(png));
    picture->error = std::string("damaged or unreadable PNG: ") + message;
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

// The pointers lead into bytes, which must not be resized while libpng fills the rows.
std::vector<png_bytep> row_pointers(std::vector<std::uint8_t>& bytes, int rows,
                                    std::size_t row_bytes) {
    std::vector<png_bytep> pointers(static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
        pointers[std::size_t(y)] = bytes.data() + std::size_t(y) * row_bytes;
    return pointers;
}

// Every libpng call that may fail sits in here, below its setjmp; the
// results go into the picture, which outlives this frame.
void read_png_body(png_structp png, png_infop info, PngPicture& picture,
                   std::vector<png_bytep>& rows) {
    // The first pass gets 0 and reads on; after an error the jump lands here with 1 and
    // picture.error already set. rows belongs to the caller because a jump must not skip the
    // destructor of a vector in this frame.
    if (setjmp(png_jmpbuf(png))) return;
    png_read_info(png, info);
    picture.width = int(png_get_image_width(png, info));
    picture.height = int(png_get_image_height(png, info));
    // Checked before the pixel buffer is allocated, so a header claiming a huge size costs no
    // memory for it.
    if (picture.width > updrift::screen_width || picture.height > updrift::screen_height) {
        picture.error = std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                        " pixels is larger than the screen (320 x 200)";
        return;
    }
    const int colour_type = png_get_color_type(png, info);
    picture.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (picture.indexed) {
        // The table stays libpng's and goes with info, so its entries are copied.
        png_colorp table = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &table, &entries);
        for (int i = 0; i < entries; ++i)
            picture.colours.push_back({table[i].red, table[i].green, table[i].blue});
        picture.transparency_dropped = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        // Spreads indices of 1, 2 or 4 bits to a byte each: a row of 320 four-bit pixels grows
        // from 160 bytes to 320.
        png_set_packing(png);
    } else {
        // These calls bring grey and RGB of every depth to four bytes per pixel. A tRNS chunk
        // becomes real alpha, and a picture without alpha gets 255, which number_the_colours takes
        // as opaque.
        png_set_strip_16(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    // Must come before png_read_update_info, which settles the transformations and the row size
    // that follows from them.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    // Later code finds pixels by width alone, so a row must be exactly that long: at 320 pixels,
    // 320 bytes indexed or 1280 otherwise.
    const std::size_t expected = std::size_t(picture.width) * (picture.indexed ? 1 : 4);
    if (row_bytes != expected) {
        picture.error = "unexpected row layout";
        return;
    }
    std::vector<std::uint8_t>& bytes = picture.indexed ? picture.pixels : picture.rgba;
    bytes.assign(row_bytes * std::size_t(picture.height), 0);
    rows = row_pointers(bytes, picture.height, row_bytes);
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
}

// Colour numbers for a picture that has none: each opaque colour in the
// order it first appears.
bool number_the_colours(PngPicture& picture) {
    std::map<Rgb8, int> numbers;
    picture.pixels.assign(std::size_t(picture.width) * std::size_t(picture.height), 0);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint8_t* rgba = &picture.rgba[i * 4];
        // Pixel 645 of a picture 320 wide is reported as (5, 2).
        if (rgba[3] != 255) {
            picture.error = "pixel (" + std::to_string(int(i) % picture.width) + ", " +
                            std::to_string(int(i) / picture.width) +
                            ") is not opaque; the game's pictures have no transparency";
            return false;
        }
        const Rgb8 rgb = {rgba[0], rgba[1], rgba[2]};
        auto found = numbers.find(rgb);
        if (found == numbers.end()) {
            // Tested only for a new colour: 256 of them take the numbers 0 to 255, which fit a
            // byte, and the next is refused.
            if (numbers.size() == 256) {
                picture.error = "more than 256 different colours";
                return false;
            }
            // The size before the insertion is the new number and also the index push_back fills,
            // so map and table stay in step. Red, blue, red becomes 0, 1, 0.
            found = numbers.emplace(rgb, int(numbers.size())).first;
            picture.colours.push_back(rgb);
        }
        picture.pixels[i] = std::uint8_t(found->second);
    }
    return true;
}

// libpng reads the file's bytes from memory; a read past their end is an error.
struct MemoryReader {
    std::string_view bytes;
};

// png_error does not return, so the copy runs only when count bytes are left. Taking them off the
// front of the view moves the reading position.
void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->bytes.size()) png_error(png, "the file ends too soon");
    std::memcpy(out, reader->bytes.data(), count);
    reader->bytes.remove_prefix(count);
}

}  // namespace

// Expects a fresh picture: colours are appended to the table, and an error text left from before
// would count as a failure.
bool read_png(std::string_view bytes, PngPicture& picture) {
    constexpr std::size_t signature_bytes = 8;
    if (bytes.size() < signature_bytes ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, signature_bytes) != 0) {
        picture.error = "not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &picture, png_error_to_picture,
                                             png_warning_ignored);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        picture.error = "out of memory";
        return false;
    }
    MemoryReader reader{bytes.substr(signature_bytes)};
    png_set_read_fn(png, &reader, read_from_memory);
    // The reader starts after the signature, so libpng must be told those 8 bytes are done or it
    // would look for them again.
    png_set_sig_bytes(png, int(signature_bytes));
    std::vector<png_bytep> rows;
    read_png_body(png, info, picture, rows);
    // Reached after success, a refusal and a jump alike, so the structs are freed once for all
    // three; only picture.error tells them apart.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!picture.error.empty()) return false;
    if (picture.width < 1 || picture.height < 1) {
        picture.error = "the picture has no pixels";
        return false;
    }
    if (!picture.indexed) return number_the_colours(picture);
    if (picture.colours.empty()) {
        picture.error = "the palette is empty";
        return false;
    }
    // The size check above guarantees at least one pixel, without which there would be no maximum
    // to dereference. With a palette of 16 entries, 15 passes and 16 is refused.
    const std::uint8_t highest = *std::max_element(picture.pixels.begin(), picture.pixels.end());
    if (highest >= picture.colours.size()) {
        picture.error = "a pixel uses colour " + std::to_string(highest) + ", past the palette's " +
                        std::to_string(picture.colours.size()) + " entries";
        return false;
    }
    return true;
}

// ---- Writing an .efx picture ----

bool encode_efx(const PngPicture& picture, std::string& bytes, std::string& error) {
    // The spans passed on point into picture and copy nothing.
    return write_efx_bytes({picture.width, picture.height, picture.pixels, picture.colours}, {},
                           bytes, error);
}

}  // namespace updrift::efx
