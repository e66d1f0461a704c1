#pragma once
// The light of each source a forward or flux run's photons start from, per
// band, as the host reads it before a run: what scales a photon's weights
// (the Vulkan tallies' units) and bounds the light the run brings in.

#include <cstdint>

#include "common/transport/forward_source_entry.h"

namespace tarn::transport {

// The sun's irradiance E in `band`; 0 where its block lies outside the table,
// and for a negative or NaN value.
double sun_irradiance(const ForwardSourceView& source, int32_t band);

// The largest radiance L the selected sky reaches in `band`, in the photon
// source's order of models: the largest value of a directional sky's table,
// else the largest radiance of a Hosek-Wilkie sky over that table's
// directions and the sun's (where such a sky peaks), else the uniform sky's
// radiance; 0 without a sky, where the block lies outside the table, and for
// a negative or NaN value.
double peak_sky_radiance(const ForwardSourceView& source, int32_t band);

// The most light a run brings in in `band`, in the units of the light times
// area: E times the sun's entry area and pi L times the sky's
// (forward_entry_areas), L the sky's peak.
double forward_light_bound(const ForwardSourceView& source, int32_t band, float extent_x, float extent_y,
                           float prob_sun);

}  // namespace tarn::transport
