#include "scores/postgres_storage.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pqxx/pqxx>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace updrift::scores {

namespace {

// Each step of the schema, applied in order once; the version table says how
// many have been applied, so an older database is brought up to date.
const char* const schema_steps[] = {
    "CREATE TABLE games ("
    " id TEXT PRIMARY KEY,"
    " recording BYTEA NOT NULL,"
    " submitted_s BIGINT NOT NULL);"
    "CREATE TABLE entries ("
    " game_id TEXT NOT NULL REFERENCES games(id),"
    " round INTEGER NOT NULL,"
    " level INTEGER NOT NULL,"
    " score DOUBLE PRECISION NOT NULL,"
    " frames BIGINT NOT NULL,"
    " name TEXT NOT NULL,"
    " submitted_s BIGINT NOT NULL,"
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

// The key of the advisory lock the servers take around the schema's steps.
constexpr long long schema_lock_key = 0x75706472696674;  // "updrift"

// The request threads a server runs at once are few; past this many open
// connections a request waits for one, rather than crowd the database.
constexpr std::size_t most_connections = 8;

const char* const entry_columns =
    "game_id, round, level, score, frames, name, submitted_s, round_key";

Entry read_entry(const pqxx::row& row) {
    Entry entry;
    entry.game_id = row[0].as<std::string>();
    entry.round = row[1].as<int>();
    entry.level = row[2].as<int>();
    entry.score = row[3].as<double>();
    entry.frames = static_cast<std::uint64_t>(row[4].as<std::int64_t>());
    entry.name = row[5].as<std::string>();
    entry.submitted_s = row[6].as<std::int64_t>();
    entry.round_key = row[7].as<std::string>();
    return entry;
}

// libpq's messages run over lines, indented; a log line holds one.
std::string one_line(const std::string& message) {
    std::string line;
    for (const char c : message)
        if (c == '\n' || c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::vector<Entry> read_entries(const pqxx::result& rows) {
    std::vector<Entry> entries;
    for (const pqxx::row& row : rows) entries.push_back(read_entry(row));
    return entries;
}

// Connections for the request threads: each is used by one thread at a
// time. A broken one is never lent again; when the database restarts, every
// idle connection is as dead, so all of them go and a new one is opened.
class ConnectionPool {
public:
    explicit ConnectionPool(std::string url) : url_(std::move(url)) {}

    // Runs work(connection). Work that finds its connection broken runs once
    // more on a new one, as the break was likely an idle connection outliving
    // a restart; if that fails too, the database is down and the error goes on.
    template <typename Work>
    auto run(Work work) {
        try {
            return run_once(work);
        } catch (const pqxx::broken_connection&) {
            drop_idle();
            return run_once(work);
        }
    }

private:
    template <typename Work>
    auto run_once(Work& work) {
        std::unique_ptr<pqxx::connection> connection = take();
        try {
            auto result = work(*connection);
            give_back(std::move(connection));
            return result;
        } catch (...) {
            if (connection->is_open()) give_back(std::move(connection));
            else forget();
            throw;
        }
    }

    std::unique_ptr<pqxx::connection> take() {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [&] { return !idle_.empty() || open_ < most_connections; });
        if (!idle_.empty()) {
            std::unique_ptr<pqxx::connection> connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        ++open_;
        lock.unlock();
        try {
            return std::make_unique<pqxx::connection>(url_);
        } catch (...) {
            forget();
            throw;
        }
    }

    void give_back(std::unique_ptr<pqxx::connection> connection) {
        {
            const std::lock_guard lock(mutex_);
            idle_.push_back(std::move(connection));
        }
        returned_.notify_one();
    }

    // A lent connection that is closed for good.
    void forget() {
        {
            const std::lock_guard lock(mutex_);
            --open_;
        }
        returned_.notify_one();
    }

    void drop_idle() {
        std::vector<std::unique_ptr<pqxx::connection>> dropped;
        {
            const std::lock_guard lock(mutex_);
            open_ -= idle_.size();
            dropped.swap(idle_);
        }
        returned_.notify_all();
    }

    const std::string url_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    std::size_t open_ = 0;
};

class PostgresStorage final : public Storage {
public:
    explicit PostgresStorage(const std::string& url) : pool_(connection_url(url)) {
        pool_.run([](pqxx::connection& connection) {
            migrate(connection);
            return 0;
        });
    }

    AddResult add_game(const NewGame& game) override {
        return pool_.run([&](pqxx::connection& connection) {
            pqxx::work transaction(connection);
            AddResult result = add_in_transaction(transaction, game);
            transaction.commit();
            return result;
        });
    }

    std::vector<Entry> best(int level, int limit) override {
        const std::string sql = std::string("SELECT ") + entry_columns +
                                " FROM entries WHERE $1 = 0 OR level = $1"
                                " ORDER BY score DESC, submitted_s, game_id, round LIMIT $2";
        return pool_.run([&](pqxx::connection& connection) {
            pqxx::read_transaction transaction(connection);
            return read_entries(transaction.exec_params(sql, level, limit));
        });
    }

    std::optional<std::string> recording(const std::string& game_id) override {
        return pool_.run([&](pqxx::connection& connection) -> std::optional<std::string> {
            pqxx::read_transaction transaction(connection);
            const pqxx::result rows =
                transaction.exec_params("SELECT recording FROM games WHERE id = $1", game_id);
            if (rows.empty()) return std::nullopt;
            return pqxx::binarystring(rows[0][0]).str();
        });
    }

private:
    // The lock holds until the transaction ends, so a second server starting
    // at the same moment waits, then finds the schema made.
    static void migrate(pqxx::connection& connection) {
        pqxx::work transaction(connection);
        transaction.exec_params("SELECT pg_advisory_xact_lock($1)", schema_lock_key);
        transaction.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const pqxx::result rows = transaction.exec("SELECT version FROM schema_version");
        const int version = rows.empty() ? -1 : rows[0][0].as<int>();
        if (version > schema_version)
            throw std::runtime_error("the database's schema is version " + std::to_string(version) +
                                     ", newer than this server's " +
                                     std::to_string(schema_version));
        if (version < 0) transaction.exec("INSERT INTO schema_version VALUES (0)");
        for (int step = version < 0 ? 0 : version; step < schema_version; ++step) {
            transaction.exec(schema_steps[step]);
            transaction.exec_params("UPDATE schema_version SET version = $1", step + 1);
        }
        transaction.commit();
    }

    // A second server given the same recording at the same moment waits on
    // the game's key until the first commits, then stores nothing and reads
    // the entries the first stored; the same goes for a round that two
    // recordings hold. The game goes in first, for its entries to refer to,
    // and out again when it would add none.
    static AddResult add_in_transaction(pqxx::work& transaction, const NewGame& game) {
        const pqxx::result inserted = transaction.exec_params(
            "INSERT INTO games (id, recording, submitted_s) VALUES ($1, $2, $3)"
            " ON CONFLICT (id) DO NOTHING",
            game.id, pqxx::binarystring(game.recording), game.submitted_s);
        AddResult result;
        if (inserted.affected_rows() == 0) {
            result.entries = read_entries(
                transaction.exec_params(std::string("SELECT ") + entry_columns +
                                            " FROM entries WHERE game_id = $1 ORDER BY round",
                                        game.id));
            return result;
        }
        const std::string insert = std::string("INSERT INTO entries (") + entry_columns +
                                   ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"
                                   " ON CONFLICT (round_key) DO NOTHING";
        for (const Entry& entry : game.entries)
            if (transaction
                    .exec_params(insert, entry.game_id, entry.round, entry.level, entry.score,
                                 static_cast<std::int64_t>(entry.frames), entry.name,
                                 entry.submitted_s, entry.round_key)
                    .affected_rows() == 1)
                result.entries.push_back(entry);
        result.created = !result.entries.empty();
        if (!result.created) stored_rounds_instead(transaction, game, result);
        return result;
    }

    static void stored_rounds_instead(pqxx::work& transaction, const NewGame& game,
                                      AddResult& result) {
        transaction.exec_params("DELETE FROM games WHERE id = $1", game.id);
        const std::string query =
            std::string("SELECT ") + entry_columns + " FROM entries WHERE round_key = $1";
        for (const Entry& entry : game.entries) {
            const std::vector<Entry> stored =
                read_entries(transaction.exec_params(query, entry.round_key));
            result.entries.insert(result.entries.end(), stored.begin(), stored.end());
        }
    }

    ConnectionPool pool_;
};

}  // namespace

std::string connection_url(const std::string& url) {
    const std::size_t query = url.find('?');
    if (query != std::string::npos && (url.find("?connect_timeout=", query) == query ||
                                       url.find("&connect_timeout=", query) != std::string::npos))
        return url;
    return url + (query == std::string::npos ? "?" : "&") +
           "connect_timeout=" + std::to_string(connect_timeout_s);
}

std::unique_ptr<Storage> open_postgres_storage(const std::string& url) {
    try {
        return std::make_unique<PostgresStorage>(url);
    } catch (const pqxx::failure& error) {
        throw std::runtime_error(one_line(error.what()));
    }
}

}  // namespace updrift::scores
