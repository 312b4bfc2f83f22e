// Writing an .efx file through giflib, into memory: the callers decide where
// the bytes go, and a failure leaves no file behind.
#include "tooling/efx_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace updrift::efx {

namespace {

// The largest width or height a GIF's 16-bit fields hold.
constexpr int most_pixels_across = 65535;

std::string gif_error_text(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

// giflib is C, so nothing may be thrown through it: memory running out makes
// a short write, which giflib reports as a failed one.
int write_to_memory(GifFileType* gif, const GifByteType* data, int count) {
    try {
        static_cast<std::string*>(gif->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return count;
}

// A GIF colour table holds a power of two entries, 2 to 256.
int table_entries(std::size_t colours) {
    int entries = 2;
    while (static_cast<std::size_t>(entries) < colours) entries *= 2;
    return entries;
}

std::string size_text(const EfxPicture& picture) {
    return std::to_string(picture.width) + " x " + std::to_string(picture.height) + " pixels";
}

// Why the picture cannot be written, or nothing when it can.
std::string picture_fault(const EfxPicture& picture) {
    if (picture.width < 1 || picture.height < 1 || picture.width > most_pixels_across ||
        picture.height > most_pixels_across)
        return "a picture of " + size_text(picture) + " cannot be written";
    if (picture.pixels.size() !=
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height))
        return std::to_string(picture.pixels.size()) + " colour numbers do not fill " +
               size_text(picture);
    if (picture.colours.empty() || picture.colours.size() > 256)
        return "a colour table of " + std::to_string(picture.colours.size()) +
               " entries cannot be written; it holds 1 to 256";
    const std::uint8_t highest = *std::max_element(picture.pixels.begin(), picture.pixels.end());
    if (highest >= picture.colours.size())
        return "a pixel uses colour " + std::to_string(highest) + ", past the table's " +
               std::to_string(picture.colours.size()) + " entries";
    return "";
}

// The image's rows in the order the file holds them: top to bottom, or in
// the four passes of GIF's interlacing.
std::vector<int> file_row_order(int height, bool interlaced) {
    static constexpr std::array<int, 4> pass_start = {0, 4, 2, 1};
    static constexpr std::array<int, 4> pass_step = {8, 8, 4, 2};
    std::vector<int> rows;
    const std::size_t passes = interlaced ? pass_start.size() : 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        const int first = interlaced ? pass_start[pass] : 0;
        const int step = interlaced ? pass_step[pass] : 1;
        for (int y = first; y < height; y += step) rows.push_back(y);
    }
    return rows;
}

// giflib masks each row it is given in place, so it gets a copy of the
// caller's row.
bool put_rows(GifFileType* gif, const EfxPicture& picture, bool interlaced) {
    const auto width = static_cast<std::size_t>(picture.width);
    std::vector<GifPixelType> row(width);
    for (const int y : file_row_order(picture.height, interlaced)) {
        const auto first = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
        std::copy(first, first + static_cast<std::ptrdiff_t>(width), row.begin());
        if (EGifPutLine(gif, row.data(), picture.width) != GIF_OK) return false;
    }
    return true;
}

// Everything the file holds, in file order, up to the trailer that closing
// the file writes.
bool put_picture(GifFileType* gif, const EfxPicture& picture, const EfxOptions& options,
                 const ColorMapObject* map) {
    EGifSetGifVersion(gif, options.gif89);
    bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK;
    if (ok && !options.comment.empty()) ok = EGifPutComment(gif, options.comment.c_str()) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, options.interlaced,
                                nullptr) == GIF_OK;
    return ok && put_rows(gif, picture, options.interlaced);
}

}  // namespace

bool write_efx_bytes(const EfxPicture& picture, const EfxOptions& options, std::string& bytes,
                     std::string& error) {
    bytes.clear();
    error = picture_fault(picture);
    if (!error.empty()) return false;
    int gif_error = 0;
    GifFileType* gif = EGifOpen(&bytes, write_to_memory, &gif_error);
    if (!gif) {
        error = gif_error_text(gif_error);
        return false;
    }
    std::vector<GifColorType> table(static_cast<std::size_t>(table_entries(picture.colours.size())),
                                    GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < picture.colours.size(); ++i)
        table[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(table.size()), table.data());
    bool ok = map != nullptr && put_picture(gif, picture, options, map);
    if (!ok) error = map ? gif_error_text(gif->Error) : "out of memory";
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &gif_error) != GIF_OK && ok) {
        error = gif_error_text(gif_error);
        ok = false;
    }
    if (!ok) bytes.clear();
    return ok;
}

}  // namespace updrift::efx
