// Pictures written by giflib decode to exactly the pixels giflib was given.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "test_support.h"

namespace updrift {
namespace {

// Noise offers LZW few repeats, runs let its strings grow long, and two_colours uses just the
// lowest and highest colour index.
enum class Content { noise, runs, two_colours };

struct RandomPicture {
    const char* what;
    int left;
    int top;
    int width;
    int height;
    int bits_per_pixel;  // giflib's code size, 2 to 8
    bool interlaced;
    Content content;
};

// Returns the pixels row by row from the top, whether or not the picture is interlaced. The
// generator is passed by reference, so each call moves it on for the next picture.
std::vector<std::uint8_t> random_pixels(const RandomPicture& picture, std::mt19937& random) {
    const int colours = 1 << picture.bits_per_pixel;
    std::uniform_int_distribution<int> colour(0, colours - 1);
    std::uniform_int_distribution<int> run_length(1, 80);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(picture.width * picture.height));
    int left_in_run = 0;
    int run_colour = 0;
    for (std::uint8_t& pixel : pixels) {
        switch (picture.content) {
        case Content::noise: pixel = static_cast<std::uint8_t>(colour(random)); break;
        case Content::two_colours:
            // The remainder picks 0 or 1, scaled to the first or last index: with 3 bits, a draw
            // of 5 gives 1 * 7 = 7 and a draw of 4 gives 0.
            pixel = static_cast<std::uint8_t>(colour(random) % 2 * (colours - 1));
            break;
        case Content::runs:
            // The count starts at 0, so the first pixel opens a run. That pixel comes on top of
            // the drawn length: a draw of 3 colours 4 pixels. Runs carry on across row ends.
            if (left_in_run-- == 0) {
                left_in_run = run_length(random);
                run_colour = colour(random);
            }
            pixel = static_cast<std::uint8_t>(run_colour);
            break;
        }
    }
    return pixels;
}

// The image rows in the order the file holds them.
std::vector<int> file_row_order(const RandomPicture& picture) {
    std::vector<int> rows;
    if (!picture.interlaced) {
        for (int row = 0; row < picture.height; ++row) rows.push_back(row);
        return rows;
    }
    // First row and step of each interlace pass. With 3 rows the second pass starts past the end
    // and adds nothing, which gives 0, 2, 1; 5 rows give 0, 4, 2, 1, 3.
    const int firsts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = firsts[pass]; row < picture.height; row += steps[pass]) rows.push_back(row);
    return rows;
}

// Takes the pixels by value because EGifPutLine wants a pointer to non-const data, and the caller
// still compares against its own copy.
bool write_with_giflib(const std::string& path, const RandomPicture& picture,
                       std::vector<std::uint8_t> pixels, const std::vector<GifColorType>& colours,
                       int background, bool gif89) {
    int error = 0;
    // The false lets giflib overwrite a file that already exists.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    EGifSetGifVersion(gif, gif89);
    // giflib accepts only a power of two as the colour count, which 1 << bits_per_pixel gives.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    bool written = EGifPutScreenDesc(gif, screen_width, screen_height, picture.bits_per_pixel,
                                     background, map) == GIF_OK &&
                   EGifPutImageDesc(gif, picture.left, picture.top, picture.width, picture.height,
                                    picture.interlaced, nullptr) == GIF_OK;
    // giflib records the interlace flag but does not reorder lines, so they must be handed over in
    // file order. After a failure, written stays false and the remaining lines are skipped.
    for (const int row : file_row_order(picture))
        written = written &&
                  EGifPutLine(gif, pixels.data() + row * picture.width, picture.width) == GIF_OK;
    // EGifPutScreenDesc makes its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    // The close comes first in the condition so that it runs even when an earlier step failed.
    return EGifCloseFile(gif, &error) == GIF_OK && written;
}

// Every picture must lie wholly on the screen, because the test computes screen positions without
// clipping. The corner picture just fits: 256 + 64 = 320 and 136 + 64 = 200.
const RandomPicture pictures[] = {
    {"full screen noise", 0, 0, 320, 200, 8, false, Content::noise},
    {"full screen noise, interlaced", 0, 0, 320, 200, 8, true, Content::noise},
    {"full screen runs, 2 bits", 0, 0, 320, 200, 2, false, Content::runs},
    {"full screen two colours, 3 bits, interlaced", 0, 0, 320, 200, 3, true, Content::two_colours},
    {"full screen runs, 4 bits, interlaced", 0, 0, 320, 200, 4, true, Content::runs},
    {"one pixel", 0, 0, 1, 1, 2, false, Content::noise},
    {"7 x 3, interlaced", 100, 100, 7, 3, 3, true, Content::noise},
    {"100 x 50 runs, 5 bits", 10, 20, 100, 50, 5, false, Content::runs},
    {"319 x 199 noise, 6 bits, interlaced", 1, 1, 319, 199, 6, true, Content::noise},
    {"one row, 7 bits", 0, 100, 320, 1, 7, false, Content::noise},
    {"one column, interlaced", 160, 0, 1, 200, 8, true, Content::runs},
    {"bottom right corner", 256, 136, 64, 64, 8, false, Content::two_colours},
    {"5 rows, interlaced, 2 bits", 33, 7, 77, 5, 2, true, Content::noise},
};

TEST(PictureGiflib, DecodesWhatGiflibWrote) {
    // The fixed seed makes runs repeatable. One generator serves the whole table, so adding or
    // moving a row changes the data of the rows after it.
    std::mt19937 random(20240611);
    for (const RandomPicture& picture : pictures) {
        SCOPED_TRACE(picture.what);
        const testing::ScratchDir dir;
        const std::vector<std::uint8_t> pixels = random_pixels(picture, random);
        std::vector<GifColorType> colours(static_cast<std::size_t>(1 << picture.bits_per_pixel));
        std::uniform_int_distribution<int> byte(0, 255);
        for (GifColorType& colour : colours)
            colour = {static_cast<GifByteType>(byte(random)),
                      static_cast<GifByteType>(byte(random)),
                      static_cast<GifByteType>(byte(random))};
        // The last colour index, such as 3 for 2 bits, is never 0, so a screen merely cleared to
        // zero would not pass as background.
        const int background = static_cast<int>(colours.size()) - 1;
        ASSERT_TRUE(
            write_with_giflib("pic.efx", picture, pixels, colours, background, picture.interlaced));

        const ProgramExit end = testing::run_headless([] { load_image("pic"); });
        EXPECT_EQ(end.status, -1) << end.reason;

        std::vector<std::uint8_t> expected(screen_bytes, static_cast<std::uint8_t>(background));
        // Pixels are in image order here, so an interlaced picture passes only if its rows were
        // put back in place.
        for (int row = 0; row < picture.height; ++row)
            for (int column = 0; column < picture.width; ++column)
                expected[static_cast<std::size_t>((picture.top + row) * screen_width +
                                                  picture.left + column)] =
                    pixels[static_cast<std::size_t>(row * picture.width + column)];
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), display.pixels.begin()));
        for (std::size_t k = 0; k < 256; ++k) {
            // The file's 8-bit components become 6-bit ones, 255 / 4 = 63. Entries beyond the
            // file's table keep their defaults: a 2-bit picture replaces 0 to 3 and leaves 4 to
            // 255.
            const Rgb6 wanted = k < colours.size()
                                    ? Rgb6{static_cast<std::uint8_t>(colours[k].Red / 4),
                                           static_cast<std::uint8_t>(colours[k].Green / 4),
                                           static_cast<std::uint8_t>(colours[k].Blue / 4)}
                                    : default_palette[k];
            EXPECT_EQ(display.palette[k], wanted) << "entry " << k;
        }
    }
}

}  // namespace
}  // namespace updrift
