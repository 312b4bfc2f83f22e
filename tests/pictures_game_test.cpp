// The game's own pictures and its first high-score file, as the build makes
// them: what the game and its rounds rely on in them.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "picture/picture.h"
#include "platform/font.h"
#include "test_support.h"

namespace updrift {
namespace {

const std::filesystem::path game_dir = UPDRIFT_GAME_DIR;
const std::filesystem::path generator = game_dir.parent_path() / "tools" / "make_pictures";

void show_game_picture(const std::string& file) {
    const ProgramExit end = testing::run_headless([&] { load_image((game_dir / file).string()); });
    ASSERT_EQ(std::string(end.reason), "returned") << file << " was not shown";
}

int pixel(int x, int y) { return display.pixels[static_cast<std::size_t>(y * screen_width + x)]; }

bool empty_colour(int c) { return c == 0; }
bool solid_colour(int c) { return c >= 2 && c <= 254; }

class GamePicture : public ::testing::TestWithParam<const char*> {};

// Every picture is one full-screen image with a 256-entry global table,
// nothing the loader refuses.
TEST_P(GamePicture, IsOneFullScreenImageWithAGlobalTable) {
    const std::string path = (game_dir / GetParam()).string();
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr) << path << ": " << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->AspectByte, 0);
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->ColorCount, 256);
    ASSERT_EQ(gif->ImageCount, 1);
    const GifImageDesc& image = gif->SavedImages[0].ImageDesc;
    EXPECT_EQ(image.Left, 0);
    EXPECT_EQ(image.Top, 0);
    EXPECT_EQ(image.Width, screen_width);
    EXPECT_EQ(image.Height, screen_height);
    EXPECT_EQ(image.ColorMap, nullptr);
    DGifCloseFile(gif, &error);
}

// Text is drawn in 15 on cleared cells of 0, the danger line in 255: the same
// colours under every picture, and for the whole round under the sheet's.
TEST_P(GamePicture, KeepsBlackWhiteAndDangerRed) {
    show_game_picture(GetParam());
    EXPECT_EQ(display.palette[0], (Rgb6{0, 0, 0}));
    EXPECT_EQ(display.palette[15], (Rgb6{63, 63, 63}));
    const Rgb6 danger = display.palette[255];
    EXPECT_GE(danger[0], 56);
    EXPECT_LE(danger[1], 8);
    EXPECT_LE(danger[2], 8);
}

INSTANTIATE_TEST_SUITE_P(AllFour, GamePicture,
                         ::testing::Values("title.efx", "main.efx", "high.efx", "sprites.efx"));

struct Box {
    int x1, y1, x2, y2;  // corners included
};

// The three figures of a round, at the places the round cuts them from.
TEST(SpriteSheet, FigureIsSolidInsideABorderOfColourZero) {
    show_game_picture("sprites.efx");
    int solid = 0;
    for (int y = 0; y <= 9; ++y)
        for (int x = 0; x <= 9; ++x) {
            const bool border = x == 0 || x == 9 || y == 0 || y == 9;
            if (border) EXPECT_EQ(pixel(x, y), 0) << "border pixel (" << x << ", " << y << ")";
            else
                EXPECT_TRUE(empty_colour(pixel(x, y)) || solid_colour(pixel(x, y)))
                    << "colour " << pixel(x, y) << " at (" << x << ", " << y << ")";
            solid += solid_colour(pixel(x, y));
        }
    EXPECT_GE(solid, 30) << "hardly any figure to see";
}

TEST(SpriteSheet, BlockCarriesTheFigureAndLeavesNoTrail) {
    show_game_picture("sprites.efx");
    const Box block{10, 0, 39, 14};
    for (int x = block.x1; x <= block.x2; ++x)
        EXPECT_EQ(pixel(x, block.y2), 0) << "bottom row, x " << x;
    // A figure anywhere on the block finds colours 2 to 254 under its feet.
    for (int x = block.x1 + 1; x < block.x2; ++x)
        EXPECT_TRUE(solid_colour(pixel(x, block.y1))) << "top row, x " << x;
    for (int y = block.y1; y < block.y2; ++y)
        for (int x = block.x1; x <= block.x2; ++x)
            EXPECT_TRUE(empty_colour(pixel(x, y)) || solid_colour(pixel(x, y)))
                << "colour " << pixel(x, y) << " at (" << x << ", " << y << ")";
}

TEST(SpriteSheet, BlankPatchIsColourZero) {
    show_game_picture("sprites.efx");
    for (int y = 50; y <= 64; ++y)
        for (int x = 10; x <= 39; ++x) EXPECT_EQ(pixel(x, y), 0) << "(" << x << ", " << y << ")";
}

// The game prints the best name on text row 14 (at most columns 15 to 25)
// and the score on row 21 (columns 13 to 28); those places and a margin
// around them stay black, so the printed cells sit inside dark frames.
TEST(HighScoreScreen, PlacesForNameAndScoreAreDark) {
    show_game_picture("high.efx");
    auto cells = [](int row, int first_column, int last_column) {
        return Box{8 * (first_column - 1), 8 * (row - 1), 8 * (last_column - 1) + 7,
                   8 * (row - 1) + 7};
    };
    const int margin = 4;
    for (const Box& place : {cells(14, 15, 25), cells(21, 13, 28)})
        for (int y = place.y1 - margin; y <= place.y2 + margin; ++y)
            for (int x = place.x1 - margin; x <= place.x2 + margin; ++x)
                ASSERT_EQ(pixel(x, y), 0) << "(" << x << ", " << y << ")";
}

// Whether the screen shows text in the game's font anywhere: each glyph's
// pixels in one colour and the pixels between them in others.
bool shows_text(const std::string& text) {
    const int text_width = 8 * static_cast<int>(text.size());
    const auto matches_at = [&](int x, int y) {
        int ink = -1;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < text_width; ++column) {
                const Glyph& glyph = font_glyphs[static_cast<unsigned char>(text[column / 8])];
                const bool lit =
                    (glyph[static_cast<std::size_t>(row)] & (0x80 >> (column % 8))) != 0;
                if (lit && ink < 0) ink = pixel(x + column, y + row);
                if ((pixel(x + column, y + row) == ink) != lit) return false;
            }
        return true;
    };
    for (int y = 0; y + 8 <= screen_height; ++y)
        for (int x = 0; x + text_width <= screen_width; ++x)
            if (matches_at(x, y)) return true;
    return false;
}

// A new player learns the game from the pictures: the keys of the menu and
// of a round, what ends a round, and how to leave the high-score screen.
TEST(GamePictures, TeachTheGame) {
    struct Line {
        const char* picture;
        const char* text;
    };
    for (const Line line :
         {Line{"title.efx", "Press any key"},
          Line{"main.efx", "Steer with the left and right arrows."},
          Line{"main.efx", "Red line, top and sides are deadly."},
          Line{"main.efx", "Press 1, 2 or 3"}, Line{"high.efx", "Press any key"}}) {
        show_game_picture(line.picture);
        EXPECT_TRUE(shows_text(line.text)) << line.picture << " lacks \"" << line.text << "\"";
    }
}

// Runs the picture generator on dir, with an option when one is given.
int run_generator(const std::string& option, const std::string& dir) {
    std::string command = "'";
    command.append(generator.string()).append("' ");
    if (!option.empty()) command.append(option).append(" ");
    command.append("'").append(dir).append("'");
    return std::system(command.c_str());
}

// The high-score file is made only where there is none: once the game has
// run it holds the player's record.
TEST(FirstHighScoreFile, IsMadeOnceAndNeverReplaced) {
    testing::ScratchDir scratch;
    const std::string dir = scratch.path().string();
    ASSERT_EQ(run_generator("--record-only", dir), 0);
    EXPECT_EQ(testing::read_file("dats.qel"), "\r\n 0 \r\n");
    testing::write_file("dats.qel", "ANNA\r\n 975 \r\n");
    ASSERT_EQ(run_generator("--record-only", dir), 0);
    ASSERT_EQ(run_generator("", dir), 0);
    EXPECT_EQ(testing::read_file("dats.qel"), "ANNA\r\n 975 \r\n");
    EXPECT_TRUE(std::filesystem::exists("sprites.efx"));
}

TEST(FirstHighScoreFile, TheBuildPutOneBesideThePictures) {
    EXPECT_TRUE(std::filesystem::is_regular_file(game_dir / "dats.qel"));
}

}  // namespace
}  // namespace updrift
