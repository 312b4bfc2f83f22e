// The picture tool updrift-efx, run as players run it: PNG to .efx and back
// through the game's own loader, and its verdict on files the game refuses.
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace updrift {
namespace {

// The build passes the path in as a macro. The tests work in scratch directories, so a relative
// path would be looked up from there.
const std::filesystem::path tool = UPDRIFT_EFX_TOOL;

// What a run of the tool left behind. status is its exit code, or -1 when the pipe could not be
// opened or the shell did not exit normally.
struct ToolRun {
    int status;
    std::string output;  // standard output and standard error together
};

// prefix runs the tool under another command (another user, say).
ToolRun run_tool(const std::string& arguments, const std::string& prefix = "") {
    // The path stands in single quotes so that blanks in it survive the shell, while the arguments
    // go in bare for the shell to split. popen captures standard output alone, hence the 2>&1.
    const std::string command = prefix + "'" + tool.string() + "' " + arguments + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    std::array<char, 512> buffer{};
    // Reads to the end of the pipe before pclose waits, so that a tool with much to say is not
    // left blocked on a full pipe.
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

using Rgb8 = std::array<std::uint8_t, 3>;

// A PNG as libpng stores it: samples row by row in the colour type's layout.
struct PngImage {
    // The helpers below fill this struct by position, so the order of the fields matters.
    int width = 0;
    int height = 0;
    int colour_type = PNG_COLOR_TYPE_PALETTE;
    int bit_depth = 8;
    bool interlaced = false;
    // Filled for indexed pictures; when it is empty, write_png sets no palette.
    std::vector<Rgb8> palette;
    std::vector<std::uint8_t> samples;  // one per channel per pixel, 8-bit
};

// Indexed pictures fall to the default: one sample per pixel, the colour number.
int channels(int colour_type) {
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// The colour a pixel shows, alpha dropped.
Rgb8 colour_of(const PngImage& image, int x, int y) {
    const int n = channels(image.colour_type);
    // In an RGB picture 64 wide, pixel (2, 1) starts at sample (64 + 2) * 3 = 198.
    const std::uint8_t* s = &image.samples[static_cast<std::size_t>((y * image.width + x) * n)];
    if (image.colour_type == PNG_COLOR_TYPE_PALETTE) return image.palette[s[0]];
    // Grey repeats its level three times; a second sample would be the alpha.
    if (n <= 2) return {s[0], s[0], s[0]};
    return {s[0], s[1], s[2]};
}

// Gives false when the file cannot be opened, when libpng reports an error, and when the last
// flush in fclose fails.
bool write_png(const std::string& path, const PngImage& image) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so it
    // has to be in place before the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, image.bit_depth, image.colour_type,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> table;
    for (const Rgb8& c : image.palette) table.push_back({c[0], c[1], c[2]});
    // An indexed PNG must carry its palette, and it has to be set before png_write_info writes the
    // chunks that come ahead of the pixels.
    if (!table.empty()) png_set_PLTE(png, info, table.data(), static_cast<int>(table.size()));
    png_write_info(png, info);
    // The samples are held one to a byte, and this makes libpng pack them to the file's depth: a
    // row of 37 pixels at 4 bits becomes 19 bytes.
    if (image.bit_depth < 8) png_set_packing(png);
    const std::size_t row_samples =
        static_cast<std::size_t>(image.width * channels(image.colour_type));
    // png_write_image wants a pointer to each row and makes the Adam7 passes itself, so interlaced
    // and plain pictures share this code.
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.height; ++y)
        rows.push_back(
            const_cast<png_bytep>(&image.samples[static_cast<std::size_t>(y) * row_samples]));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The tool writes the screen as an 8-bit indexed 320 x 200 PNG.
bool read_screen_png(const std::string& path, PngImage& image) {
    // The caller hands in a fresh image: palette entries are appended to what is there, while
    // samples are replaced.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.colour_type = png_get_color_type(png, info);
    image.bit_depth = png_get_bit_depth(png, info);
    png_colorp table = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &table, &entries);
    // The table belongs to libpng and goes away with the read struct, so its entries are copied.
    for (int i = 0; i < entries; ++i)
        image.palette.push_back({table[i].red, table[i].green, table[i].blue});
    // For 8-bit indexed pixels a row is exactly width bytes, which lets the caller find a pixel at
    // y * width + x.
    image.samples.assign(png_get_rowbytes(png, info) * static_cast<std::size_t>(image.height), 0);
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.height; ++y)
        rows.push_back(&image.samples[static_cast<std::size_t>(y) * png_get_rowbytes(png, info)]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    // Another layout is still read to its end, but reported as a failure.
    return image.bit_depth == 8 && image.colour_type == PNG_COLOR_TYPE_PALETTE;
}

// What the game makes of an 8-bit colour: divided by 4 into the palette,
// shown again as round(v * 255 / 63).
Rgb8 through_the_palette(const Rgb8& c) {
    Rgb8 shown{};
    // The division by 4 is a whole-number one: 200 to 203 all become 50, shown as 50 * 255 / 63 =
    // 202.4, so 202. 255 becomes 63 and is shown as 255 again.
    for (std::size_t i = 0; i < 3; ++i)
        shown[i] = static_cast<std::uint8_t>(std::lround((c[i] / 4) * 255.0 / 63.0));
    return shown;
}

// One picture to generate and send through the tool. name also becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct RoundTrip {
    const char* name;
    int width, height, colour_type, bit_depth;
    int colours;  // distinct colours in the picture
    bool interlaced;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const RoundTrip& shape) { return out << shape.name; }

// Random pixels over `colours` distinct colours.
PngImage random_picture(const RoundTrip& shape) {
    // The seed comes from the shape, so a case gets the same picture in every run: 37 x 23 with 13
    // colours gives 37036.
    std::mt19937 random(static_cast<unsigned>(shape.width * 1000 + shape.height + shape.colours));
    PngImage image{
        shape.width, shape.height, shape.colour_type, shape.bit_depth, shape.interlaced, {}, {}};
    std::vector<Rgb8> colours;
    for (int i = 0; i < shape.colours; ++i) {
        // Spreading the first component evenly keeps up to 256 colours distinct, whatever random()
        // gives the other two: 13 colours get 0, 21, 42 and so on up to 255. A single colour is
        // handled apart, as it would divide by 0.
        const auto level =
            static_cast<std::uint8_t>(shape.colours == 1 ? 0 : i * 255 / (shape.colours - 1));
        colours.push_back(
            {level, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())});
    }
    if (shape.colour_type == PNG_COLOR_TYPE_PALETTE) image.palette = colours;
    const int n = channels(shape.colour_type);
    for (int i = 0; i < shape.width * shape.height; ++i) {
        const int pick = static_cast<int>(random() % static_cast<unsigned>(shape.colours));
        const Rgb8& c = colours[static_cast<std::size_t>(pick)];
        if (shape.colour_type == PNG_COLOR_TYPE_PALETTE) {
            image.samples.push_back(static_cast<std::uint8_t>(pick));
            continue;
        }
        // Grey takes just the evenly spread component, so its levels stay distinct too.
        if (n <= 2) image.samples.push_back(c[0]);
        else image.samples.insert(image.samples.end(), c.begin(), c.end());
        // Full alpha, because the tool refuses a picture with a see-through pixel.
        if (n == 2 || n == 4) image.samples.push_back(255);
    }
    return image;
}

class EfxRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// encode then decode shows every pixel in its own colour (at the palette's
// 6 bits), the picture at the top left and the rest of the screen in colour
// 0; an indexed PNG keeps its colour numbers.
TEST_P(EfxRoundTrip, DecodeShowsThePixelsThatWereEncoded) {
    testing::ScratchDir scratch;
    const PngImage source = random_picture(GetParam());
    ASSERT_TRUE(write_png("in.png", source));
    const ToolRun encode = run_tool("encode in.png pic.efx");
    ASSERT_EQ(encode.status, 0) << encode.output;
    const ToolRun decode = run_tool("decode pic.efx out.png");
    ASSERT_EQ(decode.status, 0) << decode.output;
    PngImage shown;
    ASSERT_TRUE(read_screen_png("out.png", shown));
    ASSERT_EQ(shown.width, screen_width);
    ASSERT_EQ(shown.height, screen_height);
    const bool indexed = source.colour_type == PNG_COLOR_TYPE_PALETTE;
    // Mismatches are counted and checked once, so a broken picture gives one failure and not tens
    // of thousands.
    int wrong = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const std::uint8_t index =
                shown.samples[static_cast<std::size_t>(y * screen_width + x)];
            // The source has no sample out here, so the continue also keeps the lookups below
            // within its data.
            if (x >= source.width || y >= source.height) {
                wrong += index != 0;
                continue;
            }
            wrong += shown.palette[index] != through_the_palette(colour_of(source, x, y));
            // Colours alone would not reveal swapped numbers when two entries look alike at 6
            // bits.
            if (indexed)
                wrong += index != source.samples[static_cast<std::size_t>(y * source.width + x)];
        }
    EXPECT_EQ(wrong, 0);
}

// The shapes touch the limits: the full 320 x 200 with 256 colours, a single column, a single row,
// and rows that end inside a byte, such as 37 pixels at 4 bits. The closing lambda names the tests
// after the shapes instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    Shapes, EfxRoundTrip,
    ::testing::Values(
        RoundTrip{"FullScreenIndexed", 320, 200, PNG_COLOR_TYPE_PALETTE, 8, 256, false},
        RoundTrip{"SmallFourBitIndexed", 37, 23, PNG_COLOR_TYPE_PALETTE, 4, 13, false},
        RoundTrip{"OneBitOnePixelWide", 1, 200, PNG_COLOR_TYPE_PALETTE, 1, 2, false},
        RoundTrip{"InterlacedIndexed", 320, 1, PNG_COLOR_TYPE_PALETTE, 8, 3, true},
        RoundTrip{"Grey", 100, 50, PNG_COLOR_TYPE_GRAY, 8, 200, false},
        RoundTrip{"RgbAllTheColours", 320, 200, PNG_COLOR_TYPE_RGB, 8, 256, false},
        RoundTrip{"RgbaOpaque", 64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, 5, true},
        RoundTrip{"GreyAlphaOneColour", 3, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1, false}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

struct Rejected {
    const char* name;
    PngImage image;
    const char* why;  // part of the message
};

// Pixel i gets colour number i % colours, with its low byte in red and its high byte in green, so
// that counts above 256 stay distinct: number 256 becomes (0, 1, 7).
PngImage rgb_picture(int width, int height, int colours, std::uint8_t alpha) {
    PngImage image{width, height, alpha == 255 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                   8,     false,  {},
                   {}};
    for (int i = 0; i < width * height; ++i) {
        const int c = i % colours;
        image.samples.insert(image.samples.end(),
                             {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), 7});
        // Only the last pixel gets the given alpha, so the tool has to look at the whole picture
        // to find it.
        if (alpha != 255) image.samples.push_back(i == width * height - 1 ? alpha : 255);
    }
    return image;
}

// A PNG the game cannot show gets a clear reason and no .efx file.
TEST(EfxEncode, RefusesWhatTheGameCannotShow) {
    // Each picture breaks a single rule, so the reason cannot come from another one: the 257
    // colours lie in a 257 x 1 picture that fits the screen.
    const Rejected cases[] = {
        {"one column too wide", rgb_picture(321, 1, 1, 255), "larger than the screen"},
        {"one row too tall", rgb_picture(1, 201, 1, 255), "larger than the screen"},
        {"257 colours", rgb_picture(257, 1, 257, 255), "more than 256"},
        {"a see-through pixel", rgb_picture(4, 4, 2, 128), "not opaque"},
    };
    for (const Rejected& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir scratch;
        ASSERT_TRUE(write_png("in.png", c.image));
        const ToolRun run = run_tool("encode in.png pic.efx");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find(c.why), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists("pic.efx"));
    }
}

TEST(EfxEncode, RefusesAFileThatIsNoPng) {
    testing::ScratchDir scratch;
    // The name says PNG and the bytes do not, so the refusal has to come from the content.
    testing::write_file("in.png", "GIF89a not a png at all");
    const ToolRun run = run_tool("encode in.png pic.efx");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("not a PNG"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists("pic.efx"));
}

// A small good picture, then the same bytes changed where the game looks.
std::string encoded_picture() {
    // Leaves good.png and good.efx in the current directory. An empty result means that one of
    // them could not be made.
    PngImage image{8, 4, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 0, 0}, {255, 255, 255}}, {}};
    image.samples.assign(32, 1);
    if (!write_png("good.png", image) || run_tool("encode good.png good.efx").status != 0)
        return "";
    return testing::read_file("good.efx");
}

// Names quoted in a message show control bytes escaped, never raw.
TEST(EfxEncode, QuotesFileNamesEscaped) {
    testing::ScratchDir scratch;
    testing::write_file("in\x1b[31m.png", "GIF89a not a png at all");
    const ToolRun unreadable = run_tool("encode \"$(printf 'in\\033[31m.png')\" pic.efx");
    EXPECT_NE(unreadable.output.find("in\\x1b[31m.png: "), std::string::npos) << unreadable.output;
    EXPECT_EQ(unreadable.output.find('\x1b'), std::string::npos) << unreadable.output;

    ASSERT_FALSE(encoded_picture().empty());
    const ToolRun unwritable = run_tool("encode good.png \"$(printf 'no\\007such/out.efx')\"");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.output.find("cannot write no\\x07such/out.efx"), std::string::npos)
        << unwritable.output;
    EXPECT_EQ(unwritable.output.find('\x07'), std::string::npos) << unwritable.output;
}

// ---- The output: replaced as the game replaces its record ----

const std::string old_output = "the old picture, kept";

// The folder holds these names and nothing else: no temporary file is left.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct OutputFailure {
    const char* name;
    const char* prefix;             // runs the tool under this, e.g. a limit
    std::function<void()> set_up;   // makes out.efx, or what it leads to
    const char* why;                // part of the message
    std::vector<std::string> left;  // the scratch folder's names afterwards
};

// An encode that cannot write its output says why, and leaves the old file,
// or link, exactly as it was; it never removes a file it did not make.
TEST(EfxEncode, AFailedWriteLeavesTheOldOutputAsItWas) {
    const PngImage big = random_picture({"", 320, 200, PNG_COLOR_TYPE_PALETTE, 8, 256, false});
    const OutputFailure cases[] = {
        // Read-only for everyone, root too.
        {"read-only",
         "",
         [] { std::filesystem::permissions("out.efx", std::filesystem::perms(0444)); },
         "Permission denied",
         {"in.png", "out.efx"}},
        // The new picture does not fit: the temporary file fails, not the old one.
        {"file-size limit", "ulimit -f 1; ", [] {}, "File too large", {"in.png", "out.efx"}},
        // The player's folder: a link to the installed picture, not theirs to write.
        {"a link to a read-only picture",
         "",
         [] {
             std::filesystem::create_directory("installed");
             std::filesystem::rename("out.efx", "installed/pic.efx");
             std::filesystem::permissions("installed/pic.efx", std::filesystem::perms(0444));
             std::filesystem::create_symlink("installed/pic.efx", "out.efx");
         },
         "Permission denied",
         {"in.png", "installed", "out.efx"}},
        {"a link into a missing folder",
         "",
         [] {
             std::filesystem::remove("out.efx");
             std::filesystem::create_symlink("gone/pic.efx", "out.efx");
         },
         "No such file or directory",
         {"in.png", "out.efx"}},
        {"a folder",
         "",
         [] {
             std::filesystem::remove("out.efx");
             std::filesystem::create_directory("out.efx");
         },
         "Is a directory",
         {"in.png", "out.efx"}},
    };
    for (const OutputFailure& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir scratch;
        ASSERT_TRUE(write_png("in.png", big));
        testing::write_file("out.efx", old_output);
        c.set_up();
        const bool was_link = std::filesystem::is_symlink("out.efx");
        const ToolRun run = run_tool("encode in.png out.efx", c.prefix);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("cannot write out.efx: ") + c.why), std::string::npos)
            << run.output;
        EXPECT_EQ(std::filesystem::is_symlink("out.efx"), was_link);
        if (std::filesystem::is_regular_file("out.efx")) {  // through a link, too
            EXPECT_EQ(testing::read_file("out.efx"), old_output);
        }
        EXPECT_EQ(names_in("."), c.left);
    }
    // A PNG the game cannot show leaves the old output alone, too.
    testing::ScratchDir scratch;
    ASSERT_TRUE(write_png("in.png", rgb_picture(321, 1, 1, 255)));
    testing::write_file("out.efx", old_output);
    EXPECT_EQ(run_tool("encode in.png out.efx").status, 1);
    EXPECT_EQ(testing::read_file("out.efx"), old_output);
}

// The output is written through a symbolic link, which stays a link, and a
// file replaced keeps its mode; no temporary file is left beside either.
TEST(EfxEncode, WritesThroughALinkAndKeepsTheMode) {
    testing::ScratchDir scratch;
    const std::string good = encoded_picture();
    ASSERT_FALSE(good.empty());
    std::filesystem::create_directory("installed");
    testing::write_file("installed/title.efx", old_output);
    std::filesystem::permissions("installed/title.efx", std::filesystem::perms(0640));
    std::filesystem::create_symlink("installed/title.efx", "title.efx");
    const ToolRun run = run_tool("encode good.png title.efx");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::is_symlink("title.efx"));
    EXPECT_EQ(testing::read_file("installed/title.efx"), good);
    EXPECT_EQ(std::filesystem::status("installed/title.efx").permissions(),
              std::filesystem::perms(0640));
    EXPECT_EQ(names_in("installed"), std::vector<std::string>{"title.efx"});
    // A link to a file not there yet makes that file, and stays a link.
    std::filesystem::create_symlink("installed/new.efx", "new.efx");
    EXPECT_EQ(run_tool("encode good.png new.efx").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink("new.efx"));
    EXPECT_EQ(testing::read_file("installed/new.efx"), good);
    EXPECT_EQ(names_in("installed"), (std::vector<std::string>{"new.efx", "title.efx"}));
}

// One version of the file and the verdict due. said is the text expected after the file name, and
// "accepted" also decides the exit status and whether out.png appears.
struct Verdict {
    const char* name;
    std::string file;
    const char* said;
};

// check gives the game's own reason for a refusal or a stop, decode the
// same on its error output, and neither writes anything.
TEST(EfxCheck, GivesTheGamesVerdict) {
    testing::ScratchDir scratch;
    const std::string good = encoded_picture();
    // 13 bytes of signature and screen descriptor, 2 colours of 3 bytes, and 10 bytes of image
    // descriptor. The edits below rely on these offsets, and an empty result from encoded_picture
    // ends the test here.
    ASSERT_GE(good.size(), 13u + 6 + 10);
    // The global table of 2 entries ends at offset 19, the image descriptor
    // at 29; after it the code size and the first data sub-block.
    ASSERT_EQ(good[19], ',');
    std::string aspect = good;
    // Offset 12 is the last byte of the screen descriptor, the aspect ratio.
    aspect[12] = 49;
    std::string local_table = good;
    // Offset 28 is the flag byte that closes the image descriptor; its top bit announces a local
    // table.
    local_table[28] = static_cast<char>(0x80);
    // Keeps offsets 0 to 18 and puts the trailer's ";" where the "," stood.
    const std::string trailer_first = good.substr(0, 19) + ";";
    // Keeps the code size at 29 and the sub-block's length at 30, but none of the data that length
    // promises.
    const std::string data_cut = good.substr(0, 31);
    const Verdict cases[] = {
        {"good", good, "accepted"},
        {"aspect byte 49", aspect, "refused: Bad screen descriptor."},
        {"local colour table", local_table, "refused: Can't handle local colormaps."},
        {"trailer before the image", trailer_first, "refused: Unknown extension type."},
        {"data cut short", data_cut, "stopped: Illegal function call"},
    };
    for (const Verdict& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file("pic.efx", c.file);
        const bool accepted = std::string(c.said) == "accepted";
        const ToolRun check = run_tool("check pic.efx");
        EXPECT_EQ(check.status, accepted ? 0 : 1);
        EXPECT_NE(check.output.find(std::string("pic.efx: ") + c.said), std::string::npos)
            << check.output;
        const ToolRun decode = run_tool("decode pic.efx out.png");
        EXPECT_EQ(decode.status, accepted ? 0 : 1);
        if (!accepted) {  // one line, the tool's own; the game's report stays off
            EXPECT_EQ(decode.output, std::string("updrift-efx: pic.efx: ") + c.said + "\n");
        }
        EXPECT_EQ(std::filesystem::exists("out.png"), accepted);
        // The cases share one directory, so the out.png of the accepted file would otherwise fail
        // the next case.
        std::filesystem::remove("out.png");
        EXPECT_EQ(testing::read_file("pic.efx"), c.file);
    }
}

// The game's loader makes a missing file; the tool never lets it.
TEST(EfxCheck, MissingFileIsReportedAndNotMade) {
    testing::ScratchDir scratch;
    for (const char* command : {"check nothing.efx", "decode nothing.efx out.png", "check nothing",
                                "encode nothing.png out.efx"}) {
        SCOPED_TRACE(command);
        const ToolRun run = run_tool(command);
        // Status 2 means that the input could not be read; a file that was read and turned down
        // gives 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find("cannot read: no such file"), std::string::npos) << run.output;
    }
    // Catches an input made under whatever name, and a stray output as well.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// Every input that cannot be read is named with the reason, and the tool
// ends with status 2 before doing anything; it never waits on a FIFO.
TEST(EfxCheck, InputsThatCannotBeReadEndWithStatus2) {
    testing::ScratchDir scratch;
    // The other user needs search permission on the directory to reach the file inside it.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms(0711));
    std::filesystem::create_directory("folder.png");
    // Opening a FIFO for reading normally waits for a writer, and here there is none, so a tool
    // that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo("fifo.png", 0644), 0);
    testing::write_file("secret.png", "not for others");
    std::filesystem::permissions("secret.png", std::filesystem::perms::none);
    struct Case {
        const char* file;
        const char* why;
    };
    const Case cases[] = {{"folder.png", "it is a folder"},
                          {"fifo.png", "not a regular file"},
                          {"/dev/null", "not a regular file"},
                          {"secret.png", "Permission denied"}};
    // Root reads any file: the unreadable one is tried as another user.
    const std::string as_other_user =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // setpriv may be missing or not allowed to change user, so it is first tried on a command that
    // does nothing.
    const bool other_user_works =
        as_other_user.empty() || std::system((as_other_user + "true").c_str()) == 0;
    for (const Case& c : cases) {
        if (std::string(c.file) == "secret.png" && !other_user_works) {
            std::cout << "skipping the unreadable file: cannot run as another user\n";
            continue;
        }
        for (const std::string command : {"check", "decode", "encode"}) {
            // check takes one name; the other two also need an output name, or they would end in
            // the usage message, which has status 2 as well.
            const std::string arguments =
                command + " " + c.file + (command == "check" ? "" : " out.file");
            SCOPED_TRACE(arguments);
            const std::string prefix = std::string(c.file) == "secret.png" ? as_other_user : "";
            const ToolRun run = run_tool(arguments, prefix);
            EXPECT_EQ(run.status, 2) << run.output;
            EXPECT_NE(run.output.find(std::string(c.file) + ": cannot read: " + c.why),
                      std::string::npos)
                << run.output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("out.file"));
}

// A name without a "." is opened as given, not with ".efx" added.
TEST(EfxCheck, OpensExactlyTheNameGiven) {
    testing::ScratchDir scratch;
    testing::write_file("picture", encoded_picture());
    // The bad picture is the decoy: if the tool added ".efx", it would open this one and the
    // status would not be 0.
    testing::write_file("picture.efx", "not a picture");
    const ToolRun run = run_tool("check picture");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST(EfxUsage, BadArgumentsGiveTheUsage) {
    // No command, too few names, too many, and an unknown command. Unreadable inputs give status 2
    // as well, so the usage text is what tells the two apart.
    for (const char* arguments : {"", "decode only-one", "encode a b c", "paint x.efx", "check"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find("usage: updrift-efx"), std::string::npos);
    }
}

}  // namespace
}  // namespace updrift
