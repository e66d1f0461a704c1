#pragma once
// Publication of per-primitive temperatures (slot 0 of the process state
// field adapter), the same on every backend.

#include <cstdint>
#include <vector>

#include "common/state_fields/process_state_field_adapter.h"
#include "common/state_fields/state_field_metadata.h"

namespace tarn {

// Metadata of a complete per-primitive scalar temperature field of
// `primitive_count` values at `state_revision`, with its content hash.
StateFieldMetadata primitive_temperature_metadata(std::uint64_t state_revision, std::int32_t primitive_count);

// Publishes the temperatures into slot 0, replacing what it held; the
// adapter's own checks apply.
void publish_primitive_temperatures(ProcessStateFieldAdapter& adapter, std::int32_t primitive_count,
                                    std::vector<float> temperatures, std::uint64_t state_revision);

}  // namespace tarn
