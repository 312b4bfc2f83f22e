// The high-score file of the page. The game reads and writes "dats.qel" in
// its folder in memory, as it does on a disk; a copy in a folder that the page
// keeps in the browser's lasting store carries the record from one visit to
// the next. Plain files on both sides, so this works and is tested anywhere.
#pragma once

#include <string>

namespace updrift::web {

class SavedRecord {
public:
    SavedRecord(std::string game_path, std::string saved_path);

    enum class Outcome {
        unchanged,  // nothing to store
        stored,     // the saved copy was written: the lasting store needs a sync
        failed,     // error tells why
    };

    // Before the game starts: a saved record replaces the one the game came
    // with; on the first visit, the game's own becomes the saved one.
    Outcome restore_or_seed(std::string& error);
    // When the game may have written its record: a record that differs from
    // the saved copy is saved.
    Outcome save_if_changed(std::string& error);

private:
    std::string game_path_;
    std::string saved_path_;
    std::string saved_bytes_;  // what the saved copy holds
};

}  // namespace updrift::web
