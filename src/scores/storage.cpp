/*
 * Picks the storage behind the score table from the text that names the database, and masks
 * passwords in that text for messages. One prefix test decides both, so text opened as a
 * PostgreSQL URL is masked, and any other is a SQLite file name, shown unchanged.
 */
#include "scores/storage.h"

#include <algorithm>
#include <string_view>

#include "scores/postgres_storage.h"
#include "scores/sqlite_storage.h"

namespace updrift::scores {

namespace {

// "user:password@" before the URL's host.
void hide_user_password(std::string& url) {
    // Relies on the caller having checked the scheme, so "://" is found.
    const std::size_t authority = url.find("://") + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?", authority), url.size());
    const std::size_t at = url.rfind('@', authority_end);
    if (at == std::string::npos || at < authority) return;
    const std::size_t colon = url.find(':', authority);
    // A colon past the '@' is the port's: ann:pw@db:5432 becomes ann:***@db:5432, while
    // ann@db:5432 stays as it is.
    if (colon < at) url.replace(colon + 1, at - colon - 1, "***");
}

// "password=VALUE" among the URL's parameters.
void hide_password_parameter(std::string& url) {
    const std::string_view key = "password=";
    const std::size_t query = url.find('?');
    if (query == std::string::npos) return;
    for (std::size_t start = query + 1; start < url.size();) {
        std::size_t end = std::min(url.find('&', start), url.size());
        if (url.compare(start, key.size(), key) == 0) {
            url.replace(start + key.size(), end - start - key.size(), "***");
            // The replacement can change the URL's length, so end is set again, just past the
            // three asterisks.
            end = start + key.size() + 3;
        }
        start = end + 1;
    }
}

}  // namespace

bool names_postgresql(const std::string& database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

std::string shown_database(const std::string& database) {
    if (!names_postgresql(database)) return database;
    std::string shown = database;
    hide_user_password(shown);
    hide_password_parameter(shown);
    return shown;
}

std::unique_ptr<Storage> open_storage(const std::string& database) {
    if (names_postgresql(database)) return open_postgres_storage(database);
    const std::string prefix = "sqlite:";
    return open_sqlite_storage(database.starts_with(prefix) ? database.substr(prefix.size())
                                                            : database);
}

}  // namespace updrift::scores
