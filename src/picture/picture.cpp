// The game's picture loader. An ".efx" file is a GIF file; the loader reads
// its header, global colour table, extension blocks and first image
// descriptor in one forward pass, sets the palette, fills the screen with the
// background colour and has the decoder (fast_decoder.cpp) decode the LZW
// image data straight into the screen.
#include "picture/picture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/code_reader.h"
#include "picture/decoder.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr int largest_block_bytes = decoding::largest_block_bytes;
constexpr std::uint8_t extension_introducer = 0x21;
constexpr std::uint8_t image_separator = 0x2C;
constexpr std::uint16_t dac_read_index_port = 0x3C7;
constexpr std::uint16_t dac_write_index_port = 0x3C8;
constexpr std::uint16_t dac_data_port = 0x3C9;

// The file being read, for the report of a refusal. A missing file is made
// by the open, empty, as on the PC; a link to nowhere reads as one.
struct PictureFile {
    std::string name;
    bool missing = false;
};
PictureFile picture_file;

// The C library's calls rather than <filesystem>, whose library code the web
// page would otherwise carry.
bool is_empty_regular_file(const std::string& name) {
    struct stat info;
    return ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// ---- Reading the file ----

std::string picture_file_name(std::string name) {
    if (name.empty()) name = input_line("efx file");
    if (name.empty()) end_program();
    if (name.find('.') == std::string::npos) name += ".efx";
    return name;
}

void skip_header() {
    std::array<std::uint8_t, 6> signature_and_version{};
    read_bytes(signature_and_version.data(), signature_and_version.size());
    read_word();  // logical screen width
    read_word();  // logical screen height
}

// Why a picture is missing: no such file, or a link to one.
std::string missing_hint(const std::string& name) {
    std::string leads_to(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(name.c_str(), leads_to.data(), leads_to.size());
        if (length < 0) return " (no such file)";
        if (static_cast<std::size_t>(length) < leads_to.size()) {
            leads_to.resize(static_cast<std::size_t>(length));
            break;
        }
        leads_to.resize(leads_to.size() * 2);
    }
    return " (no such file: the link leads to " + leads_to + ")";
}

// The message goes on the screen as the PC showed it. The report names the
// file and says why when it is empty or was missing: a missing picture always
// reads as an empty one. The empty file the open made is taken away again, so
// that the next start finds the picture missing, not empty; a link that leads
// nowhere stays as it is, and the open made nothing through it.
[[noreturn]] void refuse_picture(std::string_view message) {
    print_text(message, true);
    std::string report = picture_file.name + ": " + std::string(message);
    if (picture_file.missing) {
        report += missing_hint(picture_file.name);
        if (is_empty_regular_file(picture_file.name)) std::remove(picture_file.name.c_str());
    } else if (is_empty_regular_file(picture_file.name)) {
        report += " (the file is empty)";
    }
    end_program_after_refusal(report);
}

void skip_sub_blocks() {
    std::array<std::uint8_t, largest_block_bytes> dropped{};
    for (int length = read_file_byte(); length != 0; length = read_file_byte())
        read_bytes(dropped.data(), static_cast<std::size_t>(length));
}

// Extension blocks up to the image separator, skipped unread.
void skip_extension_blocks() {
    for (;;) {
        const int introducer = read_file_byte();
        if (introducer == image_separator) return;
        if (introducer != extension_introducer) refuse_picture("Unknown extension type.");
        read_file_byte();  // label
        skip_sub_blocks();
    }
}

ImageDescriptor read_image_descriptor() {
    ImageDescriptor image;
    image.left = read_word();
    image.top = read_word();
    image.width = read_word();
    image.height = read_word();
    const int flags = read_file_byte();
    if ((flags & 128) != 0) refuse_picture("Can't handle local colormaps.");
    image.interlaced = (flags & 64) != 0;
    return image;
}

// ---- The display ----

// Each colour byte divided by 4 gives the display's 6-bit value.
void set_palette(const std::vector<std::uint8_t>& colour_table) {
    port_out(dac_read_index_port, 0);
    port_out(dac_write_index_port, 0);
    std::vector<std::uint8_t> levels(colour_table.size());
    std::transform(colour_table.begin(), colour_table.end(), levels.begin(),
                   [](std::uint8_t value) { return static_cast<std::uint8_t>(value / 4); });
    port_out_bytes(dac_data_port, levels.data(), levels.size());
}

}  // namespace

int read_file_byte() {
    std::uint8_t byte = 0;
    read_bytes(&byte, 1);
    return byte;
}

// The image data's sub-blocks, read as the decoder needs them.
int decoding::read_data_block(DataBlock& block) {
    const int length = read_file_byte();
    read_bytes(block.data(), static_cast<std::size_t>(length));
    return length;
}

void load_image(std::string name) {
    make_work_tables();
    name = picture_file_name(std::move(name));
    picture_file = {name, false};
    picture_file.missing = open_binary(name);
    note_event("load", name);
    skip_header();

    const int screen_flags = read_file_byte();
    const int colour_count = 1 << ((screen_flags & 7) + 1);
    const bool has_colour_table = (screen_flags & 128) != 0;
    const int background = read_file_byte();
    if (read_file_byte() != 0) refuse_picture("Bad screen descriptor.");

    std::vector<std::uint8_t> colour_table;
    if (has_colour_table) {
        colour_table.resize(static_cast<std::size_t>(3 * colour_count));
        read_bytes(colour_table.data(), colour_table.size());
    }

    skip_extension_blocks();
    const ImageDescriptor image = read_image_descriptor();
    const int min_code_size = read_file_byte();

    enter_graphics_mode();
    if (has_colour_table) set_palette(colour_table);
    fill_box(0, 0, screen_width - 1, screen_height - 1, static_cast<float>(background));
    decode_image(image, min_code_size);
}

}  // namespace updrift
