/*
 * Runs the high score record and the plain file calls on real files, named relative to a
 * ScratchDir made for the purpose. The code under test goes through run_headless, whose result
 * says how the run ended; a file error ends the run and leaves a "stop" event, which stop_message
 * turns into text to compare. The record tests also look at the global high_score, which
 * read_high_score fills, and at the exact bytes of dats.qel.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cfloat>
#include <csignal>
#include <filesystem>

#include "platform/platform.h"
#include "record/high_score.h"
#include "shell/shell.h"
#include "test_support.h"

namespace updrift {
namespace {

using testing::events;
using testing::read_file;
using testing::run_headless;
using testing::ScratchDir;
using testing::write_file;

// Drops the five characters ahead of the message, "stop" and its separator, and gives "" when
// nothing stopped. It takes the first stop, so tests with several runs depend on run_headless
// starting each one with no events left from the run before.
std::string stop_message() {
    const std::vector<std::string> stops = events("stop");
    return stops.empty() ? "" : stops[0].substr(5);
}

struct ReadCase {
    const char* bytes;
    const char* name;
    float score;
};

TEST(HighScoreFile, ReadsTextAndNumberItems) {
    // 400 nines are past the range of double as well as float. The string needs a name of its own
    // because ReadCase keeps just a pointer, which must stay valid through the loop.
    const std::string too_many_digits = "Long\r\n " + std::string(400, '9') + " \r\n";
    // An unquoted item loses its outer blanks and ends at a comma or CR LF; a quoted one keeps
    // blanks, commas and line ends. In the row with "  quoted  " the blanks after the closing
    // quote are skipped, the comma ends the name and 7 is the score. Byte 1A ends the input, so 42
    // is read and the 7 after it is not.
    const ReadCase cases[] = {
        {"JO\r\n 975 \r\n", "JO", 975},
        {"\r\n 0 \r\n", "", 0},
        {"   Jo Smith   \r\n 5 \r\n", "Jo Smith", 5},
        {"\"Smith, J\"\r\n 12 \r\n", "Smith, J", 12},
        {"\"  quoted  \"   ,7\r\n", "  quoted  ", 7},
        {"\"two\r\nlines\"\r\n 3 \r\n", "two\r\nlines", 3},
        {"Smith, J\r\n 9 \r\n", "Smith", 0},     // the score is read from " J"
        {"Ann\n 50 \n,8", "Ann 50", 8},          // bare LFs run the lines into one
        {"Ann\n\r 50\r\n 1 \r\n", "Ann 50", 1},  // a CR right after a bare LF is skipped too
        {"Max\r\n 1.234568E+07 \r\n", "Max", 12345680},
        {"Neg\r\n-5\r\n", "Neg", -5},
        {"Dot\r\n .5\r\n", "Dot", 0.5f},
        {"Big\r\n 9999999 \r\nmore lines\r\nignored\r\n", "Big", 9999999},
        {"Eof\r\n 42\x1A 7\r\n", "Eof", 42},
        // Past the float range: the largest finite float, never an infinite score.
        {"Inf\r\n 1e999 \r\n", "Inf", FLT_MAX},
        {"Neg\r\n-1E+999\r\n", "Neg", -FLT_MAX},
        {too_many_digits.c_str(), "Long", FLT_MAX},
        {"Tiny\r\n 1e-999 \r\n", "Tiny", 0},
    };
    for (const ReadCase& c : cases) {
        ScratchDir dir;
        write_file("dats.qel", c.bytes);
        // high_score outlives the loop, so a read that stopped early could leave the values of the
        // row before; the reason tells that apart from a wrong result.
        EXPECT_STREQ(run_headless(read_high_score).reason, "returned") << c.bytes;
        EXPECT_EQ(high_score.best_name, c.name) << c.bytes;
        EXPECT_EQ(high_score.best_score, c.score) << c.bytes;
    }
}

// An empty line counts as an empty name, but running out of bytes does not. In the last row the
// bare LFs end no item, so "Ann 50" is all name and the score is missing.
TEST(HighScoreFile, FilesEndingBeforeAnItemStopTheProgram) {
    for (const char* bytes : {"", "   ", "JO\r\n", "JO\r\n   ", "\x1AJO\r\n 5 \r\n",
                              "JO\r\n\x1A 5 \r\n", "Ann\n 50 \n"}) {
        ScratchDir dir;
        write_file("dats.qel", bytes);
        run_headless(read_high_score);
        EXPECT_EQ(stop_message(), "Input past end of file") << bytes;
    }
    // A fresh directory without dats.qel: a missing file has its own message, unlike an empty one.
    ScratchDir dir;
    run_headless(read_high_score);
    EXPECT_EQ(stop_message(), "File not found");
}

struct WriteCase {
    const char* name;
    float score;
    const char* bytes;
};

TEST(HighScoreFile, WritesTheTwoLinesByteForByte) {
    const WriteCase cases[] = {
        {"JO", 975, "JO\r\n 975 \r\n"},
        {"", 0, "\r\n 0 \r\n"},
        {"Max", 12345678, "Max\r\n 1.234568E+07 \r\n"},
        {"Smith, J", 10, "\"Smith, J\"\r\n 10 \r\n"},  // quoted, so it reads back whole
        {"  padded ", 10, "\"  padded \"\r\n 10 \r\n"},
        {"say \"hi\"", 10, "say \"hi\"\r\n 10 \r\n"},        // inner quotes: as held
        {"J\x7f\xe9\xff", 10, "J\x7f\xe9\xff\r\n 10 \r\n"},  // one byte each, as held
    };
    for (const WriteCase& c : cases) {
        ScratchDir dir;
        // The old record is longer than the new ones (44 bytes against 11 for JO), so a write that
        // failed to cut the file short would leave a tail behind.
        write_file("dats.qel", "A much longer name than this one\r\n 123456 \r\n");
        run_headless([&] { write_high_score(c.name, c.score); });
        EXPECT_EQ(read_file("dats.qel"), c.bytes) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1)
            << "no temporary file left";
    }
}

TEST(HighScoreFile, WrittenRecordsReadBackUnchanged) {
    const std::pair<const char*, float> records[] = {
        {"Ann", 5}, {"", 0}, {"Smith, J", 300}, {" lead", 7}, {"trail ", 9999999}, {"x", 12345678}};
    for (const auto& [name, score] : records) {
        ScratchDir dir;
        // C++17 lambdas cannot capture structured bindings, so both are captured again as new
        // variables.
        run_headless([&, name = name, score = score] {
            write_high_score(name, score);
            read_high_score();
        });
        EXPECT_EQ(high_score.best_name, name);
        // The file keeps seven significant digits: 12345678 is written as 1.234568E+07 and comes
        // back as 12345680, while 9999999 fits and comes back exact.
        EXPECT_EQ(high_score.best_score, score == 12345678 ? 12345680.0f : score);
    }
}

TEST(HighScoreFile, AFullDiskLeavesTheOldRecordWhole) {
    ScratchDir dir;
    const std::string old_record = "Old\r\n 600 \r\n";
    write_file("dats.qel", old_record);
    struct rlimit previous;
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // By default SIGXFSZ kills the process; ignored, it lets the write over the limit fail with an
    // error that the code can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = previous;
    // Just the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again. The new record takes 17 bytes.
    tiny.rlim_cur = 4;  // the new record does not fit
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    run_headless([] { write_high_score("Newcomer", 900); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Put back after the limit, so that no write can go over the limit while the default action is
    // in force.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(stop_message(), "Disk full");
    EXPECT_EQ(read_file("dats.qel"), old_record);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

// A number that is not negative has a blank in the place of its minus sign, and both kinds have a
// blank after them.
TEST(Files, TextLinesOfNumbersEndWithABlankAndCrLf) {
    ScratchDir dir;
    run_headless([] {
        open_text_output("n.txt");
        write_text_line(0.0f);
        write_text_line(-5.0f);
        close_file();
    });
    EXPECT_EQ(read_file("n.txt"), std::string("\x20\x30\x20\r\n-5 \r\n"));
}

TEST(Files, BinaryReadsGiveZerosPastTheEnd) {
    ScratchDir dir;
    write_file("b.bin", std::string("\x01\x02\x03\x04\xFE\xFF", 6));
    std::uint8_t bytes[6];
    // past_end starts at 1 so that the zero expected later must come from read_word.
    std::int16_t word = 0, past_end = 1;
    run_headless([&] {
        open_binary("b.bin");
        read_bytes(bytes, 2);
        // A read of no bytes must not move the position: the next word is still 03 04, low byte
        // first, so 0x0403. The read of six then finds FE FF and fills the other four with zeros.
        read_bytes(bytes, 0);
        word = read_word();
        read_bytes(bytes, 6);
        past_end = read_word();
        close_file();
    });
    EXPECT_EQ(word, 0x0403);
    EXPECT_EQ((std::vector<int>(bytes, bytes + 6)), (std::vector<int>{0xFE, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(past_end, 0);

    run_headless([&] {
        open_binary("b.bin");
        read_bytes(bytes, 4);
        word = read_word();  // FE FF is -2 as a signed word
    });
    EXPECT_EQ(word, -2);
}

TEST(Files, OpenRefusals) {
    ScratchDir dir;
    // Opening a missing file as binary creates it empty, whereas open_text_input below reports it
    // as not found. Neither creates a missing folder.
    run_headless([] { open_binary("made.bin"); });
    EXPECT_TRUE(std::filesystem::exists("made.bin"));
    EXPECT_EQ(std::filesystem::file_size("made.bin"), 0u);

    run_headless([] {
        open_binary("made.bin");
        open_binary("made.bin");
    });
    EXPECT_EQ(stop_message(), "File already open");

    run_headless([] { open_text_input("missing.txt"); });
    EXPECT_EQ(stop_message(), "File not found");
    run_headless([] { open_text_input("nowhere/file.txt"); });
    EXPECT_EQ(stop_message(), "Path not found");
    run_headless([] { open_binary("nowhere/file.efx"); });
    EXPECT_EQ(stop_message(), "Path not found");

    // Closing with no file open is no error, however often it is done.
    EXPECT_STREQ(run_headless([] {
                     close_file();
                     close_file();
                 }).reason,
                 "returned");
}

}  // namespace
}  // namespace updrift
