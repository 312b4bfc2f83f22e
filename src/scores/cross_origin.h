// The table's API for pages on other hosts: the game's web page, served from
// wherever its players keep it, sends games to the table and reads its scores.
#pragma once

namespace httplib {
class Server;
}

namespace updrift::scores {

// Every answer may be read by a page of any origin, and a browser's
// preflight for sending a game (or reading the scores or a recording) is
// answered.
void allow_cross_origin(httplib::Server& server);

}  // namespace updrift::scores
