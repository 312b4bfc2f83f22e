// The display's screen as a 320 x 200 8-bit indexed PNG.
#pragma once

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace updrift {

// Writes the pixels with the palette, each 6-bit value v as
// round(v * 255 / 63). Returns false (with errno-style text in error, and
// errno set to the failure's number) when the file cannot be written.
bool write_screen_png(const std::string& path, const Display& shown, std::string& error);
// The same into a file the caller opened; closes it, also on failure.
bool write_screen_png(std::FILE* file, const Display& shown, std::string& error);

}  // namespace updrift
