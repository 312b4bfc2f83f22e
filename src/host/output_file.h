// The files the programs write as they go (the trace, the recording, the
// last screen): opened without hanging on a FIFO that nobody reads, and a
// reader that goes away ends the output, never the game.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace updrift {

// Opens path for writing, or gives standard output for "-". A FIFO with no
// reader yet is waited for, after a line on stderr that says so, for it is
// there to be read. Null with error set when the file cannot be made.
// what names the output in that line: "trace", "recording", "screen".
std::FILE* open_output_file(const std::string& path, std::string_view what, std::string& error);

// Whether a write failed because the reader of a pipe or FIFO went away.
bool reader_went_away(int error_number);

// The one line on stderr that says an output's reader went away, ending
// with what happens now ("the game goes on without it").
void report_reader_gone(std::string_view what, std::string_view then);

}  // namespace updrift
