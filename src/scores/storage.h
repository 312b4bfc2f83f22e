// Where the score table keeps its games and their entries. The server sees
// only this interface, so that another database slots in beside SQLite.
// Every call is safe from several request threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updrift::scores {

// One finished round of a stored game.
struct Entry {
    std::string game_id;  // the recording's SHA-256, 64 hexadecimal digits
    int round = 0;        // 1 for the game's first round
    int level = 0;
    double score = 0;  // the replay's score, as its shortest text reads back
    std::uint64_t frames = 0;
    std::string name;              // printable ASCII, at most most_name_bytes; may be empty
    std::int64_t submitted_s = 0;  // Unix time of the submission
    // The round's identity across submissions (round_key in submission.h):
    // a round is entered once, however many recordings hold it.
    std::string round_key;
};

struct NewGame {
    std::string id;
    std::string recording;
    std::vector<Entry> entries;
    std::int64_t submitted_s = 0;
};

struct AddResult {
    // false: the same recording was stored before, or every round it holds
    // was, and nothing is stored for it.
    bool created = false;
    // The entries made; or, when none, the stored ones: the game's, or those
    // of its rounds.
    std::vector<Entry> entries;
};

class Storage {
public:
    virtual ~Storage() = default;
    // Stores the game and those of its entries whose rounds are not in the
    // table yet, in one transaction; returns once they are committed. A game
    // that is there already, or that would add no entry, is not stored.
    // Throws std::runtime_error when the database fails.
    virtual AddResult add_game(const NewGame& game) = 0;
    // The best entries, highest score first (earlier submission, then
    // earlier round, on a tie); of one level, or of all when level is 0.
    virtual std::vector<Entry> best(int level, int limit) = 0;
    virtual std::optional<std::string> recording(const std::string& game_id) = 0;
};

// "FILE" or "sqlite:FILE" for SQLite, "postgresql://..." or "postgres://..."
// (libpq's URL forms) for PostgreSQL; the schema is created or brought up to
// date. Throws std::runtime_error with the reason when it cannot open.
std::unique_ptr<Storage> open_storage(const std::string& database);

bool names_postgresql(const std::string& database);

// The database as a message may show it: a URL's password hidden.
std::string shown_database(const std::string& database);

}  // namespace updrift::scores
