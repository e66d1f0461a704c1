#pragma once
// Device work on the per-sample state of a resident turbid domain: the
// radiation state assembled from the leaf transport's results, per-owner
// moments of state fields, and reads of single samples. The kernels run the
// processor's per-sample and per-owner rules, so results equal the
// processor's bit for bit. Device addresses cross as 64-bit integers; the
// state layout is turbid_state_layout.h's. Every call runs to completion on
// the legacy default stream; failures throw "CUDA Turbid state reduction:
// <step> failed: <text>" with the temporaries released.

#include <cstdint>
#include <vector>

#include "common/turbid/processes/turbid_radiation_state.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_samples.h"

namespace tarn::backend {

// The transport's per-sample inputs on the device: positions and normals
// (three floats each), medium and instance, active-list offsets (one more
// than the samples) and the lists themselves.
struct TurbidRadiationSampleListsDevice {
    uint64_t positions = 0, normals = 0, medium = 0, instance = 0, active_offsets = 0, active_media = 0,
             active_instances = 0;
};

// Expands the resident samples (96 bytes each) with their owners' medium,
// instance and active lists (owner o's entries owner_active_offsets[o] ..
// [o + 1] of active_media and active_instances; owner o's samples' lists
// from owner_expanded_offsets[o]), as the processor prepares its transport. The caller sizes the lists. Throws std::invalid_argument
// "invalid resident OptiX Turbid radiation sample mapping" for null
// addresses, zero counts or owner arrays of other lengths.
void unpack_turbid_radiation_samples_optix(uint64_t samples, uint64_t owner_offsets, uint32_t n_samples,
                                           uint32_t n_owners, const std::vector<int32_t>& owner_medium,
                                           const std::vector<int32_t>& owner_instance,
                                           const std::vector<int32_t>& owner_active_offsets,
                                           const std::vector<int32_t>& owner_expanded_offsets,
                                           const std::vector<int32_t>& active_media,
                                           const std::vector<int32_t>& active_instances,
                                           const TurbidRadiationSampleListsDevice& out);

struct TurbidRadiationStateDevice {
    // Band-major inputs (band b of sample i at b * n_samples + i) and the
    // per-sample sunlit probability.
    uint64_t absorbed_top = 0, absorbed_bottom = 0, direct_top = 0, direct_bottom = 0, sunlit_fraction = 0;
    uint64_t samples = 0;        // resident samples, 96 bytes each
    uint64_t owner_offsets = 0;  // n_owners + 1 unsigned 64-bit
    // Outputs: the state array (the caller clears it), status words, and the
    // sunlit and shaded spectra (3 planes: total, top, bottom; plane x
    // n_samples x n_bands + sample x n_bands + band).
    uint64_t state = 0, status = 0, sunlit_spectra = 0, shaded_spectra = 0;
};

// One result per owner (instance and model ids left 0). Throws
// std::invalid_argument "invalid OptiX radiation postprocess spectral shape"
// unless there is one wavelength per band and each per-owner spectrum holds
// n_owners x n_bands values (reflectance, back-reflectance and transmittance
// are checked for shape only), and for null addresses or zero counts.
std::vector<TurbidRadiationGroupResult> assemble_turbid_radiation_state_optix(
    const TurbidRadiationStateDevice& device, uint32_t n_samples, uint32_t n_owners, uint32_t n_bands,
    const std::vector<float>& wavelengths, const std::vector<float>& reflectance,
    const std::vector<float>& back_reflectance, const std::vector<float>& transmittance,
    const std::vector<float>& absorption_driver);

// Per-owner moments of `fields` (in that order, repeats allowed; ids left
// 0). Throws std::invalid_argument "Turbid aggregation fields cannot be
// empty" first, then for an unknown field, null addresses or zero counts.
std::vector<TurbidAggregationGroup> aggregate_turbid_state_optix(uint64_t state, uint64_t status,
                                                                 uint64_t owner_offsets, uint32_t n_samples,
                                                                 uint32_t n_owners,
                                                                 const std::vector<TurbidStateField>& fields);

// The self-test of the reduction: `values` as the temperature of both
// branches at p_sun 0.5 with `weights`, reduced on the device. The checks of
// turbid_weighted_reduction first.
TurbidFieldMoments test_weighted_turbid_state_optix(const std::vector<float>& values, const std::vector<float>& weights);

// p_sun and each field's two branches at `positions` of a state of
// n_samples samples, one 4-byte download each ("requested Turbid state
// diagnostic download", under the context's CUDA check). Throws
// std::out_of_range for a position at or past n_samples or a field past the
// last, before any copy.
TurbidStateSampleValuesByField download_turbid_state_samples_optix(uint64_t state, uint64_t n_samples,
                                                                   const std::vector<uint64_t>& positions,
                                                                   const std::vector<TurbidStateField>& fields);

}  // namespace tarn::backend
