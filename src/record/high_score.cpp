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

// The two lines of the record, into the text output open on channel 1.
void write_record_and_close(const std::string& name, float score) {
    write_text_line(name_line(name));
    write_text_line(score);
    close_file();
}

std::string without_sign_blank(std::string text) {
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// Two games in one folder: the other may have saved a higher score since
// this one read the record at its start. The file then keeps that record,
// and the player is told why the new one was not saved.
bool keeps_a_higher_record(float score) {
    std::string saved_name;
    float saved_score = 0;
    if (!read_items_being_replaced(saved_name, saved_score) || !(saved_score > score)) return false;
    close_file_unwritten();
    report_notice(high_score_file + " keeps the higher score that another game saved meanwhile (" +
                  without_sign_blank(number_text(saved_score)) + " by " + saved_name +
                  "); this round's " + without_sign_blank(number_text(score)) + " is not saved");
    return true;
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
    write_record_and_close(name, score);
}

void save_new_best(const std::string& name, float score) {
    open_text_output(high_score_file);
    if (!keeps_a_higher_record(score)) write_record_and_close(name, score);
}

}  // namespace updrift
