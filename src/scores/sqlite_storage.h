// The score table in one SQLite file.
#pragma once

#include <memory>
#include <string>

#include "scores/storage.h"

namespace updrift::scores {

std::unique_ptr<Storage> open_sqlite_storage(const std::string& file);

}  // namespace updrift::scores
