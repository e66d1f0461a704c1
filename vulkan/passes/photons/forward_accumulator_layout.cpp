/*
 * Places the five accumulator regions one after another in a single buffer, rounding each start up
 * to the alignment and stopping with an exception if a size would wrap.
 */
#include "vulkan/passes/photons/forward_accumulator_layout.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace tarn::vulkan {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t checked_sum(uint64_t a, uint64_t b) {
    // Compares against the room left, since a + b could itself wrap before being tested.
    if (a > kMax - b) throw std::overflow_error("Vulkan radiation-field accumulator size overflows");
    return a + b;
}

uint64_t checked_product(uint64_t a, uint64_t b) {
    // The test for zero comes first to keep the division valid.
    if (a != 0 && b > kMax / a) throw std::overflow_error("Vulkan radiation-field accumulator size overflows");
    return a * b;
}

}  // namespace

ForwardAccumulatorLayout forward_accumulator_layout(uint64_t alignment, uint64_t grid, uint64_t bands,
                                                    uint64_t leaf_slots) {
    const uint64_t a = std::max<uint64_t>(alignment, 4);
    ForwardAccumulatorLayout l;
    l.count = {grid, checked_product(bands, std::max<uint64_t>(leaf_slots, 1)), bands, bands, bands};
    uint64_t end = 0;
    for (std::size_t r = 0; r < l.count.size(); ++r) {
        // Rounds up to the next multiple: a region ending at 100 with alignment 64 gives 163 / 64
        // = 2, so the next starts at 128.
        const uint64_t start = r == 0 ? 0 : checked_product((checked_sum(end, a - 1)) / a, a);
        l.offset[r] = start;
        end = checked_sum(start, checked_product(kTallyElementBytes, l.count[r]));
    }
    l.size = end;
    return l;
}

}  // namespace tarn::vulkan
