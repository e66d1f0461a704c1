#pragma once
// The CPU's forward photon and its start in an Embree scene; the start itself
// is transport::sample_forward_photon_source (common/transport). Used by the
// forward and flux renderers.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"
#include "common/transport/forward_photon_source.h"
#include "common/transport/photon_tally_buffer.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct ForwardPhoton {
    std::vector<double> weights;  // per band; absorbed or escaping power is weights[b] * power
    std::vector<double> starts;   // per band, its weight at the start
    float3 position{0.0f, 0.0f, 0.0f};
    float3 direction{0.0f, 0.0f, -1.0f};  // unit travel direction
    double power = 0.0;                   // area per photon / probability of the chosen source
    bool from_sun = false;
    bool periodic = false;     // the scene repeats: photons start over the tile and wrap
    int32_t repetitions = 0;   // the scene's repetition count, for the tracers' wraps
    uint32_t fault = 0;        // a kernel's fault word (transport_fault.h); the photon ends on it

    // The power absorbed in `band` at an event whose material has scattering albedo `albedo`.
    double absorbed(int32_t band, float albedo) const noexcept {
        return transport::absorbed_power(weights[static_cast<std::size_t>(band)], power, albedo);
    }
};

using transport::forward_photon_stream;

// Whether photons start over the periodic tile: the scene repeats and both
// tile sizes are positive. Every other scene is bounded: photons enter through
// the faces of its bounding box.
bool forward_source_is_periodic(const EmbreeSceneManager& scene) noexcept;

// The `area_per_photon` to hand to sample_forward_photon_source: the periodic
// start rectangle (extent_x by extent_y) over the photon count, or in a
// bounded scene the bounding box's footprint over the photon count, so that a
// bounded scene receives E cos(sun zenith) times its footprint (plus its sides)
// whatever extent the grid or sensor has. 0 for a non-positive count.
double forward_source_area_per_photon(const EmbreeSceneManager& scene, float extent_x, float extent_y,
                                      int64_t num_photons) noexcept;

// What a photon's start reads from `scene`: its sun, sky, tile and bounds.
transport::ForwardSourceView forward_source_view(const EmbreeSceneManager& scene) noexcept;

// Seeds `rng` for `photon_index` and fills `photon`; false when no photon is
// emitted (the caller traces and tallies nothing but still counts it): no
// bands; a sun photon while the sun is within 0.01 of the horizon or below
// it; a source chosen with probability 0; a sky photon arriving from at or
// below the horizon. `prob_sun` is the chance of a sun photon when a sky is
// configured; without a sky every photon is a sun photon. `extent_x` and
// `extent_y` are the periodic start rectangle (the grid's extent). Leaves
// `rng` just past the source's draws. Reuse `photon` across photons to keep
// its weights' storage.
bool sample_forward_photon_source(const EmbreeSceneManager& scene, int64_t photon_index, int32_t band_count, RNG& rng,
                                  ForwardPhoton& photon, float extent_x, float extent_y, double area_per_photon,
                                  float prob_sun);

}  // namespace tarn::embree
