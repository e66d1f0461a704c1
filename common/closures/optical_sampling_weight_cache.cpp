/*
 * Fills the table of band-mean weights that evaluate_optical_sampling_weights consults before it
 * evaluates a row itself. A rebuild picks the rows that read constants only, averages each once
 * per side, and then replaces the old table along with the counts that find compares with the
 * scene.
 */
#include "common/closures/optical_sampling_weight_cache.h"

#include <initializer_list>

#include "common/closures/optical_sampling_weights_evaluation.h"

namespace tarn {

bool optical_row_reads_constants_only(const FieldTableView& view, const CompiledOpticalProperty& p) {
    auto constant = [&](std::initializer_list<FieldHandle> handles) {
        for (FieldHandle h : handles) {
            const FieldDescriptor* d = field_descriptor(view, h);
            if (d != nullptr && d->kind != kFieldKindConstant) return false;
        }
        return true;
    };
    switch (p.closure_kind) {
        case kClosureDiffuse:
            return constant({p.reflectance, p.back_reflectance, p.transmittance});
        case kClosureRpv:
            return constant({p.rpv_rho0, p.rpv_k, p.rpv_theta, p.rpv_rho_c});
        case kClosureWater:
            return constant({p.water_diffuse_reflectance, p.water_slope_variance_upwind,
                             p.water_slope_variance_crosswind, p.water_wind_azimuth, p.water_refractive_index});
        default:
            return true;  // always invalid
    }
}

void OpticalSamplingWeightCache::rebuild(const ClosureSceneView& scene) {
    // A null table or a count of zero or less gives an empty cache.
    std::vector<Row> rows(scene.optical != nullptr && scene.optical_count > 0 ? scene.optical_count : 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CompiledOpticalProperty& property = scene.optical[i];
        // A skipped row keeps cached false, so find returns null for it and the caller evaluates
        // it at its own point.
        if (scene.band_count <= 0 || !optical_row_reads_constants_only(scene.fields, property)) continue;
        FieldContext context;
        rows[i].front = band_mean_sampling_weights(scene, property, context);
        context.is_back_face = true;
        rows[i].back = band_mean_sampling_weights(scene, property, context);
        // Set even when the means are invalid, so that outcome is served from the cache as well.
        rows[i].cached = true;
    }
    rows_ = std::move(rows);
    // Taken after the move, because the pointer must refer to the storage rows_ now owns.
    row_data_ = rows_.data();
    row_count_ = static_cast<std::int32_t>(rows_.size());
    band_count_ = scene.band_count;
}

void OpticalSamplingWeightCache::clear() {
    rows_.clear();
    row_data_ = nullptr;
    row_count_ = 0;
    band_count_ = 0;
}

std::int32_t OpticalSamplingWeightCache::cached_row_count() const noexcept {
    std::int32_t n = 0;
    for (const Row& r : rows_) n += r.cached ? 1 : 0;
    return n;
}

}  // namespace tarn
