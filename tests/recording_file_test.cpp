// The recording file's parts: SHA-256 against the FIPS 180-4 examples, and
// a header written and read back whole, with a record of every byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "backends/headless/cores/recording_file.h"
#include "backends/headless/cores/sha256.h"
#include "host/recording.h"

namespace updrift {
namespace {

struct DigestCase {
    std::string name;
    std::string message;
    std::string digest;
};

// GoogleTest prints a failing parameter through this, so a failure shows "million_a" and not a
// million letters.
std::ostream& operator<<(std::ostream& out, const DigestCase& c) { return out << c.name; }

class Sha256Examples : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Examples, GiveTheirDigests) {
    EXPECT_EQ(headless::sha256_hex(GetParam().message), GetParam().digest);
}

// The lengths matter. The 56 letters of two_blocks leave no room in a 64-byte block for the
// padding byte and the 8-byte length, so a second block is needed. A million letters fill 15625
// blocks exactly, so the padding gets a block of its own.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Examples,
    ::testing::Values(
        DigestCase{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        DigestCase{"abc", "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        DigestCase{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        DigestCase{"million_a", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

TEST(RecordingHeader, ReadsBackAsWritten) {
    headless::RecordingHeader written;
    written.clock_seconds = 45296.789;
    written.frame_ms = 16.5;
    for (std::size_t i = 0; i < written.picture_digests.size(); ++i)
        written.picture_digests[i] = headless::sha256_hex(std::to_string(i));
    // One entry is a word and not a digest, and it must come back unchanged too.
    written.picture_digests[2] = "missing";
    // An int counts here because an unsigned char could not reach 256 and end the loop.
    for (int byte = 0; byte < 256; ++byte) written.record += static_cast<char>(byte);
    std::string text = std::string(recording_version_line) + "\n" + "clock " +
                       plain_decimal(written.clock_seconds) + "\n";
    for (const std::string& line : headless::header_lines_after_clock(written)) text += line + "\n";
    // One Left and the two letters of text:ab make the three keys expected below.
    text += "12.5 Left\n12.5 text:ab\n";

    headless::Recording read;
    std::string error;
    ASSERT_TRUE(headless::parse_recording(text, read, error)) << error;
    EXPECT_EQ(read.header.clock_seconds, written.clock_seconds);
    EXPECT_EQ(read.header.frame_ms, written.frame_ms);
    EXPECT_EQ(read.header.picture_digests, written.picture_digests);
    EXPECT_EQ(read.header.record, written.record);
    ASSERT_EQ(read.keys.size(), 3u);
    // The braces keep the leading zero byte; a plain "\0K" literal would give an empty string.
    EXPECT_EQ(read.keys[0].key, std::string({'\0', 'K'}));
    EXPECT_EQ(read.keys[2].key, "b");
    // The record's line is text: no byte outside printable ASCII, no blank.
    const std::string record_line = headless::header_lines_after_clock(written).back();
    // The search starts at 7, past "record " and its own blank. The set is given its length, 6,
    // because it begins with a zero byte.
    EXPECT_EQ(record_line.find_first_of(std::string("\0\r\n\t \x7f", 6), 7), std::string::npos);
}

}  // namespace
}  // namespace updrift
