// The fast decoder's walks that are kept out of line.
#include "picture/string_walks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace updrift::decoding {

// Both functions follow prefix links from a string's last byte back to its first, storing
// downwards so that it reads forwards in memory. The first discovers the length on the way and
// returns the string's start, or null when the stack runs out. The second relies on the caller's
// step counts and tests neither codes nor stack.
const std::uint16_t* walk_testing_each_code(const WorkTables& tables, int code, int previous_code,
                                            int first_byte, bool repeats_first_byte, int first_free,
                                            std::uint16_t* stack_top) {
    const std::uint16_t* const stack_bottom = tables.pixel_stack.data();
    std::uint16_t* string = stack_top;
    auto walk = static_cast<std::size_t>(code);
    if (repeats_first_byte) {
        *--string = static_cast<std::uint16_t>(first_byte);
        walk = static_cast<std::size_t>(previous_code);
    }
    while (walk >= static_cast<std::size_t>(first_free)) {
        if (string == stack_bottom) return nullptr;
        *--string = tables.suffix_of[walk];
        walk = tables.prefix_of[walk];
    }
    // The first byte needs a place too, so a chain that has just filled the stack is refused.
    if (string == stack_bottom) return nullptr;
    *--string = static_cast<std::uint16_t>(walk);
    return string;
}

void walk_two_chains(const WorkTables& tables, std::size_t walk_a, std::uint16_t* string_a,
                     std::ptrdiff_t steps_a, std::size_t walk_b, std::uint16_t* string_b,
                     std::ptrdiff_t steps_b) {
    const std::ptrdiff_t steps = std::max(steps_a, steps_b);
    for (std::ptrdiff_t step = 1; step <= steps; ++step) {
        // With steps_a = 2 and steps_b = 4, string_a gets indexes 1, 0, 0, 0.
        string_a[std::max<std::ptrdiff_t>(steps_a - step, 0)] = tables.suffix_of[walk_a];
        walk_a = tables.prefix_of[walk_a];
        string_b[std::max<std::ptrdiff_t>(steps_b - step, 0)] = tables.suffix_of[walk_b];
        walk_b = tables.prefix_of[walk_b];
    }
}

}  // namespace updrift::decoding
