// The game in a web page: the same program as updrift, on the page's back end.
#include "backends/web/web_backend.h"
#include "host/backend.h"
#include "platform/platform.h"
#include "shell/shell.h"

int main() {
    int status = 0;
    try {
        updrift::backend::use(updrift::web_backend());
        updrift::backend::start();
        updrift::program_start();
    } catch (const updrift::ProgramExit& e) {
        updrift::backend::finish();
        updrift::note_event("end", std::string(e.reason) + "\t" + std::to_string(e.status));
        status = e.status;
    }
    updrift::tell_page_game_ended(status);
    return status;
}
