// The end of a round: the death or the new best, then the play-again question.
#include <string>

#include "platform/platform.h"
#include "record/high_score.h"
#include "round/round_parts.h"

namespace updrift {

namespace {

constexpr std::size_t longest_name = 11;

std::string ask_name() {
    // The game's own filler: longer than any name may be, so that the
    // question is always asked at least once.
    std::string player_name = "nullnullnullnullnullnull";
    while (player_name.size() > longest_name)
        player_name = input_line("Your Name (11 letters max): ");
    return player_name;
}

void take_new_best() {
    print_text("Congratulations! You have a high score!", true);
    const std::string player_name = ask_name();
    save_new_best(player_name, round_state.score);
    high_score.best_score = round_state.score;
    clear_screen();
    print_text("Congratulations!", true);
}

// Returns on "y"; "n" ends the program.
void ask_play_again() {
    print_text("Do you want to play again?", true);
    for (;;) {
        const std::string key = read_key();
        if (key == "y") return;
        if (key == "n") {
            clear_screen();
            end_program();
        }
    }
}

}  // namespace

void end_round(RoundEnd cause) {
    if (cause == RoundEnd::touched_danger && round_state.score > high_score.best_score)
        take_new_best();
    else print_text("You Died!", true);
    ask_play_again();
}

}  // namespace updrift
