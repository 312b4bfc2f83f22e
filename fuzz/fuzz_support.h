// What the fuzz targets share: a working folder in memory with the game's
// files, the game's pictures held decoded, a picture file in memory, and
// running a piece of the game on a fresh headless platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "backends/headless/headless.h"
#include "platform/platform.h"

namespace updrift::fuzzing {

// Ends the fuzzing run with a finding that the sanitizers cannot see.
[[noreturn]] void fail(std::string_view what);

// Moves into a fresh folder on a tmpfs (/dev/shm where there is one), with
// the game's four pictures copied in when asked; removed when the process ends.
void enter_work_folder(bool with_pictures);

// From now on the game's four pictures in the working folder are shown from
// memory, decoded once, as long as their files stay as they are; any other
// picture is read and decoded as ever (picture_memo.cpp).
void hold_game_pictures();

// Writes a small file in the current folder (on the tmpfs).
void write_file(const std::string& name, const std::uint8_t* data, std::size_t size);
void write_file(const std::string& name, std::string_view bytes);
std::string read_file(const std::string& name);

// A file held in memory that the game's loader opens by the name returned:
// no disk is touched per run. Each call replaces the file's bytes.
const std::string& memory_file(const std::uint8_t* data, std::size_t size);

// Runs body on a fresh headless platform until it returns or the program
// ends; gives how it ended ({-1, "returned"} when body returned). The run's
// trace is made, but not kept.
ProgramExit run_game_part(const std::function<void()>& body, headless::Options options = {});

// The error text of the last run's stopping report, or "" when there was none.
const std::string& stop_error();

}  // namespace updrift::fuzzing
