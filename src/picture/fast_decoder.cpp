// The game's fast decoder: the codes of the image data decoded straight
// into the screen, each string copied from where it already lies on the
// screen, walked into words, or walked onto the stack beside the next one.
// decode_image_by_rules (rules_decoder.cpp) says what it must give.
#include <cstdint>
#include <memory>
#include <optional>

#include "picture/code_reader.h"
#include "picture/decoder.h"
#include "picture/fast_decoder.h"
#include "picture/raster.h"
#include "picture/string_walks.h"

namespace updrift {

namespace decoding {

namespace {

// Made when load_image starts, released when decoding ends.
std::unique_ptr<WorkTables> work_tables;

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

// What the steps of decoding work on, beside what changes from code to code.
struct Decoder {
    const CodeValues& values;
    WorkTables& tables;
    CodeReader& reader;
    Raster& raster;
    Cursor& at;
    std::uint8_t* screen;
    // A string is gathered from the top of the stack down, last byte first,
    // so that it lies in the order it is drawn.
    std::uint16_t* stack_top;
    // Whether every code below the clear code is a byte the screen can hold.
    bool codes_are_bytes;
};

// The codes below first free are their own prefix and last byte, and their
// strings are one byte long.
void make_single_byte_codes(WorkTables& tables, int first_free) {
    for (int code = 0; code < first_free; ++code) {
        const auto entry = static_cast<std::size_t>(code);
        tables.prefix_of[entry] = static_cast<std::uint16_t>(code);
        tables.suffix_of[entry] = static_cast<std::uint16_t>(code);
        tables.length_of[entry] = 1;
    }
}

// Whether the codes that need no walk can go on from here.
[[gnu::always_inline]] inline bool placed_codes_can_go(const Decoder& decoder,
                                                       const DecoderState& state) {
    return state.lengths_hold && decoder.codes_are_bytes && decoder.reader.code_in_block();
}

// Takes the codes that need no walk, out of line with a copy of the state.
[[gnu::always_inline]] inline void take_placed_codes(const Decoder& decoder, DecoderState& state) {
    Carried carried{state.next_free, state.width, state.previous_code, state.previous_place};
    decode_placed_codes(decoder.values, decoder.tables, decoder.reader, decoder.at, decoder.screen,
                        carried);
    if (carried.previous_place == state.previous_place) return;
    state.next_free = carried.next_free;
    state.width = carried.width;
    state.previous_code = carried.previous_code;
    state.previous_place = carried.previous_place;
    state.first_byte = decoder.screen[state.previous_place - 1];
}

// Single bytes, the commonest codes of a busy picture, in a loop of their
// own that needs few values at hand. Leaves in code the first code that is
// not a single byte, or a single byte still to be read from where the codes
// that need no walk can take it; true once the rows have run past the
// bottom.
[[gnu::always_inline]] inline bool put_single_bytes(const Decoder& decoder, DecoderState& state,
                                                    int& code) {
    Cursor& at = decoder.at;
    while (code < decoder.values.clear_code) {
        if (at.room > copy_chunk) {
            const int place = static_cast<int>(at.dest - decoder.screen) + 1;
            *at.dest++ = static_cast<std::uint8_t>(code);
            --at.room;
            add_table_entry(decoder.tables, state.next_free, state.width, state.previous_code, code,
                            state.previous_place);
            state.previous_place = place;
        } else {
            if (decoder.raster.put_byte(at, code)) return true;
            add_table_entry(decoder.tables, state.next_free, state.width, state.previous_code, code,
                            0);
            state.previous_place = 0;
        }
        state.previous_code = code;
        state.first_byte = code;
        // Back to the codes that need no walk as soon as they can go on.
        if (at.room > 1 && placed_codes_can_go(decoder, state)) return false;
        code = decoder.reader.next(state.width);
    }
    return false;
}

// A clear code: next free, width and mask start again; the code after it
// makes no entry and is drawn as it is. Gives how decoding ends, if it does.
[[gnu::always_inline]] inline std::optional<DecodeEnd> restart_table(const Decoder& decoder,
                                                                     DecoderState& state) {
    const CodeValues& values = decoder.values;
    state.next_free = values.first_free;
    state.width = values.start_width;
    const int code = decoder.reader.next(state.width);
    if (code == data_ended) return DecodeEnd::data_ended;
    if (code >= values.first_free) state.lengths_hold = false;
    state.previous_code = code;
    state.first_byte = code;
    Cursor& at = decoder.at;
    state.previous_place =
        at.room > copy_chunk && code < 256 ? static_cast<int>(at.dest - decoder.screen) + 1 : 0;
    if (decoder.raster.put_byte(at, code) || code == values.end_code) return DecodeEnd::finished;
    return std::nullopt;
}

// Walks a string whose length is known and puts it: short strings by
// classes, each walking a fixed number of steps, longer ones onto the
// stack. True once the rows have run past the bottom.
//
// The classes are one byte apart from 3 to 6, the lengths of most of the
// game's strings, two bytes apart above, wasting one step at most. More
// classes (one for 2, or for 7) make the compiler turn these tests into a
// jump table, whose indirect jump the processor guesses far worse
// (bench/picture_bench.cpp measures it).
[[gnu::always_inline]] inline bool put_walked_string(const Decoder& decoder, DecoderState& state,
                                                     int code, int length,
                                                     bool repeats_first_byte) {
    const WorkTables& tables = decoder.tables;
    Raster& raster = decoder.raster;
    Cursor& at = decoder.at;
    int& first_byte = state.first_byte;
    WordWalk walk =
        start_word_walk(tables, code, state.previous_code, first_byte, repeats_first_byte);
    if (length <= 3) return walk_and_put_words<3>(tables, walk, length, raster, at, first_byte);
    if (length <= 4) return walk_and_put_words<4>(tables, walk, length, raster, at, first_byte);
    if (length <= 5) return walk_and_put_words<5>(tables, walk, length, raster, at, first_byte);
    if (length <= 6) return walk_and_put_words<6>(tables, walk, length, raster, at, first_byte);
    if (length <= 8) return walk_and_put_words<8>(tables, walk, length, raster, at, first_byte);
    if (length <= 10) return walk_and_put_words<10>(tables, walk, length, raster, at, first_byte);
    if (length <= 12) return walk_and_put_words<12>(tables, walk, length, raster, at, first_byte);
    if (length <= 14) return walk_and_put_words<14>(tables, walk, length, raster, at, first_byte);
    if (length <= 16) return walk_and_put_words<16>(tables, walk, length, raster, at, first_byte);
    std::uint16_t* const string = decoder.stack_top - length;
    first_byte = walk_onto_stack(tables, code, state.previous_code, first_byte, repeats_first_byte,
                                 decoder.stack_top, string);
    return raster.put(at, string, length);
}

// After a table code's string: the entry it makes, and its place when its
// string went straight into one run with a chunk of room after it.
[[gnu::always_inline]] inline void add_entry_after_string(WorkTables& tables, DecoderState& state,
                                                          int code, int place_here) {
    add_table_entry(tables, state.next_free, state.width, state.previous_code, state.first_byte,
                    place_here != 0 ? state.previous_place : 0);
    if (place_here != 0)
        tables.place_of[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(place_here);
    state.previous_place = place_here;
    state.previous_code = code;
}

// A table code up to next free: its string walked down the prefix chain
// and put, then the entry after it. A code equal to next free is the
// previous string followed by its own first byte. True once decoding ends.
[[gnu::always_inline]] inline bool put_table_code(const Decoder& decoder, DecoderState& state,
                                                  int code) {
    const bool repeats_first_byte = code == state.next_free;
    Cursor& at = decoder.at;
    int place_here = 0;
    if (state.lengths_hold) {
        const int length = decoder.tables.length_of[static_cast<std::size_t>(
                               repeats_first_byte ? state.previous_code : code)] +
                           (repeats_first_byte ? 1 : 0);
        const bool straight = length + copy_chunk <= at.room;
        std::uint8_t* const to = at.dest;
        // A string too long for words is walked beside the next one, where
        // codes are wider than bytes; otherwise on its own, so that it gets
        // a place.
        bool past_bottom = false;
        if (!decoder.codes_are_bytes && length > 2 * word_bytes &&
            decode_two_codes(decoder.values, decoder.tables, decoder.reader, at, decoder.raster,
                             decoder.stack_top, code, length, repeats_first_byte, state,
                             past_bottom)) {
            state.previous_place = 0;
            return past_bottom;
        }
        if (put_walked_string(decoder, state, code, length, repeats_first_byte)) return true;
        if (straight && state.first_byte < 256)
            place_here = static_cast<int>(to - decoder.screen) + 1;
    } else {
        const std::uint16_t* const string = walk_testing_each_code(
            decoder.tables, code, state.previous_code, state.first_byte, repeats_first_byte,
            decoder.values.first_free, decoder.stack_top);
        if (string == nullptr) return true;
        state.first_byte = string[0];
        if (decoder.raster.put(at, string, decoder.stack_top - string)) return true;
    }
    add_entry_after_string(decoder.tables, state, code, place_here);
    return false;
}

// Ends at the end code, once the rows have run past the bottom of the screen
// after a whole code, or at a code that cannot be valid. Everything the loop
// changes lives in its local state, where the stores into the screen cannot
// touch it.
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
    make_single_byte_codes(tables, values.first_free);
    DataBlock block{};
    CodeReader reader(block);
    const Decoder decoder{values,
                          tables,
                          reader,
                          raster,
                          at,
                          raster.screen(),
                          tables.pixel_stack.data() + table_entries,
                          values.clear_code <= 256};
    DecoderState state{values.first_free, values.start_width, 0, 0, 0, true};
    for (;;) {
        if (placed_codes_can_go(decoder, state)) take_placed_codes(decoder, state);
        int code = reader.next(state.width);
        if (code < values.clear_code) {
            if (put_single_bytes(decoder, state, code)) return DecodeEnd::finished;
            if (code < values.clear_code) continue;
        }
        if (code == values.end_code) return DecodeEnd::finished;
        if (code == values.clear_code) {
            if (const std::optional<DecodeEnd> end = restart_table(decoder, state)) return *end;
            continue;
        }
        // A code above next free cannot be valid; no more data is above them all.
        if (code > state.next_free)
            return code == data_ended ? DecodeEnd::data_ended : DecodeEnd::finished;
        if (put_table_code(decoder, state, code)) return DecodeEnd::finished;
    }
}

}  // namespace

}  // namespace decoding

void make_work_tables() { decoding::work_tables.reset(new decoding::WorkTables); }

void release_work_tables() { decoding::work_tables.reset(); }

DecodeEnd decode_image_data(const ImageDescriptor& image, int min_code_size) {
    using namespace decoding;
    if (!work_tables) make_work_tables();
    if (!can_decode(image, min_code_size)) return DecodeEnd::finished;
    Raster raster(image, display.pixels.data(), work_tables->screen_before.data());
    Cursor at = raster.start();
    const DecodeEnd end = decode_codes(code_values(min_code_size), raster, at, *work_tables);
    raster.put_back_ahead(at);
    return end;
}

void decode_image(const ImageDescriptor& image, int min_code_size) {
    // The block terminator came before the end code: no byte to give.
    if (decode_image_data(image, min_code_size) == DecodeEnd::data_ended)
        stop_program_reading_file("Illegal function call", "decode_image");
    close_file();
    release_work_tables();
}

}  // namespace updrift
