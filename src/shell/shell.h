// Program start, the main menu, the high-score screen and the high-score file.
#pragma once

#include <string>

namespace updrift {

struct HighScore {
    std::string best_name;
    float best_score = 0;
};
extern HighScore high_score;

[[noreturn]] void program_start();
[[noreturn]] void main_menu();
void show_high_score();

void read_high_score();
void write_high_score(const std::string& name, float score);

}  // namespace updrift
