// The game's picture loader. An ".efx" file is a GIF file; the loader reads
// its header, global colour table, extension blocks and first image
// descriptor in one forward pass, sets the palette, fills the screen with the
// background colour and decodes the LZW image data straight into the screen.
#include "picture/picture.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace updrift {

namespace {

constexpr int table_entries = 4096;     // codes 0 to 4095
constexpr int largest_code_width = 12;  // bits
constexpr int largest_block_bytes = 255;
constexpr std::uint8_t extension_introducer = 0x21;
constexpr std::uint8_t image_separator = 0x2C;
constexpr std::uint16_t dac_read_index_port = 0x3C7;
constexpr std::uint16_t dac_write_index_port = 0x3C8;
constexpr std::uint16_t dac_data_port = 0x3C9;

// The decoder's work tables: the string table as prefix code and last byte
// per code, and the stack on which a string is gathered last byte first.
struct WorkTables {
    std::array<std::uint16_t, table_entries> prefix_of{};
    std::array<std::uint16_t, table_entries> suffix_of{};
    std::array<std::uint16_t, table_entries> pixel_stack{};
};

// Made when load_image starts, released when decoding ends. A load that ends
// the program leaves them behind; the next load makes fresh ones.
std::unique_ptr<WorkTables> work_tables;

// The bytes of the current data sub-block of the image data.
using DataBlock = std::array<std::uint8_t, largest_block_bytes>;

// The code values, the bit reader and the raster position while decoding.
// Positions are kept in 32 bits, so left + width and the row steps never
// wrap around, whatever the descriptor holds.
struct Decoder {
    int clear_code = 0;
    int end_code = 0;
    int first_free = 0;
    int next_free = 0;
    int start_width = 0;
    int width = 0;
    int start_mask = 0;
    int mask = 0;
    int previous_code = 0;
    int first_byte = 0;
    std::uint32_t current_byte = 0;
    int bits_left = 0;
    // The current sub-block: its next byte to give and its end. Empty at
    // the start, so that the first data byte wanted reads the first block.
    const std::uint8_t* block_next = nullptr;
    const std::uint8_t* block_end = nullptr;

    int left = 0;
    int top = 0;
    bool interlaced = false;
    int x = 0;
    int y = 0;
    std::int32_t row_offset = 0;
    int x_end = 0;
    int y_end = 0;
    int pass = 0;
    int step = 8;
    bool past_bottom = false;
    bool row_on_screen = false;  // 0 <= y <= 199: the row's pixels are stored
};

void make_work_tables() { work_tables = std::make_unique<WorkTables>(); }

// The file being read, for the report of a refusal. A missing file is made
// by the open, empty, as on the PC.
struct PictureFile {
    std::string name;
    bool made_by_open = false;
};
PictureFile picture_file;

bool is_missing(const std::string& name) {
    std::error_code error;
    return std::filesystem::symlink_status(name, error).type() ==
           std::filesystem::file_type::not_found;
}

bool is_empty_regular_file(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(name, error)) &&
           std::filesystem::file_size(name, error) == 0 && !error;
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

// The message goes on the screen as the PC showed it. The report names the
// file and says why when it is empty or was missing: a missing picture always
// reads as an empty one. The empty file the open made is taken away again, so
// that the next start finds the picture missing, not empty.
[[noreturn]] void refuse_picture(std::string_view message) {
    print_text(message, true);
    std::string report = picture_file.name + ": " + std::string(message);
    if (picture_file.made_by_open) {
        report += " (no such file)";
        if (is_empty_regular_file(picture_file.name)) {
            std::error_code error;
            std::filesystem::remove(picture_file.name, error);
        }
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
    for (const std::uint8_t value : colour_table) port_out(dac_data_port, value / 4);
}

// ---- Decoding ----

Decoder start_decoder(const ImageDescriptor& image, int min_code_size) {
    Decoder d;
    d.clear_code = 1 << min_code_size;
    d.end_code = d.clear_code + 1;
    d.first_free = d.clear_code + 2;
    d.next_free = d.first_free;
    d.start_width = min_code_size + 1;
    d.width = d.start_width;
    d.start_mask = (1 << d.start_width) - 1;
    d.mask = d.start_mask;

    d.left = image.left;
    d.top = image.top;
    d.interlaced = image.interlaced;
    d.x = image.left;
    d.y = image.top;
    d.row_offset = screen_width * d.y;
    d.x_end = image.left + image.width;
    d.y_end = image.top + image.height;
    d.row_on_screen = d.y >= 0 && d.y < screen_height;
    return d;
}

// Code sizes of 12 bits or more leave no room in the 4096-entry tables, and
// a row without pixels never ends: such images are not drawn at all.
bool can_decode(const ImageDescriptor& image, int min_code_size) {
    return min_code_size >= 0 && min_code_size < largest_code_width && image.width > 0;
}

// Reads the next sub-block into block; gives its length.
[[gnu::noinline]] int read_data_block(DataBlock& block) {
    const int length = read_file_byte();
    read_bytes(block.data(), static_cast<std::size_t>(length));
    // The block terminator came before the end code: no byte to give.
    if (length == 0) stop_program("Illegal function call", "decode_image");
    return length;
}

inline int next_data_byte(Decoder& d, DataBlock& block) {
    if (d.block_next == d.block_end) {
        d.block_next = block.data();
        d.block_end = block.data() + read_data_block(block);
    }
    return *d.block_next++;
}

// Codes are packed least significant bit first: a code takes the bits left
// over in the current byte and goes on in the low bits of the next ones.
// Shifts take the high bits of a byte down and move data bytes up, as
// division by 2^(8 - k) and multiplication by 2^k would. A byte is taken only
// when the code needs it, so nothing after the end code is read.
inline int next_code(Decoder& d, DataBlock& block) {
    if (d.bits_left == 0) {
        d.current_byte = static_cast<std::uint32_t>(next_data_byte(d, block));
        d.bits_left = 8;
    }
    std::uint32_t accumulator = d.current_byte >> (8 - d.bits_left);
    while (d.bits_left < d.width) {
        const auto byte = static_cast<std::uint32_t>(next_data_byte(d, block));
        d.current_byte = byte;
        accumulator |= byte << d.bits_left;
        d.bits_left += 8;
    }
    d.bits_left -= d.width;
    return static_cast<int>(accumulator & static_cast<std::uint32_t>(d.mask));
}

inline void next_row(Decoder& d) {
    if (d.interlaced) {
        d.y += d.step;
        while (d.y >= d.y_end && d.pass < 4) {
            ++d.pass;
            if (d.pass == 1) {
                d.y = d.top + 4;
                d.step = 8;
            } else if (d.pass == 2) {
                d.y = d.top + 2;
                d.step = 4;
            } else if (d.pass == 3) {
                d.y = d.top + 1;
                d.step = 2;
            }
        }
    } else {
        ++d.y;
    }
    d.x = d.left;
    d.row_offset = screen_width * d.y;
    d.past_bottom = d.y > screen_height - 1;
    d.row_on_screen = d.y >= 0 && d.y < screen_height;
}

// Pixels left of, right of, above or below the screen are dropped.
inline void put_pixel(Decoder& d, int value) {
    if (d.row_on_screen && static_cast<unsigned>(d.x) < static_cast<unsigned>(screen_width))
        display.pixels[static_cast<std::size_t>(d.row_offset + d.x)] =
            static_cast<std::uint8_t>(value);
    ++d.x;
    if (d.x == d.x_end) next_row(d);
}

void restart_table(Decoder& d) {
    d.next_free = d.first_free;
    d.width = d.start_width;
    d.mask = d.start_mask;
}

// Walks the code's prefix chain onto the stack and puts its string on the
// screen. A chain that fills the whole stack runs in a circle, which only
// broken data makes: false, and nothing is drawn.
inline bool put_string(Decoder& d, WorkTables& tables, int code) {
    int stack_count = 0;
    int walk = code;
    if (code == d.next_free) {
        walk = d.previous_code;
        tables.pixel_stack[0] = static_cast<std::uint16_t>(d.first_byte);
        stack_count = 1;
    }
    while (walk >= d.first_free) {
        if (stack_count == table_entries) return false;
        tables.pixel_stack[static_cast<std::size_t>(stack_count)] =
            tables.suffix_of[static_cast<std::size_t>(walk)];
        ++stack_count;
        walk = tables.prefix_of[static_cast<std::size_t>(walk)];
    }
    d.first_byte = walk;
    put_pixel(d, d.first_byte);
    for (int i = stack_count - 1; i >= 0; --i)
        put_pixel(d, tables.pixel_stack[static_cast<std::size_t>(i)]);
    return true;
}

inline void add_table_entry(Decoder& d, WorkTables& tables) {
    if (d.next_free >= table_entries) return;
    tables.prefix_of[static_cast<std::size_t>(d.next_free)] =
        static_cast<std::uint16_t>(d.previous_code);
    tables.suffix_of[static_cast<std::size_t>(d.next_free)] =
        static_cast<std::uint16_t>(d.first_byte);
    ++d.next_free;
    if (d.next_free > d.mask && d.width < largest_code_width) {
        ++d.width;
        d.mask = d.mask * 2 + 1;
    }
}

// Ends at the end code, once the rows have run past the bottom of the screen
// after a whole code, or at a code that cannot be valid.
void decode_codes(Decoder& d, WorkTables& tables) {
    DataBlock block;
    for (;;) {
        int code = next_code(d, block);
        if (code == d.end_code) return;
        if (code == d.clear_code) {
            // The code after a clear makes no entry; it is drawn as it is.
            restart_table(d);
            code = next_code(d, block);
            d.previous_code = code;
            d.first_byte = code;
            put_pixel(d, code);
        } else {
            if (code > d.next_free) return;
            if (!put_string(d, tables, code)) return;
            add_table_entry(d, tables);
            d.previous_code = code;
        }
        if (code == d.end_code || d.past_bottom) return;
    }
}

void finish_decoding() {
    close_file();
    work_tables.reset();
}

}  // namespace

int read_file_byte() {
    std::uint8_t byte = 0;
    read_bytes(&byte, 1);
    return byte;
}

void load_image(std::string name) {
    make_work_tables();
    name = picture_file_name(std::move(name));
    picture_file = {name, is_missing(name)};
    open_binary(name);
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

void decode_image(const ImageDescriptor& image, int min_code_size) {
    if (!work_tables) make_work_tables();
    if (can_decode(image, min_code_size)) {
        Decoder d = start_decoder(image, min_code_size);
        decode_codes(d, *work_tables);
    }
    finish_decoding();
}

}  // namespace updrift
