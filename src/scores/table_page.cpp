/*
 * Builds the high-score page in memory as one string: a fixed head, then either a short notice or
 * a table with one line per entry. table_page walks the entries in the order given and takes each
 * rank from the position, so that order decides who stands first. row assembles a line and leaves
 * its date and score to date_text and score_text. Nothing is kept between calls.
 */
#include "scores/table_page.h"

#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "scores/names.h"

namespace updrift::scores {

namespace {

const char* const page_head =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Updrift high scores</title>\n"
    "<style>body{font-family:sans-serif;margin:1em auto;max-width:40em;padding:0 .5em}"
    "table{border-collapse:collapse;width:100%}th,td{padding:.3em;text-align:left;"
    "border-bottom:1px solid #ccc}td.n{text-align:right}td.d{white-space:nowrap}</style>\n"
    "</head><body>\n<h1>Updrift high scores</h1>\n";

// The day is in UTC, so 0 gives 1970-01-01. A time gmtime_r cannot break down leaves text empty,
// and the cell stays blank.
std::string date_text(std::int64_t time_s) {
    const std::time_t time = static_cast<std::time_t>(time_s);
    std::tm parts{};
    char text[32] = "";
    if (gmtime_r(&time, &parts)) std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// As the game shows a score, without the blank it puts before a number
// that is not negative.
std::string score_text(double score) {
    // Narrowed to the float number_text takes, so a score of 16777217 shows as 16777216.
    std::string text = number_text(static_cast<float>(score));
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

std::string row(int rank, const Entry& entry, bool watch) {
    const std::string game = "/api/games/" + entry.game_id;
    std::string html =
        "<tr><td class=\"n\">" + std::to_string(rank) + "</td><td>" + html_escaped(entry.name) +
        "</td><td class=\"n\">" + std::to_string(entry.level) + "</td><td class=\"n\">" +
        score_text(entry.score) + "</td><td class=\"d\">" + date_text(entry.submitted_s) +
        "</td><td><a href=\"" + game + ".rec\">recording</a>";
    if (watch) html += " <a href=\"/games/" + entry.game_id + "/watch\">watch</a>";
    return html + "</td></tr>\n";
}

}  // namespace

std::string table_page(const std::vector<Entry>& entries, bool watch) {
    std::string html = page_head;
    // The empty page closes its own body, as the table's closing tags are never reached.
    if (entries.empty()) return html + "<p>No scores yet.</p>\n</body></html>\n";
    html +=
        "<table><thead><tr><th>#</th><th>Name</th><th>Level</th><th>Score</th>"
        "<th>Date</th><th></th></tr></thead><tbody>\n";
    // Equal scores still get different ranks, as i + 1 counts lines.
    for (std::size_t i = 0; i < entries.size(); ++i)
        html += row(static_cast<int>(i + 1), entries[i], watch);
    return html + "</tbody></table>\n</body></html>\n";
}

}  // namespace updrift::scores
