// Numbers written as printf writes them, without going through printf: the
// trace writes a time on every line, and printf's way with doubles is slow.
#pragma once

#include <string>

namespace updrift {

// Appends value as "%.3f" writes it.
void append_fixed_3(std::string& out, double value);
// Appends value as "%g" writes it.
void append_general(std::string& out, double value);

}  // namespace updrift
