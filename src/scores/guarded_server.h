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
    // Binds to host and port (0: any free one), and gives the port, or -1.
    // The library's listen queue holds 5 connections: a crowd of clients
    // connecting at once overflows it, and the kernel then drops their
    // first packets, answered only by a retry a second or more later. So
    // the queue is made as deep as the system allows.
    int bind_with_deep_queue(const std::string& host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;
    const ConnectionLimits limits_;
};

}  // namespace updrift::scores
