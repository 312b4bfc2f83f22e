// The picture decoder: LZW codes and their widths, the three ends of
// decoding, and where the pixels go on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture/picture.h"
#include "picture_gif_builder.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::CodeRun;
using testing::events;
using testing::gif_bytes;
using testing::GifFile;
using testing::literal_stream;
using testing::run_headless;
using testing::screen_row_text;
using testing::write_file;

constexpr int returned = -1;  // run_headless's status when the body returns
constexpr int background = 3;

using Screen = std::vector<std::uint8_t>;

Screen background_screen() { return Screen(screen_bytes, background); }

// The screen holds pixels from its first byte on, background after them.
Screen screen_starting_with(const std::vector<int>& pixels) {
    Screen screen = background_screen();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        screen[i] = static_cast<std::uint8_t>(pixels[i]);
    return screen;
}

::testing::AssertionResult screen_is(const Screen& expected) {
    for (int i = 0; i < screen_bytes; ++i)
        if (display.pixels[static_cast<std::size_t>(i)] != expected[static_cast<std::size_t>(i)])
            return ::testing::AssertionFailure()
                   << "pixel (" << i % screen_width << ", " << i / screen_width << ") is "
                   << int(display.pixels[static_cast<std::size_t>(i)]) << ", expected "
                   << int(expected[static_cast<std::size_t>(i)]);
    return ::testing::AssertionSuccess();
}

// An image of the given size with no colour table, on background 3.
GifFile image_of(int width, int height) {
    GifFile gif;
    gif.background = background;
    gif.width = width;
    gif.height = height;
    return gif;
}

ProgramExit show(const GifFile& gif) {
    write_file("pic.efx", gif_bytes(gif));
    return run_headless([] { load_image("pic"); });
}

// ---- Hand-made code streams ----

struct StreamCase {
    const char* what;
    int min_code_size;
    std::vector<CodeRun> runs;
    std::vector<int> pixels;  // what row 0 shows from column 0 on
};

TEST(PictureDecoder, DecodesHandMadeCodeStreams) {
    const std::vector<StreamCase> cases = {
        {"a code equal to next free repeats the previous string's first byte",
         8,
         {{{256, 65, 66, 258, 260, 257}, 9}},
         {65, 66, 65, 66, 65, 66, 65}},
        {"code equal to next free right after the first code",
         8,
         {{{256, 65, 258, 257}, 9}},
         {65, 65, 65}},
        {"the first code need not be a clear code", 8, {{{65, 258, 257}, 9}}, {65, 0, 65}},
        {"codes below the clear code are single pixels",
         2,
         {{{4, 1, 2, 3}, 3}, {{0, 5}, 4}},
         {1, 2, 3, 0}},
        {"code equal to next free after two codes",
         8,
         {{{256, 65, 66, 259, 67, 257}, 9}},
         {65, 66, 66, 66, 67}},
        {"a code one above next free ends the picture",
         8,
         {{{256, 65, 66, 260, 67, 257}, 9}},
         {65, 66}},
        {"a code far above next free ends the picture",
         8,
         {{{256, 65, 66, 511, 67, 257}, 9}},
         {65, 66}},
        {"a clear code right after the clear code", 8, {{{256, 256, 65, 257}, 9}}, {0, 65}},
    };
    for (const StreamCase& stream : cases) {
        SCOPED_TRACE(stream.what);
        const testing::ScratchDir dir;
        GifFile gif = image_of(320, 200);
        gif.min_code_size = stream.min_code_size;
        gif.data = testing::packed_runs(stream.runs);
        const ProgramExit end = show(gif);
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(events("stop").empty());
        EXPECT_TRUE(screen_is(screen_starting_with(stream.pixels)));
    }
}

// ---- Code widths ----

struct WidthStep {
    int codes;
    int width_bits;
};

struct WidthCase {
    const char* what;
    int min_code_size;
    std::vector<WidthStep> literals;  // after the clear code, in its width
    int end_width_bits;
};

TEST(PictureDecoder, WidensCodesWhenNextFreePassesTheMask) {
    const std::vector<WidthCase> cases = {
        {"m = 8: 9 bits until entry 511 is made", 8, {{255, 9}}, 10},
        {"m = 8: 10 bits until entry 1023", 8, {{255, 9}, {512, 10}}, 11},
        {"m = 8: 11 bits until entry 2047", 8, {{255, 9}, {512, 10}, {1024, 11}}, 12},
        {"m = 8: a full table stays at 12 bits",
         8,
         {{255, 9}, {512, 10}, {1024, 11}, {2048, 12}, {300, 12}},
         12},
        {"m = 2", 2, {{3, 3}, {8, 4}, {16, 5}}, 6},
        {"m = 1", 1, {{2, 2}, {3, 3}, {8, 4}}, 5},
        {"m = 0", 0, {{2, 1}, {1, 2}, {3, 3}, {8, 4}}, 5},
        {"m = 11: one step to a full table", 11, {{2047, 12}, {100, 12}}, 12},
    };
    for (const WidthCase& widths : cases) {
        SCOPED_TRACE(widths.what);
        const testing::ScratchDir dir;
        const int clear_code = 1 << widths.min_code_size;
        std::vector<CodeRun> runs = {{{clear_code}, widths.min_code_size + 1}};
        std::vector<int> pixels;
        for (const WidthStep& step : widths.literals) {
            CodeRun run{{}, step.width_bits};
            for (int i = 0; i < step.codes; ++i) {
                const int literal = static_cast<int>((pixels.size() * 7 + 1) %
                                                     static_cast<std::size_t>(clear_code));
                run.codes.push_back(literal);
                pixels.push_back(literal & 0xFF);
            }
            runs.push_back(run);
        }
        runs.push_back({{clear_code + 1}, widths.end_width_bits});
        GifFile gif = image_of(320, 200);
        gif.min_code_size = widths.min_code_size;
        gif.data = testing::packed_runs(runs);
        const ProgramExit end = show(gif);
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(screen_is(screen_starting_with(pixels)));
    }
}

TEST(PictureDecoder, ClearCodeMidStreamRestartsWidthAndTable) {
    const testing::ScratchDir dir;
    std::vector<int> first_part(256);
    for (std::size_t i = 0; i < first_part.size(); ++i) first_part[i] = static_cast<int>(i % 100);
    // 255 codes take the width to 10 bits; one more makes entry 512.
    const std::vector<CodeRun> runs = {
        {{256}, 9},
        {std::vector<int>(first_part.begin(), first_part.begin() + 255), 9},
        {{first_part[255], 256}, 10},
        {{200, 201, 258, 257}, 9},  // 258 is now (200, 201), no longer (0, 1)
    };
    GifFile gif = image_of(320, 200);
    gif.data = testing::packed_runs(runs);
    const ProgramExit end = show(gif);
    EXPECT_EQ(end.status, returned) << end.reason;
    std::vector<int> pixels = first_part;
    pixels.insert(pixels.end(), {200, 201, 200, 201});
    EXPECT_TRUE(screen_is(screen_starting_with(pixels)));
}

// ---- Sub-blocks and the missing end code ----

std::vector<int> test_pattern(int count) {
    std::vector<int> pixels;
    for (int i = 0; i < count; ++i) pixels.push_back((i / 3 + i % 5) % 200 + 10);
    return pixels;
}

TEST(PictureDecoder, CodesRunAcrossSubBlocksOfAnyLength) {
    for (const int block_bytes : {1, 2, 3, 254, 255}) {
        SCOPED_TRACE(block_bytes);
        const testing::ScratchDir dir;
        const std::vector<int> pixels = test_pattern(1000);
        GifFile gif = image_of(320, 200);
        gif.data = literal_stream(8, pixels);
        gif.block_bytes = block_bytes;
        const ProgramExit end = show(gif);
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(screen_is(screen_starting_with(pixels)));
    }
}

TEST(PictureDecoder, FullScreenImageWithoutEndCodeEndsAtTheBottom) {
    const testing::ScratchDir dir;
    const std::vector<int> pixels = test_pattern(screen_bytes);
    GifFile gif = image_of(320, 200);
    gif.data = literal_stream(8, pixels, false);
    const ProgramExit end = show(gif);
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_TRUE(events("stop").empty());
    EXPECT_TRUE(screen_is(screen_starting_with(pixels)));
}

TEST(PictureDecoder, DataEndingBeforeTheEndCodeStopsTheProgram) {
    struct Cut {
        const char* what;
        bool block_terminator;
        bool trailer;
    };
    for (const Cut cut :
         {Cut{"block terminator", true, true}, Cut{"file ends in the data", false, false}}) {
        SCOPED_TRACE(cut.what);
        const testing::ScratchDir dir;
        const std::vector<int> pixels = test_pattern(500);
        GifFile gif = image_of(100, 50);
        gif.data = literal_stream(8, pixels, false);
        gif.block_terminator = cut.block_terminator;
        gif.trailer = cut.trailer;
        ::testing::internal::CaptureStderr();
        const ProgramExit end = show(gif);
        // stderr names the file, as a refused picture's report does; the
        // screen shows the report alone.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "updrift: pic.efx: Illegal function call in decode_image\n");
        bool report_shown = false;
        for (int row = 1; row <= text_rows; ++row) {
            const std::string text = screen_row_text(row);
            report_shown |= text.rfind("Illegal function call in decode_image", 0) == 0 &&
                            text.find("pic.efx") == std::string::npos;
        }
        EXPECT_TRUE(report_shown);
        EXPECT_STREQ(end.reason, "idle");  // the stopping report waits for a key
        EXPECT_EQ(events("stop"), std::vector<std::string>{"stop\tIllegal function call"});
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ(display.pixels[static_cast<std::size_t>(i / 100 * screen_width + i % 100)],
                      pixels[static_cast<std::size_t>(i)]);
    }
}

// ---- Interlaced row order ----

struct InterlaceCase {
    const char* what;
    int top;
    int height;
    std::vector<int> rows;  // screen rows in the order they are filled
};

std::vector<int> rows_from(int first, int last, int step) {
    std::vector<int> rows;
    for (int row = first; row <= last; row += step) rows.push_back(row);
    return rows;
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(PictureDecoder, FillsInterlacedRowsInPassOrder) {
    const std::vector<InterlaceCase> cases = {
        {"40 rows at top 100", 100, 40,
         joined({rows_from(100, 132, 8), rows_from(104, 136, 8), rows_from(102, 138, 4),
                 rows_from(101, 139, 2)})},
        {"3 rows", 0, 3, {0, 2, 1}},
        {"1 row", 0, 1, {0}},
        {"2 rows", 0, 2, {0, 1}},
        {"4 rows", 0, 4, {0, 2, 1, 3}},
        {"5 rows", 0, 5, {0, 4, 2, 1, 3}},
        {"the whole screen", 0, 200,
         joined({rows_from(0, 192, 8), rows_from(4, 196, 8), rows_from(2, 198, 4),
                 rows_from(1, 199, 2)})},
        {"240 rows stop in their first pass", 0, 240, rows_from(0, 192, 8)},
    };
    constexpr int width = 16;
    for (const InterlaceCase& interlace : cases) {
        SCOPED_TRACE(interlace.what);
        const testing::ScratchDir dir;
        std::vector<int> pixels;  // the image's n-th row in the file is all n + 10
        for (int n = 0; n < interlace.height; ++n) pixels.insert(pixels.end(), width, n + 10);
        GifFile gif = image_of(width, interlace.height);
        gif.top = interlace.top;
        gif.image_flags = 0x40 | 0x3F;  // interlaced; the low bits mean nothing
        gif.data = literal_stream(8, pixels);
        const ProgramExit end = show(gif);
        EXPECT_EQ(end.status, returned) << end.reason;
        Screen expected = background_screen();
        for (std::size_t n = 0; n < interlace.rows.size(); ++n)
            for (int x = 0; x < width; ++x)
                expected[static_cast<std::size_t>(interlace.rows[n] * screen_width + x)] =
                    static_cast<std::uint8_t>(n + 10);
        EXPECT_TRUE(screen_is(expected));
    }
}

// ---- Placement at the edges of the screen ----

struct PlacementCase {
    const char* what;
    int left;  // as the file's 16-bit word holds it
    int top;
    int width;
    int height;
    int rows_in_data;  // may run past the height: rows simply go on downwards
};

int signed_word(int word) { return word >= 0x8000 ? word - 0x10000 : word; }

TEST(PictureDecoder, DropsPixelsOutsideTheScreen) {
    const std::vector<PlacementCase> cases = {
        {"400 pixels wide", 0, 0, 400, 3, 3},
        {"past the right edge", 318, 5, 4, 3, 3},
        {"left of and above the screen", 0xFFFE, 0xFFFF, 4, 3, 3},
        {"far left and far above", 0x8000, 0x8000, 7, 2, 2},
        {"far right", 0x7FFF, 10, 0x7FFF, 1, 1},
        {"past the bottom", 5, 197, 6, 8, 8},
        {"rows go on past the height", 7, 40, 9, 2, 4},
        {"a column left of the screen on every row", 0xFFFF, 150, 321, 60, 60},
    };
    for (const PlacementCase& place : cases) {
        SCOPED_TRACE(place.what);
        const testing::ScratchDir dir;
        const int left = signed_word(place.left);
        const int top = signed_word(place.top);
        std::vector<int> pixels;
        Screen expected = background_screen();
        for (int row = 0; row < place.rows_in_data; ++row)
            for (int column = 0; column < place.width; ++column) {
                const int value = (column * 3 + row * 5) % 200 + 10;
                pixels.push_back(value);
                const int x = left + column;
                const int y = top + row;
                if (x >= 0 && x < screen_width && y >= 0 && y < screen_height)
                    expected[static_cast<std::size_t>(y * screen_width + x)] =
                        static_cast<std::uint8_t>(value);
            }
        GifFile gif = image_of(place.width, place.height);
        gif.left = place.left;
        gif.top = place.top;
        gif.data = literal_stream(8, pixels);
        const ProgramExit end = show(gif);
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(screen_is(expected));
        EXPECT_EQ(display.palette, default_palette);
        EXPECT_EQ(display.text_colour, default_text_colour);
    }
}

TEST(PictureDecoder, FinishesTheCodeThatRunsPastTheBottomWithoutStoringIt) {
    const testing::ScratchDir dir;
    GifFile gif = image_of(4, 2);
    gif.top = 199;
    // 258 is (1, 2): its 1 ends row 199 and its 2 would start row 200. No
    // end code follows; the block terminator is never reached.
    gif.data = testing::packed_runs({{{256, 1, 2, 3, 258}, 9}});
    const ProgramExit end = show(gif);
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_TRUE(events("stop").empty());
    Screen expected = background_screen();
    for (int x = 0; x < 4; ++x)
        expected[static_cast<std::size_t>(199 * screen_width + x)] =
            static_cast<std::uint8_t>(x == 3 ? 1 : x + 1);
    EXPECT_TRUE(screen_is(expected));
    EXPECT_EQ(display.palette, default_palette);
}

// ---- Images the decoder does not draw, and broken data ----

struct UndrawnCase {
    const char* what;
    int min_code_size;
    int width;
    std::vector<std::uint8_t> data;  // what a decoder that went on would draw
};

TEST(PictureDecoder, EndsQuietlyOnImagesItCannotDraw) {
    const std::vector<std::uint8_t> pattern = literal_stream(8, test_pattern(300));
    const std::vector<UndrawnCase> cases = {
        {"code size 12", 12, 10, testing::packed_runs({{{4096, 5, 6, 7, 4097}, 13}})},
        {"code size 13", 13, 10, testing::packed_runs({{{8192, 5, 6, 7, 8193}, 14}})},
        {"code size 255", 255, 10, pattern},
        {"width 0", 8, 0, pattern},
    };
    for (const UndrawnCase& undrawn : cases) {
        SCOPED_TRACE(undrawn.what);
        const testing::ScratchDir dir;
        GifFile gif = image_of(undrawn.width, 10);
        gif.screen_flags = 0x80;
        gif.colour_table = {40, 80, 120, 0, 0, 0};
        gif.min_code_size = undrawn.min_code_size;
        gif.data = undrawn.data;
        write_file("pic.efx", gif_bytes(gif));
        GifFile next = image_of(1, 1);
        next.data = literal_stream(8, {1});
        write_file("next.efx", gif_bytes(next));
        bool returned_from_load = false;
        Screen drawn;
        const ProgramExit end = run_headless([&] {
            load_image("pic");
            returned_from_load = true;
            drawn.assign(display.pixels.begin(), display.pixels.end());
            load_image("next");  // the file was closed
        });
        EXPECT_TRUE(returned_from_load);
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(events("stop").empty());
        EXPECT_TRUE(drawn == background_screen());
        EXPECT_EQ(display.palette[0], (Rgb6{10, 20, 30}));
    }
}

// Strings are put into a row a whole word at a time; what a word puts
// beyond its string is covered by the strings that follow, or taken back
// when decoding ends. Here a string meets the edge of a short row stretch
// just after such a word, and the picture ends right after it.
TEST(PictureDecoder, EndsWithTheRowAheadAsItWas) {
    const testing::ScratchDir dir;
    GifFile gif = image_of(16, 1);
    gif.left = 300;
    // 65, 66; 258 = 65 66; 260 = 65 66 65; 261 = 65 66 65 65; end.
    gif.data = testing::packed_runs({{{256, 65, 66, 258, 260, 261, 257}, 9}});
    const ProgramExit end = show(gif);
    EXPECT_EQ(end.status, returned) << end.reason;
    Screen expected = background_screen();
    const int pixels[] = {65, 66, 65, 66, 65, 66, 65, 65, 66, 65, 65};
    for (int i = 0; i < 11; ++i)
        expected[static_cast<std::size_t>(300 + i)] = static_cast<std::uint8_t>(pixels[i]);
    EXPECT_TRUE(screen_is(expected));
}

// A width field of 32768 or more reads as negative: x starts at left and
// only grows, so it never meets x end, and the first row never ends. Its
// first pixels are drawn up to the right edge, the rest are dropped, and
// decoding runs on to the end code.
TEST(PictureDecoder, NegativeWidthsDrawOneRowThatNeverEnds) {
    struct NegativeWidth {
        const char* what;
        int left;
        int width_field;
    };
    for (const NegativeWidth& negative : {NegativeWidth{"width field 0xFFFF", 0, 0xFFFF},
                                          NegativeWidth{"width field 0x8000", 0, 0x8000},
                                          NegativeWidth{"at left 300", 300, 0xFFFF}}) {
        SCOPED_TRACE(negative.what);
        const testing::ScratchDir dir;
        const std::vector<int> pixels = test_pattern(2000);
        GifFile gif = image_of(negative.width_field, 10);
        gif.left = negative.left;
        gif.top = 7;
        gif.data = literal_stream(8, pixels);
        const ProgramExit end = show(gif);
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(events("stop").empty());
        Screen expected = background_screen();
        for (int x = negative.left; x < screen_width; ++x)
            expected[static_cast<std::size_t>(7 * screen_width + x)] =
                static_cast<std::uint8_t>(pixels[static_cast<std::size_t>(x - negative.left)]);
        EXPECT_TRUE(screen_is(expected));
    }
}

TEST(PictureDecoder, StartsEveryPictureWithAnEmptyTable) {
    const testing::ScratchDir dir;
    // The first picture fills entries 258 and on with (9, 9).
    GifFile first = image_of(320, 200);
    first.data = literal_stream(8, std::vector<int>(400, 9));
    write_file("first.efx", gif_bytes(first));
    // After the clear, 300 is read as a pixel of its own (its low byte, 44);
    // 258 then walks entry 300, which an empty table holds as (0, 0).
    GifFile second = image_of(320, 200);
    second.data = testing::packed_runs({{{256, 300, 258, 257}, 9}});
    write_file("pic.efx", gif_bytes(second));
    const ProgramExit end = run_headless([] {
        load_image("first");
        load_image("pic");
    });
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_TRUE(screen_is(screen_starting_with({44, 0, 0, 44})));
}

TEST(PictureDecoder, EndsQuietlyAtAPrefixChainThatRunsInACircle) {
    const testing::ScratchDir dir;
    // Entry 258 gets prefix 300 and entry 300 prefix 258: code 300 would
    // walk the two for ever.
    testing::CodeWriter writer = testing::code_writer(8);
    std::vector<int> codes = {256, 300, 258};
    codes.insert(codes.end(), 40, 65);  // entries 259 to 298
    codes.insert(codes.end(), {258, 65, 300, 66, 66, 257});
    for (const int code : codes) testing::write_code(writer, code);
    GifFile gif = image_of(320, 200);
    gif.data = testing::packed_bytes(writer.packer);
    const ProgramExit end = show(gif);
    EXPECT_EQ(end.status, returned) << end.reason;
    std::vector<int> pixels = {44, 0, 0, 44};
    pixels.insert(pixels.end(), 40, 65);
    pixels.insert(pixels.end(), {0, 0, 0, 65});
    EXPECT_TRUE(screen_is(screen_starting_with(pixels)));
}

// Two strings of 2,100 bytes, one after the other, more than the 4,096
// entries of the stack hold together; a table entry they overwrote would
// show in the last string.
TEST(PictureDecoder, LongStringsOneAfterTheOtherLeaveTheTableAsItWas) {
    const testing::ScratchDir dir;
    constexpr int long_length = 2100;
    constexpr int long_code = 258 + long_length - 2;  // 10 repeated long_length times
    testing::CodeWriter writer = testing::code_writer(8);
    std::int64_t pixel_count = 0;
    auto put = [&](int code, int length) {
        testing::write_code(writer, code);
        pixel_count += length;
    };
    put(256, 0);
    put(10, 1);
    for (int code = 258; code <= long_code; ++code) put(code, code - 256);
    put(20, 1);
    while (writer.next_free < 4096) put(30, 1);  // the last entries: 30 after 30
    put(long_code, long_length);
    put(long_code, long_length);
    // The last string, entry 4095, lands on row 50.
    const std::int64_t last_at = pixel_count;
    put(4095, 2);
    testing::write_code(writer, 257);
    GifFile gif = image_of(320, 0x7FFF);
    const int top = 50 - static_cast<int>(last_at / screen_width);
    gif.top = top & 0xFFFF;
    gif.data = testing::packed_bytes(writer.packer);
    const ProgramExit end = show(gif);
    EXPECT_EQ(end.status, returned) << end.reason;
    const std::size_t last = static_cast<std::size_t>(50 * screen_width + last_at % screen_width);
    EXPECT_EQ(int(display.pixels[last]), 30);
    EXPECT_EQ(int(display.pixels[last + 1]), 30);
}

}  // namespace
}  // namespace updrift
