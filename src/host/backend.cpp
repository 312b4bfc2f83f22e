#include "host/backend.h"

#include "platform/platform.h"

namespace updrift::backend {

namespace {

// Stands in until a program chooses its back end: time stands still, no key
// ever comes, and a wait for one ends the program rather than spin.
class NoBackend final : public Backend {
public:
    void start() override {}
    double now_ms() override { return 0; }
    void pump_events() override {}
    void wait_until_ms(double) override {}
    void wait_for_input() override { throw ProgramExit{1, "idle"}; }
    void speaker(double, double, double) override {}
    double time_of_day_seconds() override { return 0; }
    void finish() override {}
};

NoBackend no_backend;
Backend* chosen = &no_backend;

}  // namespace

void use(Backend& backend) { chosen = &backend; }

Backend& in_use() { return *chosen; }

}  // namespace updrift::backend
