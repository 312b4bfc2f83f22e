// The keyboard queue: at most 15 keys wait, oldest first.
#include <deque>
#include <string>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/platform.h"

namespace updrift {

namespace {

constexpr std::size_t queue_capacity = 15;

std::deque<std::string> waiting_keys;
int empty_polls = 0;  // polls in a row that found no key, with no sound between

std::string key_trace_text(const std::string& key) {
    const unsigned char first = static_cast<unsigned char>(key[0]);
    if (key.size() == 2 && first == 0)
        return "ext:" + std::to_string(static_cast<unsigned char>(key[1]));
    if (first < 32 || first == 127) return "chr:" + std::to_string(first);
    return key;
}

}  // namespace

void reset_keyboard() {
    waiting_keys.clear();
    empty_polls = 0;
}

void end_poll_streak() { empty_polls = 0; }

void keyboard_push(const std::string& key) {
    if (!key.empty() && waiting_keys.size() < queue_capacity) waiting_keys.push_back(key);
}

std::size_t keys_waiting() { return waiting_keys.size(); }

std::string read_key() {
    backend::pump_events();
    // A second empty poll in a row means the game is waiting for a key.
    if (waiting_keys.empty() && empty_polls > 0) backend::wait_for_input();
    if (waiting_keys.empty()) {
        ++empty_polls;
        return "";
    }
    empty_polls = 0;
    std::string key = waiting_keys.front();
    waiting_keys.pop_front();
    note_event("key", key_trace_text(key));
    return key;
}

}  // namespace updrift
