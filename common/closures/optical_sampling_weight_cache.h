#pragma once
// Band-mean sampling weights of the optical rows made of constants only,
// computed once per build instead of once per path vertex. Such a row's
// closure depends on nothing but the band and the side that was hit, so the
// cached means are exactly what band-by-band evaluation gives.
//
// The cache describes the tables it was built from: rebuild it whenever the
// descriptors, the compiled optical rows, the spectral parameter table, the
// band count or the band wavelengths change. A cache whose band count or row
// count differ from the view it is asked with is ignored.

#include <cstdint>
#include <vector>

#include "common/closures/closure_scene_view.h"
#include "common/closures/optical_sampling_weights.h"
#include "common/device/host_device.h"
#include "common/scene/table_entry.h"

namespace tarn {

// Whether every handle the row's closure kind reads is a constant or names
// nothing: then nothing of the shading point but band and side can change
// the row's closure.
bool optical_row_reads_constants_only(const FieldTableView& view, const CompiledOpticalProperty& property);

class OpticalSamplingWeightCache {
public:
    OpticalSamplingWeightCache() = default;
    // Not copied: find reads the rows through a pointer to this cache's own.
    OpticalSamplingWeightCache(const OpticalSamplingWeightCache&) = delete;
    OpticalSamplingWeightCache& operator=(const OpticalSamplingWeightCache&) = delete;

    // Evaluates every constants-only row of `scene` for both sides.
    void rebuild(const ClosureSceneView& scene);
    void clear();

    // The cached weights of a row and side, or null when the row is not
    // cached or the cache does not match `scene`.
    TARN_HOST_DEVICE const OpticalSamplingWeights* find(const ClosureSceneView& scene, std::int32_t property_index,
                                                        bool is_back_face) const noexcept {
        if (scene.band_count != band_count_ || scene.optical_count != row_count_ ||
            !table_has_entry(property_index, row_count_)) {
            return nullptr;
        }
        const Row& row = row_data_[property_index];
        if (!row.cached) return nullptr;
        return is_back_face ? &row.back : &row.front;
    }

    std::int32_t cached_row_count() const noexcept;

private:
    struct Row {
        OpticalSamplingWeights front;
        OpticalSamplingWeights back;
        bool cached = false;
    };
    std::vector<Row> rows_;
    // The rows as plain memory, so device code can look them up.
    const Row* row_data_ = nullptr;
    std::int32_t row_count_ = 0;
    std::int32_t band_count_ = 0;
};

}  // namespace tarn
