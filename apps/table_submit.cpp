// Sending a kept game to a score table, over cpp-httplib's client.
#include "table_submit.h"

#include <httplib.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "host/escaped_text.h"
#include "platform/platform.h"

namespace updrift::submit {

namespace {

using nlohmann::json;

// A table that takes the connection but never answers is given up on. The
// answer waits for the game's replay, and for the replays queued before it,
// so it gets as long as docs/SCORES.md gives a proxy in front of the table.
constexpr int connect_timeout_s = 10;
constexpr int send_timeout_s = 30;
constexpr int answer_timeout_s = 60;

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
constexpr bool speaks_tls = true;
#else
constexpr bool speaks_tls = false;
#endif

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool is_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
    return true;
}

bool is_bracketed_address(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
    for (const char c : host.substr(1, host.size() - 2))
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

// ":PORT" after the host, or nothing for the scheme's own port; 0 when bad.
int port_of(std::string_view after_host, const std::string& scheme) {
    if (after_host.empty()) return scheme == "https" ? 443 : 80;
    if (after_host.front() != ':' || after_host.size() < 2 || after_host.size() > 6) return 0;
    int port = 0;
    for (const char c : after_host.substr(1)) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

// Kept to printable ASCII without blanks, so the request line stays whole.
bool is_plain_path(std::string_view path) {
    for (const char c : path)
        if (c <= ' ' || c > '~') return false;
    return true;
}

// The name as a query's value: every byte but the unreserved ones as %XX.
std::string query_value(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

std::string address_text(const TableAddress& table) {
    const bool own_port = table.port == (table.scheme == "https" ? 443 : 80);
    std::string text = table.scheme + "://" + table.host;
    if (!own_port) text.append(":").append(std::to_string(table.port));
    return text.append(table.path);
}

// As the game shows a score, without the blank before a number that is not
// negative, as the table's own page does.
std::string score_text(double score) {
    std::string text = number_text(static_cast<float>(score));
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// One line per entry; a table that answers in another shape is told as one.
std::string entry_lines(const json& answer) {
    const json* entries =
        answer.is_object() && answer.contains("entries") ? &answer["entries"] : nullptr;
    if (!entries || !entries->is_array() || entries->empty())
        return "  (its answer lists no entries)\n";
    std::string lines;
    for (const json& entry : *entries) {
        const json round = entry.value("round", json()), level = entry.value("level", json());
        const json score = entry.value("score", json()), name = entry.value("name", json());
        if (!round.is_number_integer() || !level.is_number_integer() || !score.is_number())
            return lines + "  (an entry the answer gives cannot be read)\n";
        const std::string named = name.is_string() && !name.get<std::string>().empty()
                                      ? escaped_text(name.get<std::string>())
                                      : "no name";
        lines += "  round " + std::to_string(round.get<long long>()) + ", level " +
                 std::to_string(level.get<long long>()) + ", score " +
                 score_text(score.get<double>()) + ", " + named + "\n";
    }
    return lines;
}

// The table's reason, as its error answers carry it. The HTTP server
// refuses a body past its limit before the table sees it, without one; any
// other answer without one most often comes from another server than a table.
std::string reason_of(int status, const json& answer) {
    if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
        return escaped_text(answer["error"].get<std::string>());
    if (status == 413) return "the recording is longer than the table takes";
    return "no reason given; is the address the score table's own?";
}

std::string failure_text(httplib::Error error) {
    switch (error) {
    case httplib::Error::Connection:
        return "could not connect (no table listening there, or no such host)";
    case httplib::Error::ConnectionTimeout:
        return "no connection within " + std::to_string(connect_timeout_s) + " seconds";
    case httplib::Error::Read:
        return "no answer came (the connection broke, or took more than " +
               std::to_string(answer_timeout_s) + " seconds)";
    case httplib::Error::Write: return "the connection broke while the recording was sent";
    case httplib::Error::SSLConnection:
        return "no TLS connection could be made (does it speak https?)";
    case httplib::Error::SSLLoadingCerts: return "the system's certificates could not be loaded";
    case httplib::Error::SSLServerVerification: return "its certificate could not be verified";
    default: return "the request failed (" + httplib::to_string(error) + ")";
    }
}

// The table's answer to tell, and whether the table holds the game now.
struct Answer {
    bool entered = false;
    std::string text;  // whole lines
};

Answer told_answer(const httplib::Response& response) {
    const int status = response.status;
    const json answer = json::parse(response.body, nullptr, false);
    const std::string code = " (status " + std::to_string(status) + ")";
    if (status == 201) return {true, "The score table entered the game:\n" + entry_lines(answer)};
    if (status == 200) return {true, "The game is already in the table:\n" + entry_lines(answer)};
    if (status >= 400 && status < 500)
        return {false, "the score table refused the game" + code + ": " +
                           reason_of(status, answer) + "\n"};
    if (status >= 500 && status < 600)
        return {false, "the score table could not take the game" + code + ": " +
                           reason_of(status, answer) + "\n"};
    // A game is sent again only by the one who sends it: to the address a
    // move names, it might go where its sender never meant it to.
    if (status >= 300 && status < 400 && response.has_header("Location"))
        return {false, "the address sends the game elsewhere" + code + ", to " +
                           escaped_text(response.get_header_value("Location")) +
                           "; give that address if it is the table's\n"};
    return {false, "the score table gave no answer to a game sent" + code +
                       "; is the address the table's own?\n"};
}

}  // namespace

std::optional<TableAddress> table_address(std::string_view url, std::string& error) {
    const auto refused = [&error](std::string why) {
        error = std::move(why);
        return std::optional<TableAddress>();
    };
    const std::size_t scheme_end = url.find("://");
    TableAddress table;
    table.scheme = lower_case(url.substr(0, scheme_end));
    if (scheme_end == std::string_view::npos || (table.scheme != "http" && table.scheme != "https"))
        return refused("it is not an http:// or https:// address");
    if (table.scheme == "https" && !speaks_tls)
        return refused(
            "this build speaks no TLS; give the table's http:// address (a reverse proxy in "
            "front of it may give TLS to others)");
    const std::string_view rest = url.substr(scheme_end + 3);
    const std::size_t path_start = std::min(rest.find('/'), rest.size());
    const std::string_view authority = rest.substr(0, path_start);
    const std::string_view path = rest.substr(path_start);
    if (authority.find('@') != std::string_view::npos) return refused("it holds a user name");
    if (path.find_first_of("?#") != std::string_view::npos)
        return refused("it holds a query or a fragment");
    if (!is_plain_path(path)) return refused("its path holds blanks or bytes outside ASCII");
    const std::size_t host_end = authority.starts_with('[')
                                     ? authority.find(']') + 1
                                     : std::min(authority.rfind(':'), authority.size());
    table.host = std::string(authority.substr(0, host_end));
    if (!is_host_name(table.host) && !is_bracketed_address(table.host))
        return refused("it names no host");
    table.port = port_of(authority.substr(host_end), table.scheme);
    if (table.port == 0) return refused("its port is not a number from 1 to 65535");
    table.path = path.empty() ? "/" : std::string(path);
    if (table.path.back() != '/') table.path += '/';
    return table;
}

int send_recording(const TableAddress& table, const std::string& recording, const std::string& name,
                   std::ostream& out, std::ostream& err) {
    const std::string where = address_text(table);
    httplib::Client client(table.scheme + "://" + table.host + ":" + std::to_string(table.port));
    if (!client.is_valid()) {
        err << "updrift: the score table at " << escaped_text(where) << " cannot be reached: "
            << "this program cannot speak " << table.scheme << "\n";
        return 1;
    }
    client.set_connection_timeout(connect_timeout_s, 0);
    client.set_write_timeout(send_timeout_s, 0);
    client.set_read_timeout(answer_timeout_s, 0);
    const std::string path =
        table.path + "api/games" + (name.empty() ? "" : "?name=" + query_value(name));
    const httplib::Result result = client.Post(path, recording, "application/octet-stream");
    if (!result) {
        err << "updrift: the score table at " << escaped_text(where)
            << " could not be reached: " << failure_text(result.error()) << "\n";
        return 1;
    }
    const Answer answer = told_answer(*result);
    if (answer.entered) out << answer.text;
    else err << "updrift: " << answer.text;
    return answer.entered ? 0 : 1;
}

}  // namespace updrift::submit
