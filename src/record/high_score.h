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
// The end of a round's save of a new best: write_high_score, unless the
// file, read again when the save takes its turn on the file's lock, holds a
// higher score, which another game in the same folder saved since this one
// read the record. That file is then kept, and a line on stderr says so.
void save_new_best(const std::string& name, float score);

}  // namespace updrift
