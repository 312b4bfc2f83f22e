// The picture loader's reading of the file: the name rule, the refusals, the
// colour table and palette, extension blocks and the background fill.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/backend.h"
#include "host/host.h"
#include "picture/picture.h"
#include "picture_gif_builder.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::events;
using testing::gif_bytes;
using testing::GifFile;
using testing::literal_stream;
using testing::run_headless;
using testing::write_file;

constexpr int returned = -1;  // run_headless's status when the body returns

// A 2 x 2 picture at (0, 0) of pixels 1, 2, 3, 4 in colours of its own.
GifFile small_picture() {
    GifFile gif;
    gif.screen_flags = 0x80 | 1;  // a table of 4 entries
    gif.colour_table = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    gif.background = 9;
    gif.width = 2;
    gif.height = 2;
    gif.data = literal_stream(8, {1, 2, 3, 4});
    return gif;
}

bool shows_small_picture() {
    return display.pixels[0] == 1 && display.pixels[1] == 2 && display.pixels[320] == 3 &&
           display.pixels[321] == 4 && display.pixels[2] == 9 && display.pixels[63999] == 9;
}

// ---- The name rule ----

struct NameCase {
    const char* given;
    const char* opened;  // the file that holds the picture
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << "\"" << c.given << "\" opens " << c.opened;
}

class PictureName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PictureName, OpensTheFileTheRuleNames) {
    const testing::ScratchDir dir;
    std::filesystem::create_directory("shots.d");
    write_file(GetParam().opened, gif_bytes(small_picture()));
    const ProgramExit end = run_headless([] { load_image(GetParam().given); });
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_EQ(events("load"), std::vector<std::string>{std::string("load\t") + GetParam().opened});
    EXPECT_TRUE(shows_small_picture());
}

INSTANTIATE_TEST_SUITE_P(Loader, PictureName,
                         ::testing::Values(NameCase{"title", "title.efx"},
                                           NameCase{"title.gif", "title.gif"},
                                           NameCase{"title.", "title."},
                                           NameCase{"shots.d/title", "shots.d/title"}));

TEST(PictureLoader, AsksForANameWhenGivenNone) {
    const testing::ScratchDir dir;
    write_file("pic.efx", gif_bytes(small_picture()));
    headless::Options options;
    options.keys = testing::keys_at({{0, "p"}, {0, "i"}, {0, "c"}, {0, "\r"}});
    const ProgramExit end = run_headless([] { load_image(""); }, options);
    EXPECT_EQ(end.status, returned) << end.reason;
    const std::vector<std::string> printed = events("print");
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "print\t1\t1\tefx file? ");
    EXPECT_EQ(events("load"), std::vector<std::string>{"load\tpic.efx"});
    EXPECT_TRUE(shows_small_picture());
}

TEST(PictureLoader, EndsQuietlyWhenTheTypedNameIsEmpty) {
    const testing::ScratchDir dir;
    headless::Options options;
    options.keys = testing::keys_at({{0, "\r"}});
    const ProgramExit end = run_headless([] { load_image(""); }, options);
    EXPECT_EQ(end.status, 0);
    EXPECT_STREQ(end.reason, "exit");
    EXPECT_TRUE(events("load").empty());
    EXPECT_EQ(events("print"), std::vector<std::string>{"print\t1\t1\tefx file? "});
    EXPECT_FALSE(display.graphics_mode);
}

// ---- Refusals ----

struct RefusalCase {
    const char* what;
    std::string bytes;
    const char* message;
};

std::vector<RefusalCase> refusal_cases() {
    GifFile aspect = small_picture();
    aspect.aspect = 49;
    GifFile trailer_first = small_picture();
    trailer_first.blocks_before_image = {"\x3B"};
    GifFile stray_byte = small_picture();
    stray_byte.blocks_before_image = {testing::extension_block(0xFE, {"note"}),
                                      std::string(1, '\0')};
    GifFile local_table = small_picture();
    local_table.image_flags = 0x80;
    return {
        {"aspect byte 49", gif_bytes(aspect), "Bad screen descriptor."},
        {"trailer before any image", gif_bytes(trailer_first), "Unknown extension type."},
        {"a zero byte after an extension", gif_bytes(stray_byte), "Unknown extension type."},
        {"empty file", "", "Unknown extension type."},
        {"local colour table", gif_bytes(local_table), "Can't handle local colormaps."},
    };
}

// Every pixel outside the given text row (1 to 25) is as before.
bool same_outside_text_row(const Display& before, int text_row) {
    for (int y = 0; y < screen_height; ++y) {
        if (y / 8 + 1 == text_row) continue;
        for (int x = 0; x < screen_width; ++x)
            if (display.pixels[y * screen_width + x] != before.pixels[y * screen_width + x])
                return false;
    }
    return true;
}

// The refused file's message as printed: its text row, or 0 when not printed.
int printed_row_of(const std::string& message) {
    for (const std::string& line : events("print")) {
        const std::size_t row_tab = line.find('\t');
        const std::size_t column_tab = line.find('\t', row_tab + 1);
        const std::size_t text_tab = line.find('\t', column_tab + 1);
        if (line.substr(text_tab + 1) == message)
            return std::stoi(line.substr(row_tab + 1, column_tab - row_tab - 1));
    }
    return 0;
}

TEST(PictureLoader, RefusedFilesPrintTheirMessageAndLeaveTheDisplayAlone) {
    for (const RefusalCase& refusal : refusal_cases()) {
        SCOPED_TRACE(refusal.what);
        const testing::ScratchDir dir;
        write_file("old.efx", gif_bytes(small_picture()));
        write_file("bad.efx", refusal.bytes);
        for (const bool after_a_picture : {false, true}) {
            SCOPED_TRACE(after_a_picture ? "after a picture" : "in text mode");
            Display before;
            const ProgramExit end = run_headless([&] {
                if (after_a_picture) {
                    load_image("old");
                    display.palette[200] = {1, 2, 3};
                }
                before = display;
                load_image("bad");
            });
            EXPECT_EQ(end.status, 1);  // a failure, not a normal end
            EXPECT_STREQ(end.reason, "exit");
            const int row = printed_row_of(refusal.message);
            EXPECT_EQ(row, before.cursor_row);
            EXPECT_EQ(display.graphics_mode, before.graphics_mode);
            EXPECT_EQ(display.palette, before.palette);
            EXPECT_TRUE(same_outside_text_row(before, row));
        }
    }
}

// The report on stderr names the file and says when it was empty or missing;
// a missing file is made by the open, and taken away again with the refusal.
// A link to a missing file in another folder is the missing file it leads
// to: nothing is made through it, and the link stays.
TEST(PictureLoader, ARefusalIsReportedOnStderrWithTheFileAndWhy) {
    const testing::ScratchDir dir;
    GifFile aspect = small_picture();
    aspect.aspect = 49;
    write_file("aspect.efx", gif_bytes(aspect));
    write_file("empty.efx", "");
    std::filesystem::create_directory("elsewhere");
    std::filesystem::create_symlink("elsewhere/nowhere.efx", "link.efx");
    struct Case {
        const char* name;
        const char* report;
        bool left_behind;
    };
    for (const Case c :
         {Case{"aspect", "updrift: aspect.efx: Bad screen descriptor.\n", true},
          Case{"empty", "updrift: empty.efx: Unknown extension type. (the file is empty)\n", true},
          Case{"missing", "updrift: missing.efx: Unknown extension type. (no such file)\n", false},
          Case{"link",
               "updrift: link.efx: Unknown extension type. (no such file: the link leads to "
               "elsewhere/nowhere.efx)\n",
               false}}) {
        ::testing::internal::CaptureStderr();
        const ProgramExit end = run_headless([&] { load_image(c.name); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.report);
        EXPECT_EQ(end.status, 1) << c.name;
        EXPECT_EQ(std::filesystem::exists(std::string(c.name) + ".efx"), c.left_behind) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink("link.efx"));
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere")) << "nothing made through the link";
    // Refused again on the next start, for the same reason.
    for (const char* name : {"missing", "link"}) {
        ::testing::internal::CaptureStderr();
        run_headless([&] { load_image(name); });
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("(no such file"), std::string::npos)
            << name;
    }
}

// The refused picture's message stays in view until a key typed after it
// came, or for 10 seconds; a key typed before does not end it.
TEST(PictureLoader, ARefusalStaysInViewUntilAKey) {
    const testing::ScratchDir dir;
    write_file("empty.efx", "");
    struct Case {
        std::vector<headless::ScriptedKey> keys;
        double end_ms;  // when the program ended; the message shows from 100 ms
    };
    for (const Case& c : {Case{{}, 10100}, Case{{{2500, "a"}}, 2500}}) {
        headless::Options options;
        options.keys = c.keys;
        ::testing::internal::CaptureStderr();
        const ProgramExit end = run_headless(
            [] {
                keyboard_push("x");  // typed before the message showed
                backend::wait_until_ms(100);
                load_image("empty");
            },
            options);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(end.status, 1);
        EXPECT_NEAR(backend::now_ms(), c.end_ms, 10.0);
    }
}

TEST(PictureLoader, IgnoresSignatureAndLogicalScreenSize) {
    const testing::ScratchDir dir;
    GifFile gif = small_picture();
    gif.signature = "NOTGIF";
    gif.screen_width = 1;
    gif.screen_height = 0xFFFF;
    write_file("pic.efx", gif_bytes(gif));
    const ProgramExit end = run_headless([] { load_image("pic"); });
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_TRUE(shows_small_picture());
}

// ---- Colour table and palette ----

struct TableCase {
    int screen_flags;
    int entries_in_file;  // table entries written after the aspect byte
};

std::ostream& operator<<(std::ostream& out, const TableCase& c) {
    return out << "flags 0x" << std::hex << c.screen_flags << std::dec << ", " << c.entries_in_file
               << " entries";
}

class ColourTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(ColourTable, ReadsExactlyItsEntriesAndSetsOnlyThose) {
    const testing::ScratchDir dir;
    GifFile gif = small_picture();
    gif.screen_flags = GetParam().screen_flags;
    gif.colour_table.clear();
    for (int k = 0; k < GetParam().entries_in_file; ++k)
        for (int component = 0; component < 3; ++component)
            gif.colour_table.push_back(static_cast<std::uint8_t>((k + 64 * component) % 256));
    write_file("pic.efx", gif_bytes(gif));
    const ProgramExit end = run_headless([] { load_image("pic"); });
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_TRUE(shows_small_picture());
    for (int k = 0; k < 256; ++k) {
        const auto entry = static_cast<std::size_t>(k);
        if (k < GetParam().entries_in_file) {
            const Rgb6 expected = {static_cast<std::uint8_t>(k / 4),
                                   static_cast<std::uint8_t>(((k + 64) % 256) / 4),
                                   static_cast<std::uint8_t>(((k + 128) % 256) / 4)};
            EXPECT_EQ(display.palette[entry], expected) << "entry " << k;
        } else {
            EXPECT_EQ(display.palette[entry], default_palette[entry]) << "entry " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, ColourTable,
                         ::testing::Values(TableCase{0x80 | 7, 256}, TableCase{0x80 | 0, 2},
                                           TableCase{0x80 | 3, 16}, TableCase{0xF8 | 4, 32},
                                           TableCase{0x07, 0}, TableCase{0x00, 0}));

TEST(PictureLoader, DividesColourBytesByFour) {
    const testing::ScratchDir dir;
    GifFile gif = small_picture();
    gif.colour_table = {0, 3, 4, 252, 255, 128, 1, 2, 7, 8, 11, 12};
    write_file("pic.efx", gif_bytes(gif));
    run_headless([] { load_image("pic"); });
    EXPECT_EQ(display.palette[0], (Rgb6{0, 0, 1}));
    EXPECT_EQ(display.palette[1], (Rgb6{63, 63, 32}));
    EXPECT_EQ(display.palette[2], (Rgb6{0, 0, 1}));
    EXPECT_EQ(display.palette[3], (Rgb6{2, 2, 3}));
}

TEST(PictureLoader, KeepsTheColoursOfThePreviousPictureBeyondItsTable) {
    const testing::ScratchDir dir;
    GifFile full = small_picture();
    full.screen_flags = 0x80 | 7;
    full.colour_table.assign(768, 200);  // every entry (50, 50, 50)
    GifFile sixteen = small_picture();
    sixteen.screen_flags = 0x80 | 3;
    sixteen.colour_table.assign(48, 40);  // entries 0 to 15 (10, 10, 10)
    GifFile untabled = small_picture();
    untabled.screen_flags = 0x07;
    untabled.colour_table.clear();
    write_file("full.efx", gif_bytes(full));
    write_file("sixteen.efx", gif_bytes(sixteen));
    write_file("none.efx", gif_bytes(untabled));
    run_headless([] {
        load_image("full");
        load_image("sixteen");
        load_image("none");
    });
    EXPECT_TRUE(shows_small_picture());
    for (std::size_t k = 0; k < 256; ++k)
        EXPECT_EQ(display.palette[k], (k < 16 ? Rgb6{10, 10, 10} : Rgb6{50, 50, 50}))
            << "entry " << k;
}

// ---- Extension blocks ----

struct ExtensionCase {
    const char* what;
    std::vector<std::string> blocks;
};

TEST(PictureLoader, SkipsExtensionBlocks) {
    const std::string full_block(255, '\x3B');
    const std::vector<ExtensionCase> cases = {
        {"graphic control", {testing::extension_block(0xF9, {std::string("\x01\x00\x00\x2C", 4)})}},
        {"two in a row",
         {testing::extension_block(0xFE, {"made by hand"}),
          testing::extension_block(0x01, {"plain", "text"})}},
        {"no sub-blocks", {testing::extension_block(0xFF, {})}},
        {"255-byte sub-blocks",
         {testing::extension_block(0xFF, {full_block, full_block, "\x21\x2C"})}},
    };
    for (const ExtensionCase& extension : cases) {
        SCOPED_TRACE(extension.what);
        const testing::ScratchDir dir;
        GifFile gif = small_picture();
        gif.blocks_before_image = extension.blocks;
        write_file("pic.efx", gif_bytes(gif));
        const ProgramExit end = run_headless([] { load_image("pic"); });
        EXPECT_EQ(end.status, returned) << end.reason;
        EXPECT_TRUE(shows_small_picture());
    }
}

// ---- Placement and the background fill ----

TEST(PictureLoader, PlacesTheImageAtItsPositionOverTheBackground) {
    const testing::ScratchDir dir;
    write_file("old.efx", gif_bytes(small_picture()));
    GifFile gif;
    gif.background = 7;
    gif.left = 10;
    gif.top = 20;
    gif.width = 100;
    gif.height = 50;
    std::vector<int> pixels;
    for (int row = 0; row < 50; ++row)
        for (int column = 0; column < 100; ++column) pixels.push_back(100 + (row + column) % 50);
    gif.data = literal_stream(8, pixels);
    write_file("pic.efx", gif_bytes(gif));
    const ProgramExit end = run_headless([] {
        load_image("old");
        load_image("pic");
    });
    EXPECT_EQ(end.status, returned) << end.reason;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const bool inside = x >= 10 && x < 110 && y >= 20 && y < 70;
            const int expected = inside ? 100 + (y - 20 + x - 10) % 50 : 7;
            ASSERT_EQ(display.pixels[y * screen_width + x], expected)
                << "at (" << x << ", " << y << ")";
        }
}

TEST(PictureLoader, ClosesThePictureFile) {
    const testing::ScratchDir dir;
    write_file("pic.efx", gif_bytes(small_picture()));
    const ProgramExit end = run_headless([] {
        load_image("pic");
        load_image("pic");  // an open channel would refuse this with "File already open"
    });
    EXPECT_EQ(end.status, returned) << end.reason;
    EXPECT_TRUE(events("stop").empty());
}

}  // namespace
}  // namespace updrift
