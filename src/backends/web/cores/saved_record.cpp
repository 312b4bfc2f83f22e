#include "backends/web/cores/saved_record.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace updrift::web {

namespace {

bool read_file(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

// The browser's store takes only files whose modification time has changed,
// so each save moves it on, even when the clock stands still or goes back.
void move_time_on(const std::string& path, std::filesystem::file_time_type before) {
    std::error_code error;
    const auto now = std::filesystem::last_write_time(path, error);
    if (!error && now <= before) {
        std::filesystem::last_write_time(path, before + std::chrono::seconds(1), error);
    }
}

}  // namespace

SavedRecord::SavedRecord(std::string game_path, std::string saved_path)
    : game_path_(std::move(game_path)), saved_path_(std::move(saved_path)) {}

SavedRecord::Outcome SavedRecord::restore_or_seed(std::string& error) {
    if (read_file(saved_path_, saved_bytes_)) {
        return write_file(game_path_, saved_bytes_, error) ? Outcome::unchanged : Outcome::failed;
    }
    saved_bytes_.clear();
    return save_if_changed(error);
}

SavedRecord::Outcome SavedRecord::save_if_changed(std::string& error) {
    std::string bytes;
    if (!read_file(game_path_, bytes)) return Outcome::unchanged;  // the game reports it missing
    if (bytes == saved_bytes_) return Outcome::unchanged;
    std::error_code no_file;
    const auto before = std::filesystem::last_write_time(saved_path_, no_file);
    if (!write_file(saved_path_, bytes, error)) return Outcome::failed;
    if (!no_file) move_time_on(saved_path_, before);
    saved_bytes_ = std::move(bytes);
    return Outcome::stored;
}

}  // namespace updrift::web
