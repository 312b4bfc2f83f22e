// Helpers for running the game and its parts on the headless back end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backends/headless/headless.h"
#include "platform/platform.h"

namespace updrift::testing {

// The arrow keys as read_key gives them: code 0 and the scan code.
inline const std::string left_arrow{'\0', 'K'};
inline const std::string right_arrow{'\0', 'M'};

// A fresh directory that the test runs in; removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// Copies the game's pictures (and a fresh "dats.qel") into the current directory.
void install_game_files();
void write_file(const std::string& name, const std::string& bytes);
std::string read_file(const std::string& name);

// Keys typed at the given times: {ms, key text}.
std::vector<headless::ScriptedKey> keys_at(std::initializer_list<headless::ScriptedKey> keys);

// Runs body on a fresh headless platform until the program ends; gives how
// it ended. A body that returns gives {-1, "returned"}.
ProgramExit run_headless(const std::function<void()>& body, const headless::Options& options = {});

// Trace lines whose kind (second field) is kind, without their time field.
std::vector<std::string> events(const std::string& kind);

// The text the grid shows in a row, read back from the screen's pixels.
std::string screen_row_text(int row);

}  // namespace updrift::testing
