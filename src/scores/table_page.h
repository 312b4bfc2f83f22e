// The table as one plain HTML page, readable on a phone: no script, one
// small style sheet, names escaped.
#pragma once

#include <string>
#include <vector>

#include "scores/storage.h"

namespace updrift::scores {

// watch: whether the game's page is known (--page-url), so that each entry
// links to /games/ID/watch, which sends the browser on to the page.
std::string table_page(const std::vector<Entry>& entries, bool watch);

}  // namespace updrift::scores
