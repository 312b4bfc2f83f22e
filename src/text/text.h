// Text placed by column and row, a typewriter line, and waiting for a key.
#pragma once

#include <string_view>

namespace updrift {

void type_out(std::string_view text);
void wait_key();
void print_at(float column, float row, std::string_view text, float colour);

}  // namespace updrift
