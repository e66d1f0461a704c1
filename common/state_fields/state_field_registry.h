#pragma once
// Store of state fields side by side in three tables: resource rows (copied as
// they are to device code), host values, and the metadata of each row.

#include <cstdint>
#include <vector>

#include "common/state_fields/state_field_metadata.h"

namespace tarn {

// One row of the resources table: seven 32-bit signed words.
struct StateFieldResource {
    std::int32_t value_type = 0;
    std::int32_t quantity = 0;
    std::int32_t domain = 0;
    std::int32_t layout = 0;
    std::int32_t value_offset = -1;  // first value in the values table; -1 when not held here
    std::int32_t element_count = 0;
    std::int32_t band_count = 0;
};
static_assert(sizeof(StateFieldResource) == 28);

class StateFieldRegistry {
public:
    // Checks the record and its values and appends them; returns the index of
    // the new resource row. Throws std::invalid_argument for a bad record or
    // values and std::overflow_error when the field or the tables would
    // outgrow 32-bit device indexing; a failure leaves all three tables as
    // they were.
    std::int32_t add_host_state(const StateFieldMetadata& metadata, std::vector<float> values);

    // Appends the resource and metadata rows of a field whose values live in
    // a native store (value offset -1); returns the new resource index.
    // Throws std::invalid_argument for a bad or host-resident record and
    // std::overflow_error when the resources would outgrow 32-bit indexing;
    // a failure leaves the tables as they were.
    std::int32_t add_native_state(const StateFieldMetadata& metadata);

    // Empties the three tables and releases their memory.
    void clear();

    const std::vector<StateFieldResource>& resources() const { return resources_; }
    const std::vector<float>& values() const { return values_; }
    const std::vector<StateFieldMetadata>& metadata() const { return metadata_; }

private:
    std::vector<StateFieldResource> resources_;
    std::vector<float> values_;
    std::vector<StateFieldMetadata> metadata_;
};

}  // namespace tarn
