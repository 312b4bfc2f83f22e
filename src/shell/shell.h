// Program start, the main menu and the high-score screen.
#pragma once

namespace updrift {

[[noreturn]] void program_start();
[[noreturn]] void main_menu();
void show_high_score();

}  // namespace updrift
