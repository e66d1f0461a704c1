/*
 * Builds a complete request for the dynamic photosynthesis process that tests can adjust before
 * use. Per-leaf inputs live in vectors, and view() wraps them in non-owning buffers and adds the
 * scalar settings. The fixture must therefore outlive its views, and a column must not be resized
 * while a view is in use.
 */
#pragma once
// A dynamic photosynthesis request of six leaves, one of them inactive, with
// their sunlit and shaded parts; its arrays are owned here.

#include <cstdint>
#include <vector>

#include "common/process/dynamic_photosynthesis_request_view.h"

namespace tarn::test {

// Columns written out as lists must have exactly this many entries, because view() reports it as
// the element count without checking lengths.
inline constexpr int32_t kLeaves = 6;

// Borrows the vector's storage, so a temporary must not be passed if the buffer is kept.
template <class T>
inline backend::RequestBuffer<T> buffer_of(const std::vector<T>& v) {
    return {v.data(), v.size()};
}

struct DynamicPhotosynthesisRequestFixture {
    using Column = std::vector<float>;
    // Flags are bytes because std::vector<bool> offers no data() pointer to wrap. The leaf at
    // index 2 is the inactive one.
    std::vector<uint8_t> active{1, 1, 0, 1, 1, 1}, fluorescent = std::vector<uint8_t>(kLeaves, 1);
    // Shortwave differs from leaf to leaf, so mixed-up indices can show in the results.
    Column apar = Column(kLeaves, 700.0f), shortwave{250, 300, 350, 400, 450, 500};
    Column initial = Column(kLeaves, 295.0f), emissivity = Column(kLeaves, 0.97f), sidedness = Column(kLeaves, 2.0f);
    Column width = Column(kLeaves, 0.05f), sides = Column(kLeaves, 1.0f);
    Column vcmax = Column(kLeaves, 60.0f), jmax = Column(kLeaves, 120.0f), rd = Column(kLeaves, 1.2f);
    Column slope = Column(kLeaves, 9.0f), intercept = Column(kLeaves, 0.01f), yield = Column(kLeaves, 0.03f);
    Column fraction = Column(kLeaves, 0.6f);
    // The parts do not average to apar: 0.6 x 1100 + 0.4 x 150 = 720, not 700.
    Column apar_sunlit = Column(kLeaves, 1100.0f), apar_shaded = Column(kLeaves, 150.0f);
    Column sw_sunlit = Column(kLeaves, 450.0f), sw_shaded = Column(kLeaves, 80.0f);

    backend::DynamicPhotosynthesisProcessRequestView view() const {
        backend::DynamicPhotosynthesisProcessRequestView v;
        v.n_elements = kLeaves;
        v.active = buffer_of(active);
        v.fluorescent = buffer_of(fluorescent);
        v.apar = buffer_of(apar);
        v.absorbed_shortwave = buffer_of(shortwave);
        v.initial_temperature = buffer_of(initial);
        v.emissivity = buffer_of(emissivity);
        v.sidedness = buffer_of(sidedness);
        v.leaf_width = buffer_of(width);
        v.stomata_sides = buffer_of(sides);
        v.vcmax25 = buffer_of(vcmax);
        v.jmax25 = buffer_of(jmax);
        v.rd25 = buffer_of(rd);
        v.ball_berry_slope = buffer_of(slope);
        v.ball_berry_intercept = buffer_of(intercept);
        v.quantum_yield = buffer_of(yield);
        v.conditional = true;
        v.sunlit_fraction = buffer_of(fraction);
        v.apar_sunlit = buffer_of(apar_sunlit);
        v.apar_shaded = buffer_of(apar_shaded);
        v.shortwave_sunlit = buffer_of(sw_sunlit);
        v.shortwave_shaded = buffer_of(sw_shaded);
        v.co2 = 400.0f;
        v.relative_humidity = 0.6f;
        v.air_temperature = 295.0f;
        v.vapor_pressure = 1500.0f;
        v.wind = 1.0f;
        v.sky_lw_radiance = 90.0f;
        v.n_samples = 32;
        v.max_iterations = 30;
        v.convergence_tolerance = 1e-3f;
        v.damping = 1.0f;
        // Limits for the physiology solve, separate from the process limits above and with a
        // tighter tolerance.
        v.physiology_max_iterations = 50;
        v.physiology_tolerance = 1e-4f;
        return v;
    }
};

}  // namespace tarn::test
