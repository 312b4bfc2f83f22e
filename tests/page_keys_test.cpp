// What the page's controls and the game's side say about keys, without a
// browser: the keys offered at each wait as the page gets them, and the key
// texts the page may type.
#include "backends/web/cores/page_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace updrift::web {
namespace {

struct OfferedCase {
    Awaited awaited;
    // The labels stand in the order of the keys, one for each key, with a newline between two
    // labels and none after the last.
    std::string labels;
    // Each key's text follows a byte that holds its length. Texts differ in length and may contain
    // code 0, so no terminator could part them: steering reads as 2, then 0 and 'K', then 2, then
    // 0 and 'M'.
    std::vector<std::uint8_t> keys;
};

// GoogleTest finds this operator through the argument's type and prints the wait's name for a
// failing case; without it the struct would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const OfferedCase& c) {
    return out << awaited_name(c.awaited);
}

class OfferedKeysForPageTest : public ::testing::TestWithParam<OfferedCase> {};

TEST_P(OfferedKeysForPageTest, PacksTheLabelsAndEachKeyAfterItsLength) {
    const OfferedCase& c = GetParam();
    const OfferedKeysForPage packed = offered_keys_for_page(c.awaited);
    EXPECT_EQ(packed.name, awaited_name(c.awaited));
    EXPECT_EQ(packed.labels, c.labels);
    EXPECT_EQ(packed.keys, c.keys);
}

// A wait for nothing packs to no bytes at all, not to a key of length 0.
INSTANTIATE_TEST_SUITE_P(
    EachWait, OfferedKeysForPageTest,
    ::testing::Values(
        OfferedCase{Awaited::nothing, "", {}}, OfferedCase{Awaited::any_key, "Go on", {1, '\r'}},
        OfferedCase{Awaited::menu_choice, "1\n2\n3", {1, '1', 1, '2', 1, '3'}},
        OfferedCase{Awaited::difficulty, "1\n2\n3\n4\n5", {1, '1', 1, '2', 1, '3', 1, '4', 1, '5'}},
        // The arrows' texts start with code 0.
        OfferedCase{Awaited::steering, "Left\nRight", {2, 0, 'K', 2, 0, 'M'}},
        OfferedCase{Awaited::typed_name, "Enter\nBackspace", {1, '\r', 1, '\b'}},
        OfferedCase{Awaited::play_again, "y\nn", {1, 'y', 1, 'n'}}));

struct KeyTextCase {
    // A std::string can hold code 0. The cases that contain it pass an explicit length, because a
    // plain literal would be cut at the first zero and become the empty text.
    std::string key;
    bool allowed;
    const char* what;
};

std::ostream& operator<<(std::ostream& out, const KeyTextCase& c) { return out << c.what; }

class PcKeyTextTest : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(PcKeyTextTest, AllowsOnlyWhatThePcKeyboardGives) {
    EXPECT_EQ(is_pc_key_text(GetParam().key), GetParam().allowed);
}

// One character is accepted at 0x7F but refused at 0xE9 and at 0. Two are accepted as code 0 and
// 'K', but refused as two zeros or as two letters.
INSTANTIATE_TEST_SUITE_P(
    EachKind, PcKeyTextTest,
    ::testing::Values(KeyTextCase{"a", true, "a letter"}, KeyTextCase{" ", true, "the space bar"},
                      KeyTextCase{"\r", true, "Enter"}, KeyTextCase{"\b", true, "Backspace"},
                      KeyTextCase{"\x7f", true, "Ctrl+Backspace"},
                      KeyTextCase{std::string("\0K", 2), true, "the left arrow"},
                      KeyTextCase{"", false, "nothing"},
                      KeyTextCase{std::string("\0", 1), false, "code 0 alone"},
                      KeyTextCase{std::string("\0\0", 2), false, "code 0 twice"},
                      KeyTextCase{"\xe9", false, "a character beyond ASCII"},
                      KeyTextCase{"ab", false, "two characters"},
                      KeyTextCase{std::string("\0KM", 3), false, "three characters"}));

}  // namespace
}  // namespace updrift::web
