// The names on the table: as many bytes as the game's name question takes,
// printable ASCII only, and escaped for the HTML page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updrift::scores {

constexpr std::size_t most_name_bytes = 11;

// A name given with a submission: nullopt when it is longer than
// most_name_bytes or holds a byte outside printable ASCII (0x20 to 0x7e).
std::optional<std::string> given_name(std::string_view text);
// The name the game's record holds: bytes outside printable ASCII become
// '?', and it is cut to most_name_bytes, so the table shows what was typed
// as far as it can.
std::string typed_name(std::string_view text);
std::string html_escaped(std::string_view text);

}  // namespace updrift::scores
