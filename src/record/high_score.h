// The high-score record: the best player's name and score, and "dats.qel",
// the file that keeps them. The shell reads it at the start; a round that
// beats it writes it.
#pragma once

#include <string>

namespace updrift {

struct HighScore {
    std::string best_name;
    float best_score = 0;
};
extern HighScore high_score;

void read_high_score();
void write_high_score(const std::string& name, float score);

}  // namespace updrift
