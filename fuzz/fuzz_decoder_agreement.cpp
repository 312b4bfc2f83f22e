// libFuzzer target holding the game's fast picture decoder to the plain one
// that defines it: the same image data, placed the same way, decoded by
// both onto the same screen, must give the same screen byte for byte and
// end the same way (finished, or a data byte wanted from the block
// terminator).
//
// The input is a few bytes that pick the image descriptor and the code size,
// then the image data: either the input's bytes as they are (from the length
// byte of the first data sub-block on), or codes made from the input's byte
// pairs, mostly valid ones that follow the table as it grows, packed into
// sub-blocks. The screen starts as a pattern rather than one colour, so that
// a stray byte left beyond the last pixel shows.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/picture_gif_builder.h"
#include "fuzz_support.h"
#include "picture/decoder.h"
#include "picture_mutator.h"
#include "platform/platform.h"

namespace {

using namespace updrift;

using Screen = std::array<std::uint8_t, screen_bytes>;

// The input, read as 0 past its end.
struct InputReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

int next_byte(InputReader& input) {
    return input.position < input.size ? input.data[input.position++] : 0;
}

bool at_end(const InputReader& input) { return input.position >= input.size; }

// Positions and sizes where decoding meets an edge: the screen's sides and
// bottom, rows that end inside strings, interlace passes without rows, and
// the ends of the 16-bit range.
constexpr std::array<int, 16> lefts = {0,   0,   3,   150, 290, 300,  305,   310,
                                       318, 319, 320, -1,  -9,  -400, 32767, -32768};
constexpr std::array<int, 16> tops = {0,   0,   5,   100, 190, 197,  198,   199,
                                      200, 201, 250, -1,  -8,  -300, 32767, -32768};
constexpr std::array<int, 16> widths = {1,   2,   7,   16, 100,  316, 319,   320,
                                        321, 400, 700, -1, -320, 0,   32767, -32768};
constexpr std::array<int, 16> heights = {1,   2, 3,  4,   5, 9,  40,    200,
                                         240, 0, -1, -50, 8, 16, 32767, -32768};
// Mostly the sizes pictures have; now and then one the tables barely hold,
// or one they cannot hold at all.
constexpr std::array<int, 16> code_sizes = {2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 1, 0, 9, 10, 11, 12};

struct Setup {
    ImageDescriptor image;
    int min_code_size = 8;
    bool raw_data = false;
    bool end_code_last = false;
    int block_bytes = 255;
};

Setup read_setup(InputReader& input) {
    Setup setup;
    const int flags = next_byte(input);
    const int place = next_byte(input);
    const int size = next_byte(input);
    setup.image.left = static_cast<std::int16_t>(lefts[static_cast<std::size_t>(place & 15)]);
    setup.image.top = static_cast<std::int16_t>(tops[static_cast<std::size_t>(place >> 4)]);
    setup.image.width = static_cast<std::int16_t>(widths[static_cast<std::size_t>(size & 15)]);
    setup.image.height = static_cast<std::int16_t>(heights[static_cast<std::size_t>(size >> 4)]);
    setup.image.interlaced = (flags & 1) != 0;
    setup.raw_data = (flags & 2) != 0;
    setup.end_code_last = (flags & 4) != 0;
    setup.min_code_size = code_sizes[static_cast<std::size_t>(flags >> 4)];
    const int block_bytes = next_byte(input);
    setup.block_bytes = block_bytes == 0 ? 255 : block_bytes;
    return setup;
}

// One code from two input bytes, chosen against the table as a decoder
// builds it: single bytes, table codes up to next free (often the newest
// ones, which make long strings), next free itself, now and then any value
// of the current width, valid or not, and rarely a clear code or the end
// code, so that tables fill and widths grow to 12 bits.
int some_code(const testing::CodeWriter& writer, int choice, int value) {
    const int clear = testing::clear_code_of(writer.min_code_size);
    const int first_free = clear + 2;
    const int table_codes = writer.next_free - first_free + 1;
    if (choice == 0) return clear;
    if (choice == 1) return clear + 1;
    const int slot = choice % 32;
    if (slot < 12) return value % clear;
    if (slot < 22) return writer.next_free - value % std::min(table_codes, 4);
    if (slot < 27) return first_free + (choice << 8 | value) % table_codes;
    if (slot < 31) return writer.next_free;
    return choice << 8 | value;
}

std::vector<std::uint8_t> sub_blocks_of(const std::vector<std::uint8_t>& packed, int block_bytes) {
    std::vector<std::uint8_t> data;
    for (std::size_t at = 0; at < packed.size(); at += static_cast<std::size_t>(block_bytes)) {
        const std::size_t length =
            std::min(packed.size() - at, static_cast<std::size_t>(block_bytes));
        data.push_back(static_cast<std::uint8_t>(length));
        data.insert(data.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                    packed.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    data.push_back(0);  // the block terminator
    return data;
}

// The codes made from the rest of the input. A code size the tables cannot
// hold gets the codes of the largest one they can.
std::vector<std::uint8_t> coded_data(InputReader& input, const Setup& setup) {
    const int min_code_size = std::min(std::max(setup.min_code_size, 0), 11);
    testing::CodeWriter writer = testing::code_writer(min_code_size);
    testing::write_code(writer, testing::clear_code_of(min_code_size));
    while (!at_end(input)) {
        const int choice = next_byte(input);
        const int value = next_byte(input);
        const int code = some_code(writer, choice, value) & ((1 << writer.width) - 1);
        testing::write_code(writer, code);
    }
    if (setup.end_code_last) testing::write_code(writer, testing::end_code_of(min_code_size));
    return sub_blocks_of(testing::packed_bytes(writer.packer), setup.block_bytes);
}

std::vector<std::uint8_t> image_data(InputReader& input, const Setup& setup) {
    if (!setup.raw_data) return coded_data(input, setup);
    return {input.data + input.position, input.data + input.size};
}

Screen patterned_screen() {
    Screen screen;
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>(i * 37 + i / screen_width * 11);
    return screen;
}

const char* end_name(DecodeEnd end) {
    return end == DecodeEnd::finished ? "finished" : "data ended";
}

// The game's decoder on a fresh headless platform, reading the data from the
// open file as load_image leaves it, onto the display's screen.
DecodeEnd decode_fast(const std::vector<std::uint8_t>& data, const Setup& setup,
                      const Screen& start) {
    const std::string& file = fuzzing::memory_file(data.data(), data.size());
    DecodeEnd end = DecodeEnd::finished;
    const ProgramExit exit = fuzzing::run_game_part([&] {
        open_binary(file);
        display.pixels = start;
        make_work_tables();
        end = decode_image_data(setup.image, setup.min_code_size);
        close_file();
        release_work_tables();
    });
    if (exit.status != -1) fuzzing::fail("the fast decoder ended the program");
    return end;
}

void check_agreement(const Setup& setup, DecodeEnd fast_end, DecodeEnd rules_end,
                     const Screen& rules_screen) {
    if (fast_end != rules_end)
        fuzzing::fail(std::string("the decoders end differently: fast ") + end_name(fast_end) +
                      ", rules " + end_name(rules_end));
    if (display.pixels == rules_screen) return;
    for (std::size_t i = 0; i < screen_bytes; ++i) {
        if (display.pixels[i] == rules_screen[i]) continue;
        fuzzing::fail(
            "the screens differ at (" + std::to_string(i % screen_width) + ", " +
            std::to_string(i / screen_width) + "): fast " + std::to_string(display.pixels[i]) +
            ", rules " + std::to_string(rules_screen[i]) + "; image " +
            std::to_string(setup.image.width) + " x " + std::to_string(setup.image.height) +
            " at (" + std::to_string(setup.image.left) + ", " + std::to_string(setup.image.top) +
            ")" + (setup.image.interlaced ? " interlaced" : "") + ", code size " +
            std::to_string(setup.min_code_size));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input{data, size};
    const Setup setup = read_setup(input);
    const std::vector<std::uint8_t> file = image_data(input, setup);
    static const Screen start = patterned_screen();

    Screen rules_screen = start;
    const DecodeEnd rules_end =
        decode_image_by_rules(file, setup.image, setup.min_code_size, rules_screen);
    const DecodeEnd fast_end = decode_fast(file, setup, start);
    check_agreement(setup, fast_end, rules_end, rules_screen);
    return 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

// Half the mutations are libFuzzer's own; the other half write a new input
// whose image data comes from a real LZW encoder (picture_mutator.h), the
// streams with long strings and full tables that pictures have.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    fuzzing::Random random(seed);
    if (fuzzing::chance(random, 2) || max_size < 4) return LLVMFuzzerMutate(data, size, max_size);
    const int code_size_slot = fuzzing::pick(random, 0, 15);
    const int min_code_size =
        std::min(std::max(code_sizes[static_cast<std::size_t>(code_size_slot)], 1), 11);
    const int block_bytes = fuzzing::chance(random, 3) ? fuzzing::pick(random, 1, 255) : 255;
    std::vector<std::uint8_t> input = {
        static_cast<std::uint8_t>(code_size_slot << 4 | 2 | fuzzing::pick(random, 0, 1)),
        static_cast<std::uint8_t>(fuzzing::pick(random, 0, 255)),
        static_cast<std::uint8_t>(fuzzing::pick(random, 0, 255)),
        static_cast<std::uint8_t>(block_bytes)};
    const std::vector<std::uint8_t> stream = sub_blocks_of(
        fuzzing::lzw_stream(random, min_code_size, fuzzing::some_pixels(random, min_code_size)),
        block_bytes);
    input.insert(input.end(), stream.begin(), stream.end());
    input.resize(std::min(input.size(), max_size));
    std::memcpy(data, input.data(), input.size());
    return input.size();
}
