// The HTTP server the score table runs on: httplib's, with its connections
// bounded. httplib's own pool queues connections without end, and its read
// timeout counts each read alone, so a client that trickles a byte a second
// would hold a thread for ever. Here a fixed number of threads serve
// connections, as many more wait, and a connection past those is refused
// at once; and each request must arrive whole, its head and its body,
// within a deadline, or its connection is closed.
#pragma once

#include <httplib.h>

#include "scores/server.h"

namespace updrift::scores {

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(const ConnectionLimits& limits);

private:
    bool process_and_close_socket(socket_t sock) override;
    const ConnectionLimits limits_;
};

}  // namespace updrift::scores
