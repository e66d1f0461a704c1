#pragma once
// The unit each band and source of a photon pass counts its tallies in: 16
// times the power a photon of that band starts with from that source. The
// shader keeps every tally element apart per source, adds each contribution
// in units of its band's and source's scale into the 32.32 accumulators, and
// the host multiplies the sums back and adds the sources, so that a band and
// a source keep the format's resolution beside brighter light in the other
// bands and the other source (the tests light bands 1e-12 to 1e12 apart, and
// a sky at 1e-9 of its sun): 2^-36 of a photon's power is resolved, and an
// element holds 2^35 photons' power before the host drains it. A photon adds at most
// about a sixteenth of a unit, so its additions seldom reach an
// accumulator's integer word, whose atomics contend where every photon adds
// to one element (the incident power).

#include <cstdint>
#include <vector>

#include "common/transport/forward_source_entry.h"

namespace tarn::vulkan {

// The sources, as the tally elements and the scales alternate them.
enum PhotonSource : int { kSunPhotons = 0, kSkyPhotons = 1, kPhotonSources = 2 };

// The light one photon of band b starts with from each source, in the
// shader's own terms: the sun's E[b] times its entry factor over the sun's
// chance, and the sky's pi L[b] times its entry factor over the sky's
// chance, each only for a source that starts photons; L[b] is the uniform
// sky's radiance, the largest value of a directional sky's table, or the
// largest radiance of a Hosek-Wilkie sky over that table's directions and
// the sun's. Times the area per photon and kPhotonsPerTallyUnit: the scale of
// band b and source s, at 2 b + s. A band and source without light (its
// photons add nothing) take 1; a scale is kept within the normal floats.
inline constexpr double kPhotonsPerTallyUnit = 16.0;
std::vector<float> photon_tally_scales(const transport::ForwardSourceView& source, int32_t bands, float extent_x,
                                       float extent_y, int64_t num_photons, float prob_sun);

}  // namespace tarn::vulkan
