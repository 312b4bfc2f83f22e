// The game's picture loader. An ".efx" file is a GIF file; the loader reads
// its header, global colour table, extension blocks and first image
// descriptor in one forward pass, sets the palette, fills the screen with the
// background colour and decodes the LZW image data straight into the screen.
#include "picture/picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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
constexpr int copy_chunk = 16;  // pixels put on the screen in one go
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
    // The length of each code's string.
    std::array<std::uint16_t, table_entries + 1> length_of{};
    // Where each table code's string already lies whole on the screen, as
    // 1 + the screen offset of its first byte, or 0 where it does not.
    // While codes are copied from their places, the entry at next free holds
    // the length and place that the next entry will have, and the one past
    // the table is there for when the table is full.
    std::array<std::uint16_t, table_entries + 1> place_of{};
    // Never written: a string at the top of the stack is copied out in
    // whole chunks, and its last chunk may reach into these.
    std::array<std::uint16_t, copy_chunk> past_the_stack{};
    // The screen as decoding found it, for the bytes beyond the last pixel
    // put: the rows decoding enters, kept as it enters them.
    std::array<std::uint8_t, screen_bytes> screen_before;
};

// Made when load_image starts, released when decoding ends. A load that ends
// the program leaves them behind; the next load makes fresh ones.
std::unique_ptr<WorkTables> work_tables;

// The bytes of the current data sub-block of the image data.
// A word more than the longest sub-block: a code near the end of a sub-block
// can then be read as a whole word, whose bytes beyond the sub-block are not
// part of the code.
using DataBlock = std::array<std::uint8_t, largest_block_bytes + 8>;

// Made without a value for the screen's copy, which decoding fills as it
// needs it.
void make_work_tables() { work_tables.reset(new WorkTables); }

// The file being read, for the report of a refusal. A missing file is made
// by the open, empty, as on the PC.
struct PictureFile {
    std::string name;
    bool made_by_open = false;
};
PictureFile picture_file;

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
    std::vector<std::uint8_t> levels(colour_table.size());
    std::transform(colour_table.begin(), colour_table.end(), levels.begin(),
                   [](std::uint8_t value) { return static_cast<std::uint8_t>(value / 4); });
    port_out_bytes(dac_data_port, levels.data(), levels.size());
}

// ---- Decoding ----

// What a code size makes of the code values; fixed for the whole image.
struct CodeValues {
    int clear_code = 0;
    int end_code = 0;
    int first_free = 0;
    int start_width = 0;
};

CodeValues code_values(int min_code_size) {
    CodeValues v;
    v.clear_code = 1 << min_code_size;
    v.end_code = v.clear_code + 1;
    v.first_free = v.clear_code + 2;
    v.start_width = min_code_size + 1;
    return v;
}

// Code sizes of 12 bits or more leave no room in the 4096-entry tables, and
// an image without width has no pixels: such images are not drawn at all.
bool can_decode(const ImageDescriptor& image, int min_code_size) {
    return min_code_size >= 0 && min_code_size < largest_code_width && image.width != 0;
}

// Reads the next sub-block into block; gives its length, 0 for the block
// terminator. Kept out of line: it runs once per 255 bytes.
[[gnu::noinline]] int read_data_block(DataBlock& block) {
    const int length = read_file_byte();
    read_bytes(block.data(), static_cast<std::size_t>(length));
    return length;
}

std::uint64_t little_endian_64(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
    return word;
}

// What the code reader gives when a code needs a byte and the sub-blocks
// have ended: a value above every code, and above next free even when the
// table is full.
constexpr int data_ended = 2 * table_entries;

// Codes are packed least significant bit first: a code takes the bits left
// over in the current byte and goes on in the low bits of the next ones. The
// reader holds up to 64 bits of the current sub-block ahead of the codes; it
// reads the next sub-block from the file only when a code needs a byte of
// it, so nothing after the end code is read, and the block terminator is
// met exactly where one byte at a time would meet it.
class CodeReader {
public:
    // The block lives outside the reader, so that the reader's own values
    // never leave the decoding loop's registers.
    explicit CodeReader(DataBlock& block)
        : next_(block.data()), end_(block.data()), block_(&block) {}

    int next(int width) {
        if (!top_up(width)) return data_ended;
        const int code = code_at_hand(width);
        take(width);
        return code;
    }

    // Whether the next code lies in the sub-block at hand, so that reading
    // it reads nothing from the file.
    bool at_hand(int width) const { return bit_count_ + 8 * (end_ - next_) >= width; }

    // The next code, left to be read again; only once top_up has said yes.
    int code_at_hand(int width) const {
        return static_cast<int>(bits_ & ((std::uint64_t{1} << width) - 1));
    }
    void take(std::int64_t width) {
        bits_ >>= width;
        bit_count_ -= width;
    }

    // Brings the bits of the next code to hand; false when the sub-blocks
    // end before it.
    bool top_up(int width) {
        if (end_ - next_ >= 8) {
            // Topped up on every code, without a branch to guess.
            bits_ |= little_endian_64(next_) << bit_count_;
            next_ += (63 - bit_count_) >> 3;
            bit_count_ |= 56;
            return true;
        }
        return bit_count_ >= width || fill(width);
    }

    // The reader as a bit position in the sub-block at hand, for a loop
    // that reads its codes straight from the block: the first bit not yet
    // taken, counted from the block's first byte.
    std::int64_t bit_position() const { return 8 * (next_ - block_->data()) - bit_count_; }
    // The first bit position from which a code of the largest width may
    // reach beyond the sub-block.
    std::int64_t code_bit_limit() const {
        return 8 * (end_ - block_->data()) - largest_code_width + 1;
    }
    const std::uint8_t* block_bytes() const { return block_->data(); }
    // Whether the next code lies whole in the sub-block at hand, whatever its
    // width.
    bool code_in_block() const { return bit_position() < code_bit_limit(); }
    // Goes on from a bit position of the block at hand.
    void go_to(std::int64_t position) {
        next_ = block_->data() + position / 8;
        bit_count_ = 0;
        bits_ = 0;
        if (position % 8 != 0) {
            bits_ = *next_++ >> position % 8;
            bit_count_ = 8 - position % 8;
        }
    }

private:
    // Near the end of a sub-block: byte by byte, then on into the next.
    // Bits above bit_count_ are zero or already those of the bytes at next_,
    // so OR-ing a byte in again where it lies changes nothing.
    bool fill(int width) {
        for (;;) {
            while (bit_count_ < 56 && next_ != end_) {
                bits_ |= std::uint64_t{*next_++} << bit_count_;
                bit_count_ += 8;
            }
            if (bit_count_ >= width) return true;
            const int length = read_data_block(*block_);
            if (length == 0) return false;
            next_ = block_->data();
            end_ = next_ + length;
        }
    }

    std::uint64_t bits_ = 0;
    std::int64_t bit_count_ = 0;
    // Empty at the start, so that the first code reads the first sub-block.
    const std::uint8_t* next_;
    const std::uint8_t* end_;
    DataBlock* block_;
};

// Where the next pixel goes while pixels can be stored straight: room pixels
// from dest on lie on the screen, inside the current run (a stretch of the
// current row, or of the rows that follow on from it), with at least one
// more pixel of the run after them.
struct Cursor {
    std::uint8_t* dest = nullptr;
    std::int64_t room = 0;
};

void copy_low_bytes(std::uint8_t* __restrict to, const std::uint16_t* __restrict from,
                    std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
}

// The 8 bytes of word at to, lowest first.
void store_word(std::uint8_t* to, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &word, 8);
    } else {
        for (int i = 0; i < 8; ++i) to[i] = static_cast<std::uint8_t>(word >> 8 * i);
    }
}

// A whole chunk in one go: the processor narrows it with a few wide loads
// and one store.
void copy_chunk_of_low_bytes(std::uint8_t* to, const std::uint16_t* from) {
    for (int i = 0; i < copy_chunk; ++i) to[i] = static_cast<std::uint8_t>(from[i]);
}

// Where the pixels go, in the image's own row order. Columns are kept in 64
// bits, so no run of pixels can wrap them round, and a row of negative width
// (x never meets x end) simply never ends.
//
// Strings are copied out in whole chunks where the row has room for them, so
// up to a chunk less one pixel beyond the last one put may hold stray bytes.
// The next strings cover them; when decoding ends, put_back_ahead restores
// them from the row as it was when decoding entered it.
//
// When the rows follow on from each other in the screen's memory (whole
// screen rows, not interlaced, from a row on the screen), a run goes on
// across the ends of rows, to the end of the screen.
class Raster {
    // The x end of a row that never ends: far beyond any column a picture
    // can reach, and far from overflowing.
    static constexpr std::int64_t never = std::int64_t{1} << 62;

public:
    Raster(const ImageDescriptor& image, std::uint8_t* screen, std::uint8_t* screen_before)
        : screen_(screen),
          screen_before_(screen_before),
          left_(image.left),
          top_(image.top),
          interlaced_(image.interlaced),
          x_end_(image.width > 0 ? image.left + image.width : never),
          rows_follow_on_(!image.interlaced && image.left == 0 && image.width == screen_width &&
                          image.top >= 0 && image.top < screen_height),
          y_(image.top),
          y_end_(image.top + image.height) {
        if (rows_follow_on_) {
            const std::ptrdiff_t from = std::ptrdiff_t{screen_width} * top_;
            std::copy(screen_ + from, screen_ + screen_bytes, screen_before_ + from);
        }
        enter_row();  // past_bottom stays false until a row has been finished
    }

    Cursor start() { return open_run(left_); }
    std::uint8_t* screen() const { return screen_; }

    // Puts count pixels, the low bytes of values, one after the other; true
    // once the rows have run past the bottom of the screen. Values may be
    // read a chunk beyond their count.
    bool put(Cursor& at, const std::uint16_t* values, std::int64_t count) {
        if (count < at.room) {
            if (count + copy_chunk <= at.room) {
                for (std::int64_t i = 0; i < count; i += copy_chunk)
                    copy_chunk_of_low_bytes(at.dest + i, values + i);
            } else {
                copy_low_bytes(at.dest, values, count);
            }
            at.dest += count;
            at.room -= count;
            return false;
        }
        at = put_across_edges(at, values, count);
        return past_bottom_;
    }

    // Puts the low byte of value.
    bool put_byte(Cursor& at, int value) {
        if (1 < at.room) {
            *at.dest++ = static_cast<std::uint8_t>(value);
            --at.room;
            return false;
        }
        const auto one = static_cast<std::uint16_t>(value);
        at = put_across_edges(at, &one, 1);
        return past_bottom_;
    }

    // Puts count pixels, 9 to 16: the low count - 8 bytes of first_bytes,
    // lowest first, then the 8 bytes of last_bytes.
    bool put_words(Cursor& at, std::uint64_t first_bytes, std::uint64_t last_bytes,
                   std::int64_t count) {
        if (count < at.room) {
            store_word(at.dest, first_bytes);
            store_word(at.dest + count - 8, last_bytes);
            at.dest += count;
            at.room -= count;
            return false;
        }
        std::array<std::uint16_t, 16> values{};
        for (std::int64_t i = 0; i < count - 8; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first_bytes >> 8 * i);
        for (std::int64_t i = 0; i < 8; ++i)
            values[static_cast<std::size_t>(count - 8 + i)] =
                static_cast<std::uint8_t>(last_bytes >> 8 * i);
        at = put_across_edges(at, values.data(), count);
        return past_bottom_;
    }

    // Puts the count low bytes of word, lowest first; count is at most 8.
    bool put_word(Cursor& at, std::uint64_t word, std::int64_t count) {
        if (count + 8 <= at.room) {
            store_word(at.dest, word);
            at.dest += count;
            at.room -= count;
            return false;
        }
        std::array<std::uint16_t, 8> values{};
        for (std::int64_t i = 0; i < count; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> 8 * i);
        at = put_across_edges(at, values.data(), count);
        return past_bottom_;
    }

    // The row ahead of the cursor as it was before the last chunks.
    void put_back_ahead(const Cursor& at) const {
        const std::int64_t count = std::min<std::int64_t>(at.room, copy_chunk);
        if (count > 0) std::copy_n(screen_before_ + (at.dest - screen_), count, at.dest);
    }

private:
    // A run that meets an edge of the screen or the end of its row: each
    // stretch within one row is cut to the screen's columns once.
    [[gnu::noinline]] Cursor put_across_edges(Cursor at, const std::uint16_t* values,
                                              std::int64_t count) {
        std::int64_t x = run_x_ + (at.dest - run_dest_);
        if (rows_follow_on_ && x >= screen_width) {
            // The run went on across the ends of whole rows.
            y_ += static_cast<int>(x / screen_width);
            x %= screen_width;
            row_ = screen_ + std::ptrdiff_t{screen_width} * y_;
        }
        for (;;) {
            const std::int64_t span = std::min(count, x_end_ - x);
            if (row_ != nullptr) {
                const std::int64_t from = std::max<std::int64_t>(x, 0);
                const std::int64_t to = std::min<std::int64_t>(x + span, screen_width);
                if (from < to) copy_low_bytes(row_ + from, values + (from - x), to - from);
            }
            x += span;
            if (x == x_end_) {
                next_row();
                x = left_;
            }
            count -= span;
            if (count == 0) return open_run(x);
            values += span;
        }
    }

    // The stretch of the current row from column x that needs no cutting.
    Cursor open_run(std::int64_t x) {
        run_x_ = x;
        run_dest_ = screen_;
        const std::int64_t open_end = std::min<std::int64_t>(x_end_, screen_width);
        if (row_ == nullptr || x < 0 || x >= open_end) return {run_dest_, 0};
        run_dest_ = row_ + x;
        if (rows_follow_on_) return {run_dest_, screen_ + screen_bytes - run_dest_};
        return {run_dest_, open_end - x};
    }

    void next_row() {
        if (interlaced_) {
            y_ += step_;
            while (y_ >= y_end_ && pass_ < 4) {
                ++pass_;
                if (pass_ == 1) {
                    y_ = top_ + 4;
                    step_ = 8;
                } else if (pass_ == 2) {
                    y_ = top_ + 2;
                    step_ = 4;
                } else if (pass_ == 3) {
                    y_ = top_ + 1;
                    step_ = 2;
                }
            }
        } else {
            ++y_;
        }
        past_bottom_ = y_ > screen_height - 1;
        enter_row();
    }

    // Rows above or below the screen are decoded and dropped. A row on the
    // screen is kept as it was, for put_back_ahead.
    void enter_row() {
        row_ = y_ >= 0 && y_ < screen_height ? screen_ + screen_width * y_ : nullptr;
        if (row_ != nullptr && !rows_follow_on_)
            std::copy_n(row_, screen_width, screen_before_ + (row_ - screen_));
    }

    std::uint8_t* const screen_;
    std::uint8_t* const screen_before_;
    const int left_;
    const int top_;
    const bool interlaced_;
    const std::int64_t x_end_;
    const bool rows_follow_on_;
    int y_;
    const int y_end_;
    int pass_ = 0;
    int step_ = 8;
    bool past_bottom_ = false;
    std::uint8_t* row_ = nullptr;  // the screen row of y, or none off the screen
    // Where the cursor's current run began: its column and its place.
    std::int64_t run_x_ = 0;
    std::uint8_t* run_dest_ = nullptr;
};

enum class DecodeEnd { finished, data_ended };

// Strings of up to 16 bytes are gathered in 64-bit words instead of on the
// stack, with a fixed number of steps down their chain: such a walk has no
// branch to guess, and its bytes go to the screen in whole words.
constexpr int word_bytes = 8;

// A walk down a chain into a word: the bytes so far, the last one of the
// string highest, and the code reached. A walk that has reached the string's
// first byte stays there (the codes below first free are their own prefix),
// so extra steps only add copies of the first byte at the bottom.
struct WordWalk {
    std::uint64_t word;
    std::size_t walk;
};

inline WordWalk start_word_walk(const WorkTables& tables, int code, int previous_code,
                                int first_byte, bool repeats_first_byte) {
    if (repeats_first_byte)
        return {static_cast<std::uint8_t>(first_byte), static_cast<std::size_t>(previous_code)};
    const auto entry = static_cast<std::size_t>(code);
    return {static_cast<std::uint8_t>(tables.suffix_of[entry]), tables.prefix_of[entry]};
}

template <int steps>
inline void walk_steps(const WorkTables& tables, WordWalk& walk) {
    for (int i = 0; i < steps; ++i) {
        walk.word = walk.word << 8 | static_cast<std::uint8_t>(tables.suffix_of[walk.walk]);
        walk.walk = tables.prefix_of[walk.walk];
    }
}

// Walks down a chain whose length is known onto the stack, from its top
// down to string; gives the first byte.
inline int walk_onto_stack(const WorkTables& tables, int code, int previous_code, int first_byte,
                           bool repeats_first_byte, std::uint16_t* stack_top,
                           std::uint16_t* string) {
    std::uint16_t* place = stack_top;
    auto walk = static_cast<std::size_t>(code);
    if (repeats_first_byte) {
        *--place = static_cast<std::uint16_t>(first_byte);
        walk = static_cast<std::size_t>(previous_code);
    }
    while (place != string) {
        *--place = tables.suffix_of[walk];
        walk = tables.prefix_of[walk];
    }
    return string[0];
}

// The walk for tables that broken data has mixed up: it tests every code it
// meets, and gives the string's start on the stack, or none for a chain that
// fills the whole stack, which runs in a circle.
[[gnu::noinline]] const std::uint16_t* walk_testing_each_code(const WorkTables& tables, int code,
                                                              int previous_code, int first_byte,
                                                              bool repeats_first_byte,
                                                              int first_free,
                                                              std::uint16_t* stack_top) {
    const std::uint16_t* const stack_bottom = tables.pixel_stack.data();
    std::uint16_t* string = stack_top;
    auto walk = static_cast<std::size_t>(code);
    if (repeats_first_byte) {
        *--string = static_cast<std::uint16_t>(first_byte);
        walk = static_cast<std::size_t>(previous_code);
    }
    while (walk >= static_cast<std::size_t>(first_free)) {
        if (string == stack_bottom) return nullptr;
        *--string = tables.suffix_of[walk];
        walk = tables.prefix_of[walk];
    }
    if (string == stack_bottom) return nullptr;
    *--string = static_cast<std::uint16_t>(walk);
    return string;
}

// The width grows when next free passes its largest code.
inline int width_for(int next_free, int width) {
    return next_free >> width != 0 && width < largest_code_width ? width + 1 : width;
}

// The entry after a string: the previous code's string followed by the
// first byte of the string just put.
inline void add_table_entry(WorkTables& tables, int& next_free, int& width, int previous_code,
                            int first_byte, int place) {
    if (next_free >= table_entries) return;
    const auto entry = static_cast<std::size_t>(next_free);
    tables.prefix_of[entry] = static_cast<std::uint16_t>(previous_code);
    tables.suffix_of[entry] = static_cast<std::uint16_t>(first_byte);
    tables.place_of[entry] = static_cast<std::uint16_t>(place);
    tables.length_of[entry] =
        static_cast<std::uint16_t>(tables.length_of[static_cast<std::size_t>(previous_code)] + 1);
    ++next_free;
    width = width_for(next_free, width);
}

// Walks two chains of known length onto the stack at once, a step of each in
// turn, each from just above its string's end down to its start, as many
// steps as the longer one takes. Neither walk waits for the other's loads,
// so the processor keeps a load of each in flight, and the two take the time
// of the longer one. The shorter walk, once at its string's first byte, stays
// there: the codes below first free are their own prefix and last byte, so
// its further steps write that byte again where it already is.
//
// Kept out of line, with registers of its own for the two walks.
[[gnu::noinline]] void walk_two_chains(const WorkTables& tables, std::size_t walk_a,
                                       std::uint16_t* string_a, std::ptrdiff_t steps_a,
                                       std::size_t walk_b, std::uint16_t* string_b,
                                       std::ptrdiff_t steps_b) {
    const std::ptrdiff_t steps = std::max(steps_a, steps_b);
    for (std::ptrdiff_t step = 1; step <= steps; ++step) {
        string_a[std::max<std::ptrdiff_t>(steps_a - step, 0)] = tables.suffix_of[walk_a];
        walk_a = tables.prefix_of[walk_a];
        string_b[std::max<std::ptrdiff_t>(steps_b - step, 0)] = tables.suffix_of[walk_b];
        walk_b = tables.prefix_of[walk_b];
    }
}

// What the decoding loop changes from code to code.
struct DecoderState {
    int next_free;
    int width;
    int previous_code;
    int first_byte;
};

// A table code a and the code after it, decoded together, their walks side
// by side, still one walk per code. The code after a is read from the bits
// at hand, so no sub-block is read for it that decoding a alone would not
// read; when a's string runs past the bottom, it is dropped unseen.
//
// The code after a never needs what a's walk finds, but for one byte: when
// it is the entry a makes, or the one after that (a's string followed by its
// own first byte), its string ends in a's first byte. That byte is walked
// past and written in once a's walk is done, as is the entry a makes, whose
// last byte is the same one. When a repeats the previous string's first
// byte, that byte is known at once, and the entry is made whole before the
// walks, for a following code whose walk starts at it.
//
// Gives false, having changed nothing, when the pair cannot be taken.
inline bool decode_two_codes(const CodeValues& values, WorkTables& tables, CodeReader& reader,
                             Cursor& at, Raster& raster, std::uint16_t* stack_top, int code_a,
                             int length_a, bool repeats_first_byte, DecoderState& state,
                             bool& past_bottom) {
    const int entry_a = state.next_free;
    const bool a_makes_entry = entry_a < table_entries;
    const int next_free_b = a_makes_entry ? entry_a + 1 : entry_a;
    const int width_b = a_makes_entry ? width_for(next_free_b, state.width) : state.width;
    if (!reader.at_hand(width_b)) return false;
    reader.top_up(width_b);
    const int code_b = reader.code_at_hand(width_b);
    if (code_b >= values.clear_code && (code_b <= values.end_code || code_b > next_free_b))
        return false;
    const bool ends_in_first_of_a = a_makes_entry && code_b >= entry_a;
    int length_b = tables.length_of[static_cast<std::size_t>(code_b)];
    auto walk_b = static_cast<std::size_t>(code_b);
    if (ends_in_first_of_a && code_b == entry_a) {
        length_b = tables.length_of[static_cast<std::size_t>(state.previous_code)] + 1;
        walk_b = static_cast<std::size_t>(state.previous_code);
    } else if (ends_in_first_of_a) {
        length_b = length_a + 1;
        walk_b = static_cast<std::size_t>(code_a);
    }
    if (length_a + length_b > table_entries) return false;  // more than the stack holds
    reader.take(width_b);

    std::uint16_t* const string_b = stack_top - length_b;
    std::uint16_t* const string_a = string_b - length_a;
    std::uint16_t* place_a = string_b;
    auto walk_a = static_cast<std::size_t>(code_a);
    if (repeats_first_byte) {
        *--place_a = static_cast<std::uint16_t>(state.first_byte);
        walk_a = static_cast<std::size_t>(state.previous_code);
    }
    add_table_entry(tables, state.next_free, state.width, state.previous_code,
                    repeats_first_byte ? state.first_byte : 0, 0);
    walk_two_chains(tables, walk_a, string_a, place_a - string_a, walk_b, string_b,
                    length_b - (ends_in_first_of_a ? 1 : 0));
    const int first_of_a = string_a[0];
    if (ends_in_first_of_a) stack_top[-1] = static_cast<std::uint16_t>(first_of_a);
    if (a_makes_entry)
        tables.suffix_of[static_cast<std::size_t>(entry_a)] =
            static_cast<std::uint16_t>(first_of_a);
    const int first_of_b = string_b[0];
    add_table_entry(tables, state.next_free, state.width, code_a, first_of_b, 0);
    state.previous_code = code_b;
    state.first_byte = first_of_b;
    past_bottom = raster.put(at, string_a, length_a) || raster.put(at, string_b, length_b);
    return true;
}

// Walks a string of at most bytes bytes (2 to 16) into words, in a fixed
// number of steps, and puts it; gives true once the rows have run past the
// bottom. first_byte takes the string's first byte.
template <int bytes>
inline bool walk_and_put_words(const WorkTables& tables, WordWalk walk, int length, Raster& raster,
                               Cursor& at, int& first_byte) {
    static_assert(bytes >= 2 && bytes <= 2 * word_bytes);
    bool past_bottom = false;
    if constexpr (bytes <= word_bytes) {
        walk_steps<bytes - 1>(tables, walk);
        past_bottom = raster.put_word(at, walk.word >> 8 * (bytes - length), length);
    } else {
        walk_steps<word_bytes - 1>(tables, walk);
        const std::uint64_t last_bytes = walk.word;
        walk.word = 0;
        walk_steps<bytes - word_bytes>(tables, walk);
        past_bottom = raster.put_words(at, walk.word >> 8 * (bytes - length), last_bytes, length);
    }
    first_byte = static_cast<int>(walk.walk);
    return past_bottom;
}

// What decoding carries from one code to the next.
struct Carried {
    int next_free;
    int width;
    int previous_code;
    int previous_place;  // 1 + where the previous code's string lies, or 0
};

// Copies count bytes, count at least 1, from an earlier stretch of the
// screen, in whole chunks: up to a chunk less one byte beyond each end may be
// read and written as well. Each chunk is read whole before it is written,
// so a stretch that ends where the copy begins still gives its own bytes.
// Gives the first byte.
inline int copy_from_screen(std::uint8_t* to, const std::uint8_t* from, int count) {
    std::array<std::uint8_t, copy_chunk> chunk;
    std::memcpy(chunk.data(), from, copy_chunk);
    std::memcpy(to, chunk.data(), copy_chunk);
    for (int i = copy_chunk; i < count; i += copy_chunk) {
        std::array<std::uint8_t, copy_chunk> more;
        std::memcpy(more.data(), from + i, copy_chunk);
        std::memcpy(to + i, more.data(), copy_chunk);
    }
    return chunk[0];
}

// The 8 bytes from at on, the lowest first.
inline std::uint64_t word_at(const std::uint8_t* at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        return word;
    } else {
        return little_endian_64(at);
    }
}

// The codes that need no walk: single bytes, and table codes whose strings
// lie whole on the screen already, as long as the run has room for them and
// a chunk more, and their bits lie in the sub-block at hand.
// Returns at the first code it does not take, leaving it to be read again.
// The codes are read straight from the block by their bit position, which
// leaves registers for what changes from code to code.
//
// Places count from 1: the pixel at screen offset o has place o + 1, and 0
// is no place at all. The string of the code that repeats the previous
// string's first byte is the previous string, just put, and that byte.
[[gnu::noinline]] void decode_placed_codes(const CodeValues& values, WorkTables& tables,
                                           CodeReader& reader, Cursor& at, std::uint8_t* screen,
                                           Carried& carried) {
    const std::int64_t clear_code = values.clear_code;
    const std::int64_t run_end = at.dest - screen + 1 + at.room;
    // A chunk read from a place may go a chunk less one byte beyond the end
    // of its string, and must stay on the screen: no string with a place
    // ends beyond this place.
    constexpr std::int64_t last_place_end = screen_bytes + 1 - (copy_chunk - 1);
    // The last place where a single byte can go, short of the run's last
    // pixel, which begins the next run.
    const std::int64_t last_single = std::min(run_end - 2, last_place_end - 1);
    const std::uint8_t* const block = reader.block_bytes();
    const std::int64_t bit_limit = reader.code_bit_limit();
    std::int64_t bit = reader.bit_position();
    std::int64_t here = at.dest - screen + 1;
    std::int64_t next_free = carried.next_free;
    std::int64_t width = carried.width;
    std::int64_t mask = (std::int64_t{1} << width) - 1;
    std::int64_t previous_code = carried.previous_code;
    // The next entry is the previous string followed by one more byte, and
    // lies where the previous string does. So it is known but for its last
    // byte: the code that repeats the previous first byte finds its length
    // and place in the table like any other code.
    auto expect_entry = [&](std::int64_t place, std::int64_t length) {
        tables.place_of[static_cast<std::size_t>(next_free)] = static_cast<std::uint16_t>(place);
        tables.length_of[static_cast<std::size_t>(next_free)] =
            static_cast<std::uint16_t>(length + 1);
    };
    expect_entry(carried.previous_place, tables.length_of[static_cast<std::size_t>(previous_code)]);
    // The entry after a string: the previous code's string followed by the
    // first byte of the string just put.
    auto add_entry = [&](std::int64_t first) {
        if (next_free >= table_entries) return;
        const auto entry = static_cast<std::size_t>(next_free);
        tables.prefix_of[entry] = static_cast<std::uint16_t>(previous_code);
        tables.suffix_of[entry] = static_cast<std::uint16_t>(first);
        ++next_free;
        if (next_free > mask && width < largest_code_width) {
            ++width;
            mask = mask * 2 + 1;
        }
    };
    while (bit < bit_limit) {
        const auto code =
            static_cast<std::int64_t>(word_at(block + (bit >> 3)) >> (bit & 7)) & mask;
        if (code < clear_code) {
            if (here > last_single) break;
            screen[here - 1] = static_cast<std::uint8_t>(code);
            bit += width;
            add_entry(code);
            previous_code = code;
            expect_entry(here, 1);
            ++here;
            continue;
        }
        if (code - clear_code <= 1 || code > next_free) break;
        const std::int64_t from_place = tables.place_of[static_cast<std::size_t>(code)];
        const std::int64_t length = tables.length_of[static_cast<std::size_t>(code)];
        if (from_place == 0) break;
        std::uint8_t* const to = screen + (here - 1);
        const std::uint8_t* const from = screen + (from_place - 1);
        // The string of the code that repeats the previous first byte is the
        // previous string, which ends just where this one begins, and that
        // byte: its last byte is read before it is written, and put after.
        const bool repeats_first_byte = code == next_free;
        int first = 0;
        if (run_end - here >= length + copy_chunk) {
            first = copy_from_screen(to, from, static_cast<int>(length));
            // Without a branch: other strings put the byte among the stray
            // ones beyond them.
            to[length - 1 + (repeats_first_byte ? 0 : copy_chunk)] =
                static_cast<std::uint8_t>(first);
        } else {
            // Near the end of the run: byte for byte, and nothing beyond it.
            if (run_end - here <= length || here + length > last_place_end) break;
            std::memmove(to, from, static_cast<std::size_t>(length));
            first = from[0];
            if (repeats_first_byte) to[length - 1] = static_cast<std::uint8_t>(first);
        }
        bit += width;
        add_entry(first);
        previous_code = code;
        expect_entry(here, length);
        here += length;
    }
    reader.go_to(bit);
    at = {screen + (here - 1), run_end - here};
    carried = {static_cast<int>(next_free), static_cast<int>(width),
               static_cast<int>(previous_code),
               tables.place_of[static_cast<std::size_t>(next_free)]};
}

// Ends at the end code, once the rows have run past the bottom of the screen
// after a whole code, or at a code that cannot be valid. Everything the loop
// changes lives in locals here, where the stores into the screen cannot
// touch them.
//
// The length of every table code's string is kept beside the table, so that
// a walk down a prefix chain counts its steps instead of testing each code
// it meets: the processor knows where the walk ends long before its loads
// are done, and goes on with the next code meanwhile. Short strings take a
// fixed number of steps: the codes below first free are their own prefix and
// last byte, so a walk that has reached the string's first byte stays there.
//
// Counting holds as long as every entry was made from codes of the current
// table, which only a table code right after a clear code breaks (broken
// data: it reaches into entries of an older table, or entries never made).
// From such a code on, each walk tests its codes as it goes, and a chain
// that fills the whole stack, which runs in a circle, ends decoding with
// nothing of the code drawn.
//
// Most strings need no walk at all. An entry's string is on the screen the
// moment the entry is made: the previous string, followed by the first byte
// of the one just put. Every pixel of the screen is stored once and then
// left alone (stray bytes lie only ahead of the last pixel put), so the
// place where an entry's string lies is kept beside it, and the string is
// copied from there when its code comes (decode_placed_codes). The table
// itself is made exactly as the walks make it. A place is kept only for a
// string that went straight into one run with a chunk of room after it, so
// that a copy from it reads nothing beyond the screen; a string cut at an
// edge or split at the end of a row has none and is walked, and a walk that
// puts its string straight gives the code a place again. Strings that begin
// with a code wider than a byte, which the screen does not hold whole, are
// always walked: every string with a code size above 8, and those that begin
// with a clear code drawn as a pixel.
DecodeEnd decode_codes(const CodeValues& values, Raster& raster, Cursor& at, WorkTables& tables) {
    const int clear_code = values.clear_code;
    const int first_free = values.first_free;
    for (int code = 0; code < first_free; ++code) {
        const auto entry = static_cast<std::size_t>(code);
        tables.prefix_of[entry] = static_cast<std::uint16_t>(code);
        tables.suffix_of[entry] = static_cast<std::uint16_t>(code);
        tables.length_of[entry] = 1;
    }
    // A string is gathered from the top of the stack down, last byte first,
    // so that it lies in the order it is drawn.
    std::uint16_t* const stack_top = tables.pixel_stack.data() + table_entries;

    DataBlock block{};
    CodeReader reader(block);
    int next_free = first_free;
    int width = values.start_width;
    int previous_code = 0;
    int first_byte = 0;
    int previous_place = 0;
    bool lengths_hold = true;
    const bool codes_are_bytes = clear_code <= 256;
    std::uint8_t* const screen = raster.screen();
    for (;;) {
        if (lengths_hold && codes_are_bytes && reader.code_in_block()) {
            Carried carried{next_free, width, previous_code, previous_place};
            decode_placed_codes(values, tables, reader, at, screen, carried);
            if (carried.previous_place != previous_place) {
                next_free = carried.next_free;
                width = carried.width;
                previous_code = carried.previous_code;
                previous_place = carried.previous_place;
                first_byte = screen[previous_place - 1];
            }
        }
        int code = reader.next(width);
        // Single bytes, the commonest codes of a busy picture, in a loop of
        // their own that needs few values at hand.
        while (code < clear_code) {
            if (at.room > copy_chunk) {
                const int place = static_cast<int>(at.dest - screen) + 1;
                *at.dest++ = static_cast<std::uint8_t>(code);
                --at.room;
                add_table_entry(tables, next_free, width, previous_code, code, previous_place);
                previous_place = place;
            } else {
                if (raster.put_byte(at, code)) return DecodeEnd::finished;
                add_table_entry(tables, next_free, width, previous_code, code, 0);
                previous_place = 0;
            }
            previous_code = code;
            first_byte = code;
            // Back to the codes that need no walk as soon as they can go on.
            if (lengths_hold && codes_are_bytes && at.room > 1 && reader.code_in_block()) break;
            code = reader.next(width);
        }
        if (code < clear_code) continue;
        int place_here = 0;
        if (code > values.end_code && code <= next_free) {
            const bool repeats_first_byte = code == next_free;
            bool past_bottom = false;
            if (lengths_hold) {
                const int length = tables.length_of[static_cast<std::size_t>(
                                       repeats_first_byte ? previous_code : code)] +
                                   (repeats_first_byte ? 1 : 0);
                const bool straight = length + copy_chunk <= at.room;
                std::uint8_t* const to = at.dest;
                // A string too long for words is walked beside the next one,
                // where codes are wider than bytes; otherwise on its own, so
                // that it gets a place.
                DecoderState state{next_free, width, previous_code, first_byte};
                if (!codes_are_bytes && length > 2 * word_bytes &&
                    decode_two_codes(values, tables, reader, at, raster, stack_top, code, length,
                                     repeats_first_byte, state, past_bottom)) {
                    if (past_bottom) return DecodeEnd::finished;
                    next_free = state.next_free;
                    width = state.width;
                    previous_code = state.previous_code;
                    first_byte = state.first_byte;
                    previous_place = 0;
                    continue;
                }
                WordWalk walk =
                    start_word_walk(tables, code, previous_code, first_byte, repeats_first_byte);
                // Short strings go by classes, each walking a fixed number of
                // steps: one byte apart from 3 to 6, the lengths of most of the
                // game's strings, two bytes apart above, wasting one step at
                // most. More classes (one for 2, or for 7) make the compiler
                // turn these tests into a jump table, whose indirect jump the
                // processor guesses far worse: 10-30 % slower.
                if (length <= 3) {
                    past_bottom =
                        walk_and_put_words<3>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 4) {
                    past_bottom =
                        walk_and_put_words<4>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 5) {
                    past_bottom =
                        walk_and_put_words<5>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 6) {
                    past_bottom =
                        walk_and_put_words<6>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 8) {
                    past_bottom =
                        walk_and_put_words<8>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 10) {
                    past_bottom =
                        walk_and_put_words<10>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 12) {
                    past_bottom =
                        walk_and_put_words<12>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 14) {
                    past_bottom =
                        walk_and_put_words<14>(tables, walk, length, raster, at, first_byte);
                } else if (length <= 16) {
                    past_bottom =
                        walk_and_put_words<16>(tables, walk, length, raster, at, first_byte);
                } else {
                    std::uint16_t* const string = stack_top - length;
                    first_byte = walk_onto_stack(tables, code, previous_code, first_byte,
                                                 repeats_first_byte, stack_top, string);
                    past_bottom = raster.put(at, string, length);
                }
                if (straight && first_byte < 256) place_here = static_cast<int>(to - screen) + 1;
            } else {
                const std::uint16_t* const string =
                    walk_testing_each_code(tables, code, previous_code, first_byte,
                                           repeats_first_byte, first_free, stack_top);
                if (string == nullptr) return DecodeEnd::finished;
                first_byte = string[0];
                past_bottom = raster.put(at, string, stack_top - string);
            }
            if (past_bottom) return DecodeEnd::finished;
        } else if (code == clear_code) {
            // The code after a clear makes no entry; it is drawn as it is.
            next_free = first_free;
            width = values.start_width;
            code = reader.next(width);
            if (code == data_ended) return DecodeEnd::data_ended;
            if (code >= first_free) lengths_hold = false;
            previous_code = code;
            first_byte = code;
            previous_place =
                at.room > copy_chunk && code < 256 ? static_cast<int>(at.dest - screen) + 1 : 0;
            if (raster.put_byte(at, code) || code == values.end_code) return DecodeEnd::finished;
            continue;
        } else {
            // The end code, a code above next free, or no more data.
            return code == data_ended ? DecodeEnd::data_ended : DecodeEnd::finished;
        }
        add_table_entry(tables, next_free, width, previous_code, first_byte,
                        place_here != 0 ? previous_place : 0);
        if (place_here != 0)
            tables.place_of[static_cast<std::size_t>(code)] =
                static_cast<std::uint16_t>(place_here);
        previous_place = place_here;
        previous_code = code;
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
    picture_file = {name, false};
    picture_file.made_by_open = open_binary(name);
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
        Raster raster(image, display.pixels.data(), work_tables->screen_before.data());
        Cursor at = raster.start();
        const DecodeEnd end = decode_codes(code_values(min_code_size), raster, at, *work_tables);
        raster.put_back_ahead(at);
        // The block terminator came before the end code: no byte to give.
        if (end == DecodeEnd::data_ended) stop_program("Illegal function call", "decode_image");
    }
    finish_decoding();
}

}  // namespace updrift
