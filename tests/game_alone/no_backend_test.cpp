// The game's library on its own, linked with no back end at all: it links,
// and the stand-in back end ends a wait for a key instead of spinning.
#include <gtest/gtest.h>

#include "host/backend.h"
#include "platform/platform.h"

namespace updrift {
namespace {

TEST(GameWithoutBackEnd, AWaitForAKeyEndsTheProgram) {
    try {
        for (int poll = 0; poll < 1000; ++poll) read_key();
        ADD_FAILURE() << "the polls never ended";
    } catch (const ProgramExit& end) {
        EXPECT_EQ(end.status, 1);
        EXPECT_STREQ(end.reason, "idle");
    }
    EXPECT_EQ(backend::now_ms(), 0);
}

}  // namespace
}  // namespace updrift
