// The game's picture loader for the fuzz targets, with the game's own four
// pictures decoded once. A target that plays the game loads them again and
// again, the same bytes each time, and decoding them would take nearly all
// of its time; the loader and decoder targets fuzz the decoding itself.
//
// The loader's source is compiled in here, with load_image renamed, and
// load_image below takes its place in the fuzz build. A picture held here
// is loaded as the loader would load it, step for step, but for reading and
// decoding its bytes: the file is opened and closed on channel 1, the load
// is traced, the display switches mode and gets the colour table through
// the colour ports (or, for a table of all 256 colours, the palette it
// leaves), and the screen gets the pixels the loader gave. Holding a picture
// checks that this gives the very display the loader gives, from more than
// one display before it.
#define load_image load_image_from_file
#include "../src/picture/picture.cpp"
#undef load_image

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>

#include "fuzz_support.h"
#include "host/host.h"

namespace updrift {

void load_image(std::string name);

namespace {

// A picture file as it was when it was decoded, and what it showed.
struct HeldPicture {
    struct stat file_state {};
    std::vector<std::uint8_t> colour_table;
    bool has_colour_table = false;
    // A table of all 256 colours leaves a palette and colour ports that do
    // not depend on what was there before.
    bool whole_palette = false;
    Palette palette{};
    std::array<std::uint8_t, screen_bytes> pixels{};
};

bool holding = false;
std::map<std::string, HeldPicture> held;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The held picture of that file, if it is still the file that was decoded.
const HeldPicture* held_picture(const std::string& file) {
    const auto found = held.find(file);
    struct stat now;
    if (found == held.end() || ::stat(file.c_str(), &now) != 0 ||
        !same_file(now, found->second.file_state))
        return nullptr;
    return &found->second;
}

// load_image's steps, with the reading and decoding done already. The work
// tables, made and released again, are only released: the next load makes
// fresh ones in any case.
void show_held(const std::string& file, const HeldPicture& picture) {
    open_binary(file);
    note_event("load", file);
    enter_graphics_mode();
    if (picture.whole_palette) {
        display.palette = picture.palette;
        display.dac_index = 0;
        display.dac_component = 0;
    } else if (picture.has_colour_table) {
        set_palette(picture.colour_table);
    }
    display.pixels = picture.pixels;
    close_file();
    release_work_tables();
}

// The colour table as load_image reads it: after the header, when the
// screen descriptor's flags say there is one.
void read_colour_table(const std::string& bytes, HeldPicture& picture) {
    constexpr std::size_t flags_at = 10, table_at = 13;
    const int flags = bytes.size() > flags_at ? static_cast<std::uint8_t>(bytes[flags_at]) : 0;
    picture.has_colour_table = (flags & 128) != 0;
    if (!picture.has_colour_table) return;
    const std::size_t size = static_cast<std::size_t>(3 * (1 << ((flags & 7) + 1)));
    picture.colour_table.assign(size, 0);
    for (std::size_t i = 0; i < size && table_at + i < bytes.size(); ++i)
        picture.colour_table[i] = static_cast<std::uint8_t>(bytes[table_at + i]);
}

bool same_display(const Display& a, const Display& b) {
    return a.pixels == b.pixels && a.palette == b.palette && a.graphics_mode == b.graphics_mode &&
           a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
           a.text_colour == b.text_colour && a.dac_index == b.dac_index &&
           a.dac_component == b.dac_component;
}

// A display as a load may find it: in text mode or in graphics mode, with
// something on the screen and the colour ports part-way through an entry.
Display display_before(int kind) {
    Display before;
    before.graphics_mode = kind != 0;
    for (std::size_t i = 0; i < before.pixels.size(); ++i)
        before.pixels[i] = static_cast<std::uint8_t>(i * (kind + 3) + i / screen_width);
    before.palette[200] = {1, 2, 3};
    before.cursor_row = 7;
    before.cursor_column = 12;
    before.text_colour = 4;
    before.dac_index = 99;
    before.dac_component = 2;
    return before;
}

// The display after a load from before, by the loader or from the held picture.
Display display_after(const Display& before, const std::string& file, bool by_loader) {
    const HeldPicture* picture = by_loader ? nullptr : &held.at(file);
    const ProgramExit end = fuzzing::run_game_part([&] {
        display = before;
        if (picture) show_held(file, *picture);
        else load_image_from_file(file);
    });
    if (end.status != -1) fuzzing::fail("a game picture does not load: " + file);
    return display;
}

void hold_picture(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    HeldPicture& picture = held[file];
    if (::stat(file.c_str(), &picture.file_state) != 0) fuzzing::fail("no picture " + file);
    read_colour_table(bytes, picture);
    const Display loaded = display_after(display_before(0), file, true);
    picture.pixels = loaded.pixels;
    picture.palette = loaded.palette;
    picture.whole_palette = picture.colour_table.size() == 3 * 256;
    for (int kind = 0; kind < 3; ++kind) {
        const Display before = display_before(kind);
        if (!same_display(display_after(before, file, true), display_after(before, file, false)))
            fuzzing::fail("the held picture " + file + " shows otherwise than the loader");
    }
}

}  // namespace

void load_image(std::string name) {
    if (holding && !name.empty()) {
        const std::string file = picture_file_name(name);
        if (const HeldPicture* picture = held_picture(file)) {
            show_held(file, *picture);
            return;
        }
    }
    load_image_from_file(std::move(name));
}

namespace fuzzing {

void hold_game_pictures() {
    for (const char* file : {"title.efx", "main.efx", "high.efx", "sprites.efx"})
        hold_picture(file);
    holding = true;
}

}  // namespace fuzzing

}  // namespace updrift
