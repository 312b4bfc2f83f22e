// The keyboard queue: at most keyboard_queue_capacity keys wait, oldest first.
#include <deque>
#include <string>
#include <utility>

#include "host/backend.h"
#include "host/host.h"
#include "host/key_transit.h"
#include "host/trace.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

std::deque<std::string> waiting_keys;
int empty_polls = 0;  // polls in a row that found no key, with no sound between

// The game polls an empty keyboard for the second time in a row, so it has
// nothing to do until a key comes. Keys typed on a real-time back end are
// held in transit until here or the end of a pause (game_clock.h); the
// headless back end hands its own straight to the queue, or ends the run.
void wait_for_key() {
    flush_trace_and_recording();
    const double waited_from_ms = backend::now_ms();
    while (waiting_keys.empty()) {
        if (keys_in_transit() > 0) {
            hand_over_keys_after(backend::now_ms() - waited_from_ms);
        } else {
            backend::wait_for_input();
            backend::pump_events();
        }
    }
}

}  // namespace

std::string key_event_text(const std::string& key) {
    const unsigned char first = static_cast<unsigned char>(key[0]);
    if (key.size() == 2 && first == 0)
        return "ext:" + std::to_string(static_cast<unsigned char>(key[1]));
    if (first < 32 || first >= 127) return "chr:" + std::to_string(first);
    return key;
}

void reset_keyboard() {
    waiting_keys.clear();
    empty_polls = 0;
}

void end_poll_streak() { empty_polls = 0; }

bool keyboard_push(const std::string& key) {
    if (key.empty() || waiting_keys.size() >= keyboard_queue_capacity) return false;
    waiting_keys.push_back(key);
    return true;
}

std::size_t keys_waiting() { return waiting_keys.size(); }

std::string read_key() {
    backend::pump_events();
    if (waiting_keys.empty() && empty_polls > 0) wait_for_key();
    if (waiting_keys.empty()) {
        ++empty_polls;
        return "";
    }
    empty_polls = 0;
    std::string key = std::move(waiting_keys.front());
    waiting_keys.pop_front();
    if (tracing()) note_event("key", key_event_text(key));
    return key;
}

}  // namespace updrift
