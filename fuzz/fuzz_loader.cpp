// libFuzzer target for the picture loader: any bytes as a picture file,
// held in memory and loaded on a fresh headless display. Beyond the sanitizers' own checks it
// verifies that the loader touched nothing of the display but the screen,
// the palette entries its colour table names, the colour ports and the text
// cursor: a store past the 64,000 screen bytes would land in the palette.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "backends/headless/headless.h"
#include "fuzz_support.h"
#include "picture/picture.h"
#include "picture_mutator.h"
#include "platform/platform.h"

namespace {

using namespace updrift;

// What the loader should have done to the palette: read independently of
// the loader, the way the file's blocks lead up to the image data.
struct ExpectedLoad {
    bool reaches_mode_switch = false;
    bool has_colour_table = false;
    int colour_count = 0;
    std::size_t colour_table_at = 0;
};

struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

int next_byte(ByteReader& reader) {
    const int value = reader.position < reader.size ? reader.data[reader.position] : 0;
    ++reader.position;
    return value;
}

void skip_bytes(ByteReader& reader, std::size_t count) { reader.position += count; }

ExpectedLoad expected_load(const std::uint8_t* data, std::size_t size) {
    ExpectedLoad expected;
    ByteReader reader{data, size};
    skip_bytes(reader, 10);
    const int flags = next_byte(reader);
    next_byte(reader);  // background
    if (next_byte(reader) != 0) return expected;
    expected.has_colour_table = (flags & 128) != 0;
    expected.colour_count = 1 << ((flags & 7) + 1);
    expected.colour_table_at = reader.position;
    if (expected.has_colour_table)
        skip_bytes(reader, static_cast<std::size_t>(3 * expected.colour_count));
    for (;;) {
        const int introducer = next_byte(reader);
        if (introducer == 0x2C) break;
        if (introducer != 0x21) return expected;
        next_byte(reader);  // label
        for (int length = next_byte(reader); length != 0; length = next_byte(reader))
            skip_bytes(reader, static_cast<std::size_t>(length));
    }
    skip_bytes(reader, 8);
    if ((next_byte(reader) & 128) != 0) return expected;
    expected.reaches_mode_switch = true;
    return expected;
}

Rgb6 expected_palette_entry(const ExpectedLoad& expected, const std::uint8_t* data,
                            std::size_t size, int entry) {
    if (!expected.reaches_mode_switch || !expected.has_colour_table ||
        entry >= expected.colour_count)
        return default_palette[static_cast<std::size_t>(entry)];
    Rgb6 colour{};
    for (std::size_t component = 0; component < 3; ++component) {
        const std::size_t at =
            expected.colour_table_at + static_cast<std::size_t>(3 * entry) + component;
        colour[component] = static_cast<std::uint8_t>((at < size ? data[at] : 0) / 4);
    }
    return colour;
}

using fuzzing::fail;

constexpr double key_after_ms = 20;

void check_display(const std::uint8_t* data, std::size_t size) {
    const ExpectedLoad expected = expected_load(data, size);
    if (display.graphics_mode != expected.reaches_mode_switch) fail("display mode");
    for (int entry = 0; entry < 256; ++entry)
        if (display.palette[static_cast<std::size_t>(entry)] !=
            expected_palette_entry(expected, data, size, entry))
            fail("palette entry changed that the colour table does not name");
    if (display.text_colour != default_text_colour) fail("text colour");
    if (display.cursor_row < 1 || display.cursor_row > text_rows) fail("cursor row");
    if (display.cursor_column < 1 || display.cursor_column > text_columns + 1)
        fail("cursor column");
    if (display.dac_index < 0 || display.dac_index > 255) fail("colour port index");
    if (display.dac_component < 0 || display.dac_component > 2) fail("colour port component");
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& picture = fuzzing::memory_file(data, size);
    // A refusal or the stopping report ends the run, as it would end the
    // program. A key soon after the start ends the wait that follows either,
    // which would otherwise keep a refused picture in view for 10 seconds
    // of the game's clock, in a thousand steps.
    headless::Options options;
    options.keys = {{key_after_ms, "a"}};
    fuzzing::run_game_part([&] { load_image(picture); }, std::move(options));
    check_display(data, size);
    return 0;
}

// Half the mutations are libFuzzer's own; the other half write a whole new
// picture from the seed libFuzzer gives; its cross-over mixes the two kinds.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    fuzzing::Random random(seed);
    if (fuzzing::chance(random, 2)) return LLVMFuzzerMutate(data, size, max_size);
    const std::string picture = fuzzing::some_picture(random);
    if (picture.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, picture.data(), picture.size());
    return picture.size();
}
