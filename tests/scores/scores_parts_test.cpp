// The score server's parts without a server: names, the watch link, the
// SQLite storage with its schema's version, and the database's value.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scores/names.h"
#include "scores/postgres_storage.h"
#include "scores/storage.h"
#include "scores/table_page.h"
#include "scores/watch_link.h"

namespace updrift::scores {
namespace {

// One row of the table below. The text is a std::string rather than a C string so that it can
// carry a NUL byte, and what becomes the end of the test's name, so it may hold only letters,
// digits and underscores and must be unique in the suite.
struct NameCase {
    const char* what;
    std::string text;
    bool accepted;
};
// GoogleTest prints a parameter through this operator, so a failure names the case instead of
// dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.what; }

class GivenNames : public testing::TestWithParam<NameCase> {};

TEST_P(GivenNames, AcceptsPrintableAsciiUpToElevenBytes) {
    const NameCase& c = GetParam();
    // An empty optional means refused. An empty name is accepted, so the test has to look at
    // has_value() and not at whether the text is empty.
    const std::optional<std::string> name = given_name(c.text);
    EXPECT_EQ(name.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(*name, c.text);
    }
}

// The rows sit on the edges of the rule: eleven bytes pass and twelve fail, a tab lies below the
// space and 0x7f just above the last printable character, and the two bytes of the UTF-8 letter
// are both above that. The NUL row needs its explicit length 3, since a plain C string would end
// at the NUL and become the acceptable "a".
INSTANTIATE_TEST_SUITE_P(
    Names, GivenNames,
    testing::Values(NameCase{"empty", "", true}, NameCase{"eleven", "abcdefghijk", true},
                    NameCase{"twelve", "abcdefghijkl", false},
                    NameCase{"quotes", "O'Hara \"Q\"", true}, NameCase{"sql", "x');DROP--", true},
                    NameCase{"nul", std::string("a\0b", 3), false}, NameCase{"tab", "a\tb", false},
                    NameCase{"delete", "a\x7f", false}, NameCase{"utf8", "caf\xc3\xa9", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

// Unlike given_name, typed_name repairs its input instead of refusing it. Each byte it can't show
// becomes one question mark, so the four bytes "a\rb\xff" stay four, and sixteen letters are cut
// to the first eleven.
TEST(TypedNames, ShowOtherBytesAsQuestionMarksAndCutToEleven) {
    EXPECT_EQ(typed_name("Ada"), "Ada");
    EXPECT_EQ(typed_name("a\rb\xff"), "a?b?");
    EXPECT_EQ(typed_name("abcdefghijklmnop"), "abcdefghijk");
}

TEST(HtmlEscaped, EscapesWhatMarkupAndAttributesRead) {
    // The ampersands that escaping itself adds must not be escaped again: "<" has to end as "&lt;"
    // and not as "&amp;lt;".
    EXPECT_EQ(html_escaped("<script>&\"'"), "&lt;script&gt;&amp;&quot;&#39;");
}

TEST(WatchLink, IsTheZlibWrappedDeflateInBase64url) {
    // One, two and three input bytes cover each possible remainder, and the short ones give two
    // and three characters with no "=" padding.
    EXPECT_EQ(base64url(""), "");
    EXPECT_EQ(base64url("f"), "Zg");
    EXPECT_EQ(base64url("fo"), "Zm8");
    EXPECT_EQ(base64url("foo"), "Zm9v");
    // These bytes reach both characters in which base64url differs from plain base64: the bits
    // split into 62, 63 and 60, which are "-", "_" and "8", where plain base64 would have "+/8".
    EXPECT_EQ(base64url("\xfb\xff"), "-_8");
    const std::string text = "updrift-recording 1\nclock 1000\n0 a\n";
    const std::string packed = deflated(text);
    std::string back(text.size(), '\0');
    // Going in, size is the room in the buffer; coming out, it is the number of bytes written. The
    // buffer has exactly the text's length, so a longer result would fail as Z_BUF_ERROR.
    uLongf size = back.size();
    // uncompress expects the zlib header and checksum, so a raw deflate or gzip stream would not
    // return Z_OK here.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(back, text);
    EXPECT_EQ(watch_link("https://x/", text), "https://x/#watch=" + base64url(packed));
}

// Gives each test a folder and a database path of its own. SetUp does not create the database
// file, so a test can choose what open_storage finds there.
class SqliteStorageTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("updrift-scores-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        file_ = (folder_ / "scores.db").string();
    }
    // Runs after the test body has ended and its local storage is gone. Removing the whole folder
    // also takes any files SQLite put beside the database.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Rounds of their own, unless keys name rounds another game holds too.
    static NewGame game(const std::string& id, std::initializer_list<std::pair<int, double>> rounds,
                        std::int64_t time_s, std::vector<std::string> keys = {}) {
        NewGame made{id, "recording " + id, {}, time_s};
        int round = 1;
        for (const auto& [level, score] : rounds) {
            const std::size_t i = static_cast<std::size_t>(round - 1);
            // Rounds without a given key get one from the game and round number, so game("a", ...)
            // with two rounds holds "a:1" and "a:2". Passing the same key to two games makes them
            // share that round.
            const std::string key = i < keys.size() ? keys[i] : id + ":" + std::to_string(round);
            // A braced list is evaluated left to right and the key was built before it, so round++
            // leaves the entry's number and its key in step. The name holds a quote, which would
            // break any SQL statement it was pasted into.
            made.entries.push_back(
                Entry{id, round++, level, score, 100, "x');DROP--", time_s, key});
        }
        return made;
    }

    std::filesystem::path folder_;
    std::string file_;
};

TEST_F(SqliteStorageTest, StoresAGameOnceAndKeepsItAcrossOpenings) {
    {
        // The inner scope closes this storage before the file is opened again, so what is read
        // afterwards came from the file.
        const auto storage = open_storage(file_);
        EXPECT_TRUE(storage->add_game(game("a", {{3, 10.5}, {5, 20}}, 1)).created);
        // Same id, other rounds: the answer must hold the two stored entries, not the score of 99
        // just sent.
        const AddResult again = storage->add_game(game("a", {{1, 99}}, 2));
        EXPECT_FALSE(again.created);
        ASSERT_EQ(again.entries.size(), 2u);
        EXPECT_EQ(again.entries[0].score, 10.5);
        EXPECT_EQ(again.entries[1].name, "x');DROP--");
    }
    // The "sqlite:" prefix and the bare path must lead to the same file.
    const auto storage = open_storage("sqlite:" + file_);
    EXPECT_EQ(storage->recording("a").value_or(""), "recording a");
    EXPECT_FALSE(storage->recording("b").has_value());
    EXPECT_EQ(storage->best(0, 10).size(), 2u);
}

// The page sends the session so far after each round: a later recording
// holds the earlier rounds again, and only its new ones are entered.
TEST_F(SqliteStorageTest, EntersARoundOnceWhicheverRecordingsHoldIt) {
    const auto storage = open_storage(file_);
    ASSERT_TRUE(storage->add_game(game("first", {{3, 10}}, 1, {"r1"})).created);
    const AddResult longer = storage->add_game(game("longer", {{3, 10}, {5, 20}}, 2, {"r1", "r2"}));
    EXPECT_TRUE(longer.created);
    ASSERT_EQ(longer.entries.size(), 1u);
    // The new round keeps its number within its own recording; it is not renumbered to 1 because
    // the round before it was left out.
    EXPECT_EQ(longer.entries[0].round, 2);

    // One that adds no round is not stored, and is told the stored rounds.
    const AddResult nothing_new = storage->add_game(game("same", {{3, 10}}, 3, {"r1"}));
    EXPECT_FALSE(nothing_new.created);
    ASSERT_EQ(nothing_new.entries.size(), 1u);
    EXPECT_EQ(nothing_new.entries[0].game_id, "first");
    EXPECT_FALSE(storage->recording("same").has_value());
    EXPECT_EQ(storage->best(0, 10).size(), 2u);
}

// The game with the later time is added first, so insertion order can't pass for the right order.
// The scores come out as 50, 40, then the two 30s with time 10 before time 20. Level 0 asks for
// all levels, and the second argument limits the count.
TEST_F(SqliteStorageTest, BestIsHighestFirstThenEarlierOfOneLevelOrAll) {
    const auto storage = open_storage(file_);
    storage->add_game(game("late", {{3, 30}, {3, 50}}, 20));
    storage->add_game(game("early", {{3, 30}, {4, 40}}, 10));
    const std::vector<Entry> all = storage->best(0, 10);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].score, 50);
    EXPECT_EQ(all[1].score, 40);
    EXPECT_EQ(all[2].game_id, "early");
    EXPECT_EQ(all[3].game_id, "late");
    EXPECT_EQ(storage->best(4, 10).size(), 1u);
    EXPECT_EQ(storage->best(0, 1).size(), 1u);
}

// Games sent at once are committed together; each caller still gets its own
// game's outcome, and the same game sent twice is stored once.
TEST_F(SqliteStorageTest, GamesAddedAtOnceAreEachStoredOnce) {
    const auto storage = open_storage(file_);
    constexpr int threads = 8, games_each = 20;
    // Each thread writes its own element without a lock. That holds for int, but not for
    // std::vector<bool>, whose neighbouring elements can share a byte.
    std::vector<int> created_same(threads, 0);
    std::vector<std::thread> senders;
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference, so the threads must be joined before these locals end.
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < games_each; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(storage->add_game(game(id, {{t % 5 + 1, double(i)}}, i)).created);
            }
            // All eight threads send this one game. Whichever comes first creates it, and the
            // others must still be told its two entries.
            const AddResult same = storage->add_game(game("same", {{2, 7}, {3, 8}}, 1));
            created_same[t] = same.created;
            EXPECT_EQ(same.entries.size(), 2u);
        });
    for (std::thread& sender : senders) sender.join();
    EXPECT_EQ(std::accumulate(created_same.begin(), created_same.end(), 0), 1);
    // Opened while the first storage is still open, so this second one sees only what was
    // committed to the file.
    const auto reopened = open_storage(file_);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < games_each; ++i) {
            const std::string id = std::to_string(t) + "-" + std::to_string(i);
            EXPECT_EQ(reopened->recording(id).value_or(""), "recording " + id);
        }
    // 8 threads with 20 one-round games each make 160 entries, and the shared game adds its 2, for
    // 162; the limit of 1000 cuts none off.
    EXPECT_EQ(reopened->best(0, 1000).size(), std::size_t{threads * games_each + 2});
}

// A game the database refuses (here an entry of no stored game) throws and
// leaves nothing behind, and the games committed with it are stored.
TEST_F(SqliteStorageTest, AGameThatFailsTakesNoOtherWithIt) {
    const auto storage = open_storage(file_);
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                NewGame broken = game("broken-" + id, {{1, 1}}, i);
                // Only the entry is wrong; the game itself has a usable id and recording. So the
                // check after the join shows that the game's row is undone along with its entry.
                // SQLite by default checks such references only on connections that have turned
                // foreign keys on.
                broken.entries[0].game_id = "no-such-game";
                // The exception has to reach the thread that sent the broken game, and be caught
                // there: one that left the thread's function would end the process.
                EXPECT_THROW(storage->add_game(broken), std::runtime_error);
                EXPECT_TRUE(storage->add_game(game(id, {{1, 2}}, i)).created);
            }
        });
    for (std::thread& sender : senders) sender.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 10; ++i) {
            const std::string id = std::to_string(t) + "-" + std::to_string(i);
            EXPECT_FALSE(storage->recording("broken-" + id).has_value());
            EXPECT_TRUE(storage->recording(id).has_value());
        }
    EXPECT_EQ(storage->best(0, 1000).size(), 80u);
}

// A table made by the first server keeps its entries, each a round of its
// own, and takes new games beside them.
TEST_F(SqliteStorageTest, BringsATableOfTheFirstSchemaUpToDate) {
    // The tables are written by hand because open_storage would create them in the current form.
    // Here the entries have no column for a round's key.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                           "INSERT INTO schema_version VALUES (1);"
                           "CREATE TABLE games (id TEXT PRIMARY KEY, recording BLOB NOT NULL,"
                           " submitted_s INTEGER NOT NULL);"
                           "CREATE TABLE entries (game_id TEXT NOT NULL REFERENCES games(id),"
                           " round INTEGER NOT NULL, level INTEGER NOT NULL, score REAL NOT NULL,"
                           " frames INTEGER NOT NULL, name TEXT NOT NULL,"
                           " submitted_s INTEGER NOT NULL, PRIMARY KEY (game_id, round));"
                           "INSERT INTO games VALUES ('old', 'recording old', 1);"
                           "INSERT INTO entries VALUES ('old', 1, 3, 10, 100, 'Ada', 1);"
                           "INSERT INTO entries VALUES ('old', 2, 3, 10, 100, 'Ada', 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed first, so that no other connection holds the file while open_storage changes its
    // tables.
    sqlite3_close(db);
    const auto storage = open_storage(file_);
    const std::vector<Entry> kept = storage->best(0, 10);
    ASSERT_EQ(kept.size(), 2u);
    // The old rows get keys from game id and round number. The two rounds agree in level, score
    // and time, so a key made from those values would have merged them.
    EXPECT_EQ(kept[0].round_key, "old:1");
    EXPECT_EQ(kept[1].round_key, "old:2");
    EXPECT_TRUE(storage->add_game(game("new", {{3, 10}}, 2)).created);
    EXPECT_EQ(storage->best(0, 10).size(), 3u);
}

TEST_F(SqliteStorageTest, RefusesASchemaNewerThanItsOwn) {
    // The returned storage is dropped at the end of this statement. It leaves a file with a
    // current schema_version table and no open connection, ready for the number to be raised by
    // hand.
    open_storage(file_);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_THROW(open_storage(file_), std::runtime_error);
}

struct DatabaseCase {
    const char* what;
    std::string database;
    bool postgresql;
    std::string shown;  // empty: shown as given
};
std::ostream& operator<<(std::ostream& out, const DatabaseCase& c) { return out << c.what; }

class DatabaseValues : public testing::TestWithParam<DatabaseCase> {};

// A case with an empty shown expects the value back unchanged, which is what a database without a
// password must give.
TEST_P(DatabaseValues, NameTheirKindAndHideTheirPassword) {
    const DatabaseCase& c = GetParam();
    EXPECT_EQ(names_postgresql(c.database), c.postgresql);
    EXPECT_EQ(shown_database(c.database), c.shown.empty() ? c.database : c.shown);
}

// The password runs to the last "@" before the path: "ada:a@b@h" hides all of "a@b", where
// stopping at the first "@" would show "b". An "@" after the slash belongs to the path and hides
// nothing. In the query, only a parameter named exactly password is hidden, up to the next "&", so
// nopassword stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Databases, DatabaseValues,
    testing::Values(
        DatabaseCase{"file", "scores.db", false, ""},
        DatabaseCase{"sqlite_prefix", "sqlite:x:y@z.db", false, ""},
        DatabaseCase{"libpq_reads_no_capitals", "POSTGRESQL://h/db", false, ""},
        DatabaseCase{"postgresql", "postgresql://h:5432/db", true, ""},
        DatabaseCase{"postgres", "postgres://h/db", true, ""},
        DatabaseCase{"user_only", "postgresql://ada@h/db", true, ""},
        DatabaseCase{"password", "postgresql://ada:s3cret@h/db", true, "postgresql://ada:***@h/db"},
        DatabaseCase{"at_in_password", "postgres://ada:a@b@h", true, "postgres://ada:***@h"},
        DatabaseCase{"at_in_path", "postgresql://h/db@x:y", true, ""},
        DatabaseCase{"password_parameter", "postgresql://h/db?sslmode=require&password=s3&x=1",
                     true, "postgresql://h/db?sslmode=require&password=***&x=1"},
        DatabaseCase{"other_parameter", "postgresql://h/db?nopassword=s3", true, ""}),
    [](const testing::TestParamInfo<DatabaseCase>& info) { return std::string(info.param.what); });

// The added parameter starts with "?" when the URL has no query and with "&" when it has one, and
// a timeout already given is kept, first in the query or later. Without any timeout libpq may wait
// indefinitely for a host that does not answer.
TEST(PostgresStorage, ConnectsWithATimeoutUnlessTheUrlGivesOne) {
    EXPECT_EQ(connection_url("postgresql://h/db"), "postgresql://h/db?connect_timeout=10");
    EXPECT_EQ(connection_url("postgresql://h/db?sslmode=require"),
              "postgresql://h/db?sslmode=require&connect_timeout=10");
    EXPECT_EQ(connection_url("postgresql://h/db?connect_timeout=3"),
              "postgresql://h/db?connect_timeout=3");
    EXPECT_EQ(connection_url("postgres://h?a=1&connect_timeout=3"),
              "postgres://h?a=1&connect_timeout=3");
}

// The server refuses to start without its database, and says why in a line.
TEST(PostgresStorage, RefusesAnUnreachableDatabaseWithTheReason) {
    try {
        // Port 1 on the local machine is expected to have no listener, so the connection is
        // refused at once and the test needs no database.
        open_storage("postgresql://127.0.0.1:1/scores");
        FAIL() << "opened";
    } catch (const std::runtime_error& error) {
        const std::string reason = error.what();
        EXPECT_NE(reason.find("Connection refused"), std::string::npos) << reason;
        // libpq's own messages usually end in a newline, so the text can't be passed on as it
        // comes.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

// The table shows each score as the game shows it, and each name escaped.
TEST(TablePage, ShowsScoresAsTheGameDoesAndNamesEscaped) {
    // The three scores cover the forms a number can take: whole without decimals, a fraction
    // without trailing zeros, and one too long for seven significant digits, where 12345678 is
    // rounded to 1.234568E+07.
    Entry whole{std::string(64, 'a'), 1, 5, 1287, 143, "<b>Ada</b>", 0, ""};
    Entry fraction{std::string(64, 'b'), 1, 1, 12.5, 30, "", 0, ""};
    Entry large{std::string(64, 'c'), 1, 3, 12345678, 900, "", 0, ""};
    const std::string html = table_page({whole, fraction, large}, false);
    EXPECT_NE(html.find("<td class=\"n\">1287</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td class=\"n\">12.5</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td class=\"n\">1.234568E+07</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;b&gt;Ada&lt;/b&gt;"), std::string::npos);
    // Finding the escaped name does not rule out a second, raw copy elsewhere in the page, so its
    // absence is checked too.
    EXPECT_EQ(html.find("<b>Ada"), std::string::npos);
}

}  // namespace
}  // namespace updrift::scores
