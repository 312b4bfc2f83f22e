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
};

struct NewGame {
    std::string id;
    std::string recording;
    std::vector<Entry> entries;
    std::int64_t submitted_s = 0;
};

struct AddResult {
    bool created = false;        // false: the same recording was stored before
    std::vector<Entry> entries;  // the game's entries as stored
};

class Storage {
public:
    virtual ~Storage() = default;
    // Stores the game and its entries in one transaction; returns once they
    // are committed, or the game's earlier entries if it is there already.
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
