/*
 * Gives tests a directory of their own with game files, runs the program on scripted keys, and
 * reads back what it did from the trace and the screen. The file helpers are given names relative
 * to the current directory, so a ScratchDir must exist before they are used. That directory
 * belongs to the whole process, so two tests cannot use it at once in one process.
 */
#include "test_support.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/font.h"

namespace updrift::testing {

ScratchDir::ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "updrift-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, so path_ is taken only afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    // Leaves the directory before removing it. An error in the removal goes into ignored instead
    // of being thrown from a destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void install_game_files() {
    for (const char* name : {"title.efx", "main.efx", "high.efx", "sprites.efx"}) {
        const std::filesystem::path from = std::filesystem::path(UPDRIFT_GAME_DIR) / name;
        if (std::filesystem::exists(from))
            std::filesystem::copy_file(from, name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // A record with an empty name and a score of 0.
    write_file("dats.qel", "\r\n 0 \r\n");
}

void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<headless::ScriptedKey> keys_at(std::initializer_list<headless::ScriptedKey> keys) {
    return keys;
}

// The program ends by throwing ProgramExit, which is caught here. A body that simply returns gives
// status -1, and any other exception goes on to the test.
ProgramExit run_headless(const std::function<void()>& body, const headless::Options& options) {
    headless::start(options);
    try {
        body();
    } catch (const ProgramExit& end) {
        return end;
    }
    return ProgramExit{-1, "returned"};
}

std::vector<std::string> events(const std::string& kind) {
    std::vector<std::string> found;
    for (const std::string& line : headless::trace_lines()) {
        const std::size_t tab = line.find('\t');
        // Drops the first field. Without a tab, npos + 1 is 0 and the line stays whole.
        const std::string rest = line.substr(tab + 1);
        // The tab after kind keeps "load" from matching a longer word that begins with it.
        if (rest.compare(0, kind.size() + 1, kind + "\t") == 0 || rest == kind)
            found.push_back(rest);
    }
    return found;
}

// Compares each 8 by 8 cell with the glyphs of codes 32 to 126. Rows and columns count from 1, so
// row 2 is pixel rows 8 to 15. A cell that matches none gives a question mark, and spaces at the
// end are cut.
std::string screen_row_text(int row) {
    std::string text;
    for (int column = 1; column <= text_columns; ++column) {
        char shown = '?';
        for (int code = 32; code < 127; ++code) {
            bool same = true;
            for (int y = 0; y < 8 && same; ++y)
                for (int x = 0; x < 8 && same; ++x) {
                    const std::uint8_t pixel = display.pixels[static_cast<std::size_t>(
                        ((row - 1) * 8 + y) * screen_width + (column - 1) * 8 + x)];
                    // The highest bit of a glyph's byte is its leftmost pixel.
                    const bool ink =
                        font_glyphs[static_cast<std::size_t>(code)][static_cast<std::size_t>(y)] &
                        (0x80 >> x);
                    same = pixel == (ink ? display.text_colour : 0);
                }
            if (same) {
                shown = static_cast<char>(code);
                break;
            }
        }
        text += shown;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace updrift::testing
