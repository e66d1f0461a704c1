#include "common/state_fields/state_field_registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/validation/device_indexing.h"
#include "common/validation/table_growth.h"

namespace tarn {
namespace {

bool active_dependencies_have_revisions(const StateFieldMetadata& m) {
    for (int i = 0; i < kStateFieldDependencyCount; ++i) {
        if (((m.dependency_mask >> i) & 1u) != 0 && m.dependency_revisions[i] == 0) return false;
    }
    return true;
}

}  // namespace

std::int32_t StateFieldRegistry::add_host_state(const StateFieldMetadata& m, std::vector<float> values) {
    if (m.producer == StateFieldProducer::Unknown) throw std::invalid_argument("StateField producer is unknown");
    if (m.producer_revision == 0 || m.state_revision == 0)
        throw std::invalid_argument("StateField producer and state revisions must be non-zero");
    if (static_cast<std::int32_t>(m.quantity) == 0 || m.element_count <= 0 || m.band_count <= 0)
        throw std::invalid_argument("StateField quantity and dimensions must be defined");
    if (m.value_type == FieldValueType::Scalar && m.band_count != 1)
        throw std::invalid_argument("scalar StateField must contain exactly one band");
    if (!active_dependencies_have_revisions(m))
        throw std::invalid_argument("active StateField dependency revision must be non-zero");
    const bool any_residency =
        m.native_backend != StateFieldBackend::None || m.native_residency_id != 0 || m.native_residency_revision != 0;
    const bool full_residency =
        m.native_backend != StateFieldBackend::None && m.native_residency_id != 0 && m.native_residency_revision != 0;
    if (m.native_resident && !full_residency)
        throw std::invalid_argument("native StateField residency identity is incomplete");
    if (!m.native_resident && any_residency)
        throw std::invalid_argument("host StateField cannot advertise native residency");
    validate_state_field_provenance(m);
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
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::fabs(v) <= kMaxFinite; }))
        throw std::invalid_argument("StateField values must be finite");
    if (!fits_device_indexing(values_.size(), values.size()))
        throw std::overflow_error("StateField value table is too large");
    if (resources_.size() >= kMaxDeviceIndexedCount) throw std::overflow_error("too many StateField resources");

    // Only the reservations can throw; after them the appends cannot, so a
    // failure leaves the three tables as they were.
    reserve_for_append(values_, values.size());
    reserve_for_append(resources_, 1);
    reserve_for_append(metadata_, 1);

    const auto offset = static_cast<std::int32_t>(values_.size());
    values_.insert(values_.end(), values.begin(), values.end());
    resources_.push_back(StateFieldResource{static_cast<std::int32_t>(m.value_type),
                                            static_cast<std::int32_t>(m.quantity), static_cast<std::int32_t>(m.domain),
                                            static_cast<std::int32_t>(m.layout), offset, m.element_count,
                                            m.band_count});
    metadata_.push_back(m);
    return static_cast<std::int32_t>(resources_.size() - 1);
}

void StateFieldRegistry::clear() {
    std::vector<StateFieldResource>().swap(resources_);
    std::vector<float>().swap(values_);
    std::vector<StateFieldMetadata>().swap(metadata_);
}

}  // namespace tarn
