// Text from outside (a key name from a script, a file name, an option's
// value, a name read from "dats.qel") as a message may quote it: bytes
// outside printable ASCII become \xNN, so that no control byte of the input
// ever reaches the terminal raw.
#pragma once

#include <string>
#include <string_view>

namespace updrift {

std::string escaped_text(std::string_view text);

}  // namespace updrift
