/*
 * Turns checked metadata, and for host fields their values, into table rows. Both add functions
 * validate the record, test the size limits and reserve room before the first append, which keeps
 * resources_ and metadata_ equally long, so one returned index serves both. A host field also
 * stores its floats in values_ and records where they start; a native field leaves values_ alone.
 */
#include "common/state_fields/state_field_registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/validation/device_indexing.h"
#include "common/validation/table_growth.h"

namespace tarn {
namespace {

// The initialisation is positional and every member is an int32, so the compiler would not notice
// two swapped entries; keep the order of StateFieldResource.
StateFieldResource resource_row(const StateFieldMetadata& m, std::int32_t value_offset) {
    return StateFieldResource{static_cast<std::int32_t>(m.value_type), static_cast<std::int32_t>(m.quantity),
                              static_cast<std::int32_t>(m.domain),     static_cast<std::int32_t>(m.layout),
                              value_offset,                            m.element_count,
                              m.band_count};
}

}  // namespace

std::int32_t StateFieldRegistry::add_host_state(const StateFieldMetadata& m, std::vector<float> values) {
    validate_state_field_record(m);
    if (m.native_resident) throw std::invalid_argument("host StateField registration requires host residency");

    // Both counts are positive int32 here, so the 64-bit product cannot wrap;
    // the overflow test stays for callers that relax the earlier checks.
    std::int64_t count = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(m.element_count), static_cast<std::int64_t>(m.band_count),
                               &count))
        throw std::overflow_error("StateField dimensions overflow");
    if (static_cast<std::uint64_t>(count) > kMaxDeviceIndexedCount)
        throw std::overflow_error("StateField is not device-indexable");
    if (values.size() != static_cast<std::uint64_t>(count))
        throw std::invalid_argument("StateField values do not match declared dimensions");
    constexpr float kMaxFinite = std::numeric_limits<float>::max();
    // Comparisons with NaN are false, so this single test rejects NaN as well as both infinities.
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::fabs(v) <= kMaxFinite; }))
        throw std::invalid_argument("StateField values must be finite");
    // Tests the table as it would be after the append, not just the new field.
    if (!fits_device_indexing(values_.size(), values.size()))
        throw std::overflow_error("StateField value table is too large");
    if (resources_.size() >= kMaxDeviceIndexedCount) throw std::overflow_error("too many StateField resources");

    // Only the reservations can throw; after them the appends cannot, so a
    // failure leaves the three tables as they were.
    reserve_for_append(values_, values.size());
    reserve_for_append(resources_, 1);
    reserve_for_append(metadata_, 1);

    // Taken before the insert, while the size is still the index of the first new value. With 12
    // values stored, a field of 2 elements and 3 bands gets offset 12 and fills 12 to 17.
    const auto offset = static_cast<std::int32_t>(values_.size());
    values_.insert(values_.end(), values.begin(), values.end());
    resources_.push_back(resource_row(m, offset));
    metadata_.push_back(m);
    return static_cast<std::int32_t>(resources_.size() - 1);
}

std::int32_t StateFieldRegistry::add_native_state(const StateFieldMetadata& m) {
    validate_state_field_record(m);
    if (!m.native_resident) throw std::invalid_argument("native StateField registration requires native residency");
    if (resources_.size() >= kMaxDeviceIndexedCount) throw std::overflow_error("too many StateField resources");
    reserve_for_append(resources_, 1);
    reserve_for_append(metadata_, 1);
    resources_.push_back(resource_row(m, -1));
    metadata_.push_back(m);
    return static_cast<std::int32_t>(resources_.size() - 1);
}

// Swapping with an empty temporary gives the capacity back, which vector::clear would keep.
// Indices handed out earlier no longer refer to a row.
void StateFieldRegistry::clear() {
    std::vector<StateFieldResource>().swap(resources_);
    std::vector<float>().swap(values_);
    std::vector<StateFieldMetadata>().swap(metadata_);
}

}  // namespace tarn
