// The score table in a PostgreSQL database, which several servers may share.
#pragma once

#include <memory>
#include <string>

#include "scores/storage.h"

namespace updrift::scores {

// The schema is created or brought up to date under a lock, so that servers
// starting together on an empty database make it once. Throws
// std::runtime_error with the reason when the database cannot be reached.
std::unique_ptr<Storage> open_postgres_storage(const std::string& url);

// The URL connections are opened with: a database that does not answer
// would otherwise hold a request thread for as long as TCP gives up after,
// so a connection waits at most connect_timeout_s unless the URL says.
constexpr int connect_timeout_s = 10;
std::string connection_url(const std::string& url);

}  // namespace updrift::scores
