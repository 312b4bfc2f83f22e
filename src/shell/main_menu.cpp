// Program start, the main menu and the high-score screen.
#include <cmath>
#include <string>

#include "picture/picture.h"
#include "platform/platform.h"
#include "record/high_score.h"
#include "round/round.h"
#include "shell/shell.h"
#include "text/text.h"

namespace updrift {

namespace {

constexpr float name_row = 14;
constexpr float score_row = 21;
constexpr float colour_value = 255;

// The column that centres a text of length characters on a column, leaning left.
float centred_column(double centre, std::size_t length) {
    // A text of 5 on column 21 starts at floor(18.5) = 18 and fills 18 to 22; one of 4 starts at
    // 19.
    return static_cast<float>(std::floor(centre - static_cast<double>(length) / 2));
}

}  // namespace

void program_start() {
    // Seeded before the menu, so before a round can start.
    seed_random(clock_seconds());
    main_menu();
}

void main_menu() {
    clear_screen();
    read_high_score();
    load_image("title");
    wait_key();
    // Neither loop ends the function, which keeps the noreturn promise. The outer one draws the
    // menu picture, and only leaving the high-score screen goes back to it.
    for (;;) {
        load_image("main");
        for (;;) {
            // An empty string means no key yet, as wait_key relies on too; it matches no choice
            // and the loop polls again.
            const std::string key = read_key();
            if (key == "1") play_round();
            if (key == "2") {
                show_high_score();
                break;
            }
            if (key == "3") {
                clear_screen();
                end_program();
            }
        }
    }
}

void show_high_score() {
    load_image("high");
    const std::string& name = high_score.best_name;
    print_at(centred_column(21, name.size()), name_row, name, colour_value);
    const std::string score = number_text(high_score.best_score);
    print_at(centred_column(20, score.size()), score_row, score, colour_value);
    wait_key();
}

}  // namespace updrift
