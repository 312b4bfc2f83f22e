#include "scores/sqlite_storage.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace updrift::scores {

namespace {

// Each step of the schema, applied in order once; the version table says how
// many have been applied, so an older file is brought up to date on opening.
const char* const schema_steps[] = {
    "CREATE TABLE games ("
    " id TEXT PRIMARY KEY,"
    " recording BLOB NOT NULL,"
    " submitted_s INTEGER NOT NULL);"
    "CREATE TABLE entries ("
    " game_id TEXT NOT NULL REFERENCES games(id),"
    " round INTEGER NOT NULL,"
    " level INTEGER NOT NULL,"
    " score REAL NOT NULL,"
    " frames INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " submitted_s INTEGER NOT NULL,"
    " PRIMARY KEY (game_id, round));"
    "CREATE INDEX entries_by_score ON entries(score DESC, submitted_s, round);"
    "CREATE INDEX entries_by_level ON entries(level, score DESC, submitted_s, round);",
    // A round is entered once, whichever recordings hold it; rounds stored
    // before are each their own.
    "ALTER TABLE entries ADD COLUMN round_key TEXT;"
    "UPDATE entries SET round_key = game_id || ':' || round;"
    "CREATE UNIQUE INDEX entries_by_round_key ON entries(round_key);",
};
constexpr int schema_version = static_cast<int>(std::size(schema_steps));

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind_blob(int index, const std::string& bytes) {
        check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t number) {
        check(sqlite3_bind_int64(statement_, index, number));
        return *this;
    }
    Statement& bind(int index, double number) {
        check(sqlite3_bind_double(statement_, index, number));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int status = sqlite3_step(statement_);
        if (status == SQLITE_ROW) return true;
        if (status == SQLITE_DONE) return false;
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    double real(int column) { return sqlite3_column_double(statement_, column); }
    std::string text(int column) {
        const void* bytes = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
    }

private:
    void check(int status) {
        if (status != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string reason = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(reason);
    }
}

const char* const entry_columns =
    "game_id, round, level, score, frames, name, submitted_s, round_key";

Entry read_entry(Statement& row) {
    Entry entry;
    entry.game_id = row.text(0);
    entry.round = static_cast<int>(row.integer(1));
    entry.level = static_cast<int>(row.integer(2));
    entry.score = row.real(3);
    entry.frames = static_cast<std::uint64_t>(row.integer(4));
    entry.name = row.text(5);
    entry.submitted_s = row.integer(6);
    entry.round_key = row.text(7);
    return entry;
}

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error(reason);
        }
        try {
            configure();
            migrate();
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStorage() override { sqlite3_close(db_); }

    // A commit waits for the disk (synchronous = FULL), and the games that
    // arrive meanwhile would each wait for one of their own. So they queue,
    // and the next thread to find no commit running writes every queued game
    // in one transaction, each in a savepoint of its own: one disk wait for
    // them all, a game that fails takes no other with it, and each caller
    // still returns only once its game is committed.
    AddResult add_game(const NewGame& game) override {
        QueuedGame mine;
        mine.game = &game;
        std::unique_lock lock(queue_mutex_);
        queued_.push_back(&mine);
        queue_moved_.wait(lock, [&] { return mine.done || !committing_; });
        if (!mine.done) commit_queued(lock);
        if (!mine.failure.empty()) throw std::runtime_error(mine.failure);
        return std::move(mine.result);
    }

    std::vector<Entry> best(int level, int limit) override {
        const std::lock_guard lock(db_mutex_);
        const std::string sql = std::string("SELECT ") + entry_columns +
                                " FROM entries WHERE ?1 = 0 OR level = ?1"
                                " ORDER BY score DESC, submitted_s, game_id, round LIMIT ?2";
        Statement query(db_, sql.c_str());
        query.bind(1, std::int64_t{level}).bind(2, std::int64_t{limit});
        std::vector<Entry> entries;
        while (query.step()) entries.push_back(read_entry(query));
        return entries;
    }

    std::optional<std::string> recording(const std::string& game_id) override {
        const std::lock_guard lock(db_mutex_);
        Statement query(db_, "SELECT recording FROM games WHERE id = ?1");
        query.bind(1, game_id);
        if (!query.step()) return std::nullopt;
        return query.text(0);
    }

private:
    struct QueuedGame {
        const NewGame* game = nullptr;
        bool done = false;
        AddResult result;
        std::string failure;  // why it was not stored; empty when it was
    };

    // Called with the queue locked and no commit running; returns with the
    // queue locked again and every game it took marked done.
    void commit_queued(std::unique_lock<std::mutex>& lock) {
        committing_ = true;
        std::vector<QueuedGame*> batch = std::exchange(queued_, {});
        lock.unlock();
        {
            const std::lock_guard db_lock(db_mutex_);
            write_batch(batch);
        }
        lock.lock();
        for (QueuedGame* queued : batch) queued->done = true;
        committing_ = false;
        queue_moved_.notify_all();
    }

    // A game that fails is rolled back to its savepoint; a commit that
    // fails leaves none of them stored. Nothing escapes, so that the queue
    // never waits for a commit that is no longer running.
    void write_batch(const std::vector<QueuedGame*>& batch) {
        try {
            execute(db_, "BEGIN IMMEDIATE");
            for (QueuedGame* queued : batch) add_in_savepoint(*queued);
            execute(db_, "COMMIT");
        } catch (const std::exception& failure) {
            roll_back(batch, failure.what());
        } catch (...) {
            roll_back(batch, "the database failed");
        }
    }

    void roll_back(const std::vector<QueuedGame*>& batch, const std::string& reason) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        for (QueuedGame* queued : batch)
            if (queued->failure.empty()) queued->failure = reason;
    }

    void add_in_savepoint(QueuedGame& queued) {
        execute(db_, "SAVEPOINT game");
        try {
            queued.result = add_in_transaction(*queued.game);
            execute(db_, "RELEASE game");
        } catch (const std::exception& failure) {
            queued.failure = failure.what();
            execute(db_, "ROLLBACK TO game; RELEASE game");
        }
    }

    // WAL lets the table be read while a game is written; FULL syncs the log
    // at each commit, so a game answered 201 survives a power cut.
    void configure() {
        sqlite3_busy_timeout(db_, 5000);
        execute(db_,
                "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                "PRAGMA foreign_keys = ON;");
    }

    void migrate() {
        execute(db_, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        Statement read(db_, "SELECT version FROM schema_version");
        int version = read.step() ? static_cast<int>(read.integer(0)) : -1;
        if (version > schema_version)
            throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                     ", newer than this server's " +
                                     std::to_string(schema_version));
        execute(db_, "BEGIN IMMEDIATE");
        try {
            if (version < 0) execute(db_, "INSERT INTO schema_version VALUES (0)");
            for (int step = version < 0 ? 0 : version; step < schema_version; ++step) {
                execute(db_, schema_steps[step]);
                Statement set(db_, "UPDATE schema_version SET version = ?1");
                set.bind(1, std::int64_t{step + 1}).step();
            }
            execute(db_, "COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // The game goes in first, for its entries to refer to, and out again
    // when it would add none.
    AddResult add_in_transaction(const NewGame& game) {
        Statement insert(db_,
                         "INSERT INTO games (id, recording, submitted_s) VALUES (?1, ?2, ?3)"
                         " ON CONFLICT (id) DO NOTHING");
        insert.bind(1, game.id).bind_blob(2, game.recording).bind(3, game.submitted_s).step();
        AddResult result;
        if (sqlite3_changes(db_) == 0) {
            result.entries = entries_of(game.id);
            return result;
        }
        for (const Entry& entry : game.entries)
            if (insert_entry(entry)) result.entries.push_back(entry);
        result.created = !result.entries.empty();
        if (!result.created) {
            Statement remove(db_, "DELETE FROM games WHERE id = ?1");
            remove.bind(1, game.id).step();
            for (const Entry& entry : game.entries) append_entry_of_round(entry.round_key, result);
        }
        return result;
    }

    // False when the round is in the table already.
    bool insert_entry(const Entry& entry) {
        const std::string sql = std::string("INSERT INTO entries (") + entry_columns +
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                                " ON CONFLICT (round_key) DO NOTHING";
        Statement insert(db_, sql.c_str());
        insert.bind(1, entry.game_id)
            .bind(2, std::int64_t{entry.round})
            .bind(3, std::int64_t{entry.level})
            .bind(4, entry.score)
            .bind(5, static_cast<std::int64_t>(entry.frames))
            .bind(6, entry.name)
            .bind(7, entry.submitted_s)
            .bind(8, entry.round_key)
            .step();
        return sqlite3_changes(db_) == 1;
    }

    void append_entry_of_round(const std::string& round_key, AddResult& result) {
        const std::string sql =
            std::string("SELECT ") + entry_columns + " FROM entries WHERE round_key = ?1";
        Statement query(db_, sql.c_str());
        query.bind(1, round_key);
        if (query.step()) result.entries.push_back(read_entry(query));
    }

    std::vector<Entry> entries_of(const std::string& game_id) {
        const std::string sql = std::string("SELECT ") + entry_columns +
                                " FROM entries WHERE game_id = ?1 ORDER BY round";
        Statement query(db_, sql.c_str());
        query.bind(1, game_id);
        std::vector<Entry> entries;
        while (query.step()) entries.push_back(read_entry(query));
        return entries;
    }

    sqlite3* db_ = nullptr;
    std::mutex db_mutex_;  // one statement at a time on the connection
    std::mutex queue_mutex_;
    std::condition_variable queue_moved_;
    std::vector<QueuedGame*> queued_;
    bool committing_ = false;
};

}  // namespace

std::unique_ptr<Storage> open_sqlite_storage(const std::string& file) {
    return std::make_unique<SqliteStorage>(file);
}

}  // namespace updrift::scores
