// Sending a kept game to a score table (updrift-scores, docs/SCORES.md):
// the recording goes as the body of POST URL/api/games, and the table's
// answer is told in plain words.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace updrift::submit {

// A table's address, split as the HTTP client takes it.
struct TableAddress {
    std::string scheme;  // "http" or "https"
    std::string host;    // a name, an IPv4 address, or an IPv6 one in brackets
    int port = 0;
    std::string path;  // "/" or "/PREFIX/": where "api/games" follows
};

// http://HOST[:PORT][/PATH], or https:// when the HTTP client speaks TLS;
// nullopt and why for anything else.
std::optional<TableAddress> table_address(std::string_view url, std::string& error);

// Sends the recording, with the name for the rounds the game named no one
// in ("" for none); the answer goes to out when the table holds the game,
// to err otherwise, as does why it could not be sent. Gives the status to
// end with: 0 when the table holds the game.
int send_recording(const TableAddress& table, const std::string& recording, const std::string& name,
                   std::ostream& out, std::ostream& err);

}  // namespace updrift::submit
