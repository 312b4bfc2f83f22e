// The best player's name and score, kept in "dats.qel".
#include <string>

#include "platform/platform.h"
#include "record/high_score.h"

namespace updrift {

HighScore high_score;

namespace {

const std::string high_score_file = "dats.qel";

// A name that the reader would cut short or trim (a comma, outer blanks) is
// written in quotes so that it reads back whole. Every other name, and one
// holding a quote (which quoting cannot carry), is written exactly as held.
std::string name_line(const std::string& name) {
    const bool needs_quotes = name.find(',') != std::string::npos ||
                              (!name.empty() && (name.front() == ' ' || name.back() == ' '));
    if (!needs_quotes || name.find('"') != std::string::npos) return name;
    return "\"" + name + "\"";
}

}  // namespace

void read_high_score() {
    open_text_input(high_score_file);
    high_score.best_name = read_text_item();
    high_score.best_score = read_number_item();
    close_file();
}

void write_high_score(const std::string& name, float score) {
    open_text_output(high_score_file);
    write_text_line(name_line(name));
    write_text_line(score);
    close_file();
}

}  // namespace updrift
