// updrift-efx: the picture tool. Shows .efx pictures through the game's own
// loader, makes .efx pictures from PNGs, and says whether the game accepts a
// file.
#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "picture/picture.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/screen_png.h"

namespace {

namespace cli = updrift::cli;

const cli::Program program = {
    "updrift-efx",
    "decode FILE OUT.png   show FILE as the game does, save the screen\n"
    "       updrift-efx encode IN.png OUT.efx make a picture the game accepts\n"
    "       updrift-efx check FILE            say whether the game accepts FILE",
    "FILE is opened by exactly the name given. encode takes a PNG of at most\n"
    "320 x 200 pixels with at most 256 colours: an indexed PNG keeps its colour\n"
    "numbers; grey and RGB(A) PNGs, all opaque, get colour numbers in the order\n"
    "the colours first appear. The game uses colour 15 for text, 255 for danger\n"
    "and 0 and 1 as empty space.\n",
    3};

// ---- Running the game's loader ----

struct LoadResult {
    bool accepted = false;
    std::string verdict;  // "refused: ..." or "stopped: ..." when not accepted
};

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// What the game showed before it ended: a stop names its error, a refusal
// prints its message.
std::string verdict_from_trace() {
    std::string printed;
    for (const std::string& line : updrift::headless::trace_lines()) {
        const std::vector<std::string> fields = split_tabs(line);
        if (fields.size() >= 3 && fields[1] == "stop") return "stopped: " + fields[2];
        if (fields.size() >= 5 && fields[1] == "print" && printed.empty()) printed = fields[4];
    }
    if (printed.empty()) return "ended without a message";
    return "refused: " + printed;
}

// The loader adds ".efx" to a name without a "."; a "." path component in
// front of the file keeps the name the user gave.
std::string loader_name(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (name.find('.') != std::string::npos) return name;
    return (path.parent_path() / "." / path.filename()).string();
}

LoadResult run_loader(const std::filesystem::path& path) {
    updrift::headless::start({});
    try {
        updrift::load_image(loader_name(path));
    } catch (const updrift::ProgramExit&) {
        return {false, verdict_from_trace()};
    }
    return {true, ""};
}

// The loader makes a missing file, so a missing file never reaches it.
bool require_file(const std::string& name) {
    std::error_code error;
    if (std::filesystem::is_regular_file(name, error)) return true;
    std::cerr << "updrift-efx: " << name << ": "
              << (std::filesystem::exists(name, error) ? "not a regular file" : "no such file")
              << "\n";
    return false;
}

int decode_command(const std::string& name, const std::string& png_name) {
    if (!require_file(name)) return 1;
    const LoadResult result = run_loader(name);
    if (!result.accepted) {
        std::cerr << "updrift-efx: " << name << ": " << result.verdict << "\n";
        return 1;
    }
    std::string error;
    if (!updrift::write_screen_png(png_name, updrift::display, error)) {
        std::cerr << "updrift-efx: cannot write " << png_name << ": " << error << "\n";
        return 1;
    }
    return 0;
}

int check_command(const std::string& name) {
    if (!require_file(name)) return 1;
    const LoadResult result = run_loader(name);
    std::cout << name << ": " << (result.accepted ? "accepted" : result.verdict) << "\n";
    return result.accepted ? 0 : 1;
}

// ---- Reading a PNG ----

using Rgb8 = std::array<std::uint8_t, 3>;

struct PngPicture {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> pixels;  // one byte per pixel, row by row
    std::vector<std::uint8_t> rgba;    // four bytes per pixel when not indexed
    std::vector<Rgb8> colours;         // the colour table
    std::string error;
    bool transparency_dropped = false;
};

void png_error_to_picture(png_structp png, png_const_charp message) {
    auto* picture = static_cast<PngPicture*>(png_get_error_ptr(png));
    picture->error = std::string("damaged or unreadable PNG: ") + message;
    png_longjmp(png, 1);
}

void png_warning_ignored(png_structp, png_const_charp) {}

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
    if (setjmp(png_jmpbuf(png))) return;
    png_read_info(png, info);
    picture.width = int(png_get_image_width(png, info));
    picture.height = int(png_get_image_height(png, info));
    if (picture.width > updrift::screen_width || picture.height > updrift::screen_height) {
        picture.error = std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                        " pixels is larger than the screen (320 x 200)";
        return;
    }
    const int colour_type = png_get_color_type(png, info);
    picture.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
    if (picture.indexed) {
        png_colorp table = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &table, &entries);
        for (int i = 0; i < entries; ++i)
            picture.colours.push_back({table[i].red, table[i].green, table[i].blue});
        picture.transparency_dropped = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        png_set_packing(png);
    } else {
        png_set_strip_16(png);
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    const std::size_t expected = std::size_t(picture.width) * (picture.indexed ? 1 : 4);
    if (row_bytes != expected) {
        picture.error = "unexpected row layout";
        return;
    }
    std::vector<std::uint8_t>& bytes = picture.indexed ? picture.pixels : picture.rgba;
    bytes.assign(row_bytes * std::size_t(picture.height), 0);
    rows = row_pointers(bytes, picture.height, row_bytes);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
}

// Colour numbers for a picture that has none: each opaque colour in the
// order it first appears.
bool number_the_colours(PngPicture& picture) {
    std::map<Rgb8, int> numbers;
    picture.pixels.assign(std::size_t(picture.width) * std::size_t(picture.height), 0);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint8_t* rgba = &picture.rgba[i * 4];
        if (rgba[3] != 255) {
            picture.error = "pixel (" + std::to_string(int(i) % picture.width) + ", " +
                            std::to_string(int(i) / picture.width) +
                            ") is not opaque; the game's pictures have no transparency";
            return false;
        }
        const Rgb8 rgb = {rgba[0], rgba[1], rgba[2]};
        auto found = numbers.find(rgb);
        if (found == numbers.end()) {
            if (numbers.size() == 256) {
                picture.error = "more than 256 different colours";
                return false;
            }
            found = numbers.emplace(rgb, int(numbers.size())).first;
            picture.colours.push_back(rgb);
        }
        picture.pixels[i] = std::uint8_t(found->second);
    }
    return true;
}

bool read_png(const std::string& name, PngPicture& picture) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
        picture.error = std::strerror(errno);
        return false;
    }
    std::array<png_byte, 8> signature{};
    if (std::fread(signature.data(), 1, signature.size(), file) != signature.size() ||
        png_sig_cmp(signature.data(), 0, signature.size()) != 0) {
        std::fclose(file);
        picture.error = "not a PNG file";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &picture, png_error_to_picture,
                                             png_warning_ignored);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        picture.error = "out of memory";
        return false;
    }
    png_init_io(png, file);
    png_set_sig_bytes(png, int(signature.size()));
    std::vector<png_bytep> rows;
    read_png_body(png, info, picture, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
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
    const std::uint8_t highest = *std::max_element(picture.pixels.begin(), picture.pixels.end());
    if (highest >= picture.colours.size()) {
        picture.error = "a pixel uses colour " + std::to_string(highest) + ", past the palette's " +
                        std::to_string(picture.colours.size()) + " entries";
        return false;
    }
    return true;
}

// ---- Writing an .efx picture ----

// A GIF colour table holds a power of two entries, 2 to 256.
int table_entries(std::size_t colours) {
    int entries = 2;
    while (std::size_t(entries) < colours) entries *= 2;
    return entries;
}

bool write_efx(const std::string& name, const PngPicture& picture, std::string& error) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int gif_error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &gif_error);
    if (!gif) {
        ::close(fd);
        error = GifErrorString(gif_error);
        return false;
    }
    const int entries = table_entries(picture.colours.size());
    std::vector<GifColorType> table(std::size_t(entries), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < picture.colours.size(); ++i)
        table[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
    ColorMapObject* map = GifMakeMapObject(entries, table.data());
    // Aspect byte 0, one global table, the image at (0, 0), no local table.
    bool ok = map && EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < picture.height; ++y) {
        auto* row =
            const_cast<GifPixelType*>(&picture.pixels[std::size_t(y) * std::size_t(picture.width)]);
        ok = EGifPutLine(gif, row, picture.width) == GIF_OK;
    }
    if (!ok) error = GifErrorString(gif->Error);
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &gif_error) != GIF_OK && ok) {
        error = GifErrorString(gif_error);
        ok = false;
    }
    return ok;
}

int encode_command(const std::string& png_name, const std::string& name) {
    PngPicture picture;
    if (!read_png(png_name, picture)) {
        std::cerr << "updrift-efx: " << png_name << ": " << picture.error << "\n";
        return 1;
    }
    if (picture.transparency_dropped)
        std::cerr << "updrift-efx: " << png_name
                  << ": transparency dropped; the game shows every colour opaque\n";
    std::string error;
    if (!write_efx(name, picture, error)) {
        std::remove(name.c_str());
        std::cerr << "updrift-efx: cannot write " << name << ": " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = cli::parse_or_exit(program, {}, argc, argv);
    const std::string command = args.empty() ? "" : args[0];
    if (args.size() == 3 && command == "decode") return decode_command(args[1], args[2]);
    if (args.size() == 3 && command == "encode") return encode_command(args[1], args[2]);
    if (args.size() == 2 && command == "check") return check_command(args[1]);
    if (command == "decode" || command == "encode" || command == "check")
        cli::refuse(program, {}, "wrong number of files for " + command);
    cli::refuse(program, {},
                command.empty() ? "no command given" : "unknown command '" + command + "'");
}
