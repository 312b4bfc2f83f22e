// The keys a real-time back end has handed over and the keyboard queue has
// not yet taken.
#include "host/key_transit.h"

#include <deque>

#include "host/host.h"
#include "host/recording.h"

namespace updrift {

namespace {

std::deque<std::string> transit;

}  // namespace

void key_arrived(const std::string& key) {
    if (!key.empty()) transit.push_back(key);
}

std::size_t keys_in_transit() { return transit.size(); }

void deliver_keys_in_transit() {
    while (!transit.empty()) {
        const std::string& key = transit.front();
        if (keyboard_push(key)) record_key(key);
        transit.pop_front();
    }
}

void reset_key_transit() { transit.clear(); }

}  // namespace updrift
