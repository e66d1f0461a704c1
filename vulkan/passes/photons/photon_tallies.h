#pragma once
// A photon pass's tallies on the host: where each one's accumulators lie,
// their sums in double in the units of light, and the tally word the shader
// raises (FluxPassParams::tally_word). Every element of a tally is kept
// apart per source, in that source's unit (photon_tally_scales.h): element e
// of band b lies at (e * bands + b) * 2 + source, so that the sun's part and
// the sky's (the direct and diffuse splits) are sums of their own. Between
// batches the
// host drains the accumulators into the sums once an element has reached
// half the format's range, so that no sum wraps however many photons a run
// has; a tally that passed the range within one batch fails the call.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vulkan/passes/photons/photon_tally_scales.h"

namespace tarn::vulkan {

class Buffer;

// The tallies, numbered as the shader's tally word names them.
enum PhotonTally : int {
    kTallyDownwelling, kTallyUpwelling, kTallyGrid, kTallyLeaf, kTallyTerrain, kTallyEscaped, kTallyIncident,
    kTallyCount
};

// The bytes of one tally element: a 32.32 accumulator per source.
inline constexpr uint64_t kTallyElementBytes = 8 * kPhotonSources;

// Tally word bits: an element reached 2^31 units (drain before the next
// batch); a tally's contribution or sum reached 2^32 units.
inline constexpr uint32_t kTallyDrain = 1u;
inline constexpr uint32_t tally_overflow_bit(int tally) noexcept { return 2u << tally; }

// The result key of a tally ("downwelling", "grid", ...).
const char* photon_tally_name(int tally);

// Throws std::overflow_error naming `pass` ("Vulkan flux") and the first
// tally whose overflow bit `tally_word` holds; nothing for a word without one.
void check_tally_overflow(uint32_t tally_word, const std::string& pass);

class PhotonTallies {
public:
    // One unit per band and source: their scales (photon_tally_scales).
    explicit PhotonTallies(const std::vector<float>& scales);

    // Tally `tally` reads `count` elements, each one per source, at byte
    // `offset` of `buffer`, which lives through the run; a tally never placed
    // reads nothing.
    void place(int tally, Buffer& buffer, uint64_t offset, uint64_t count);
    // Adds every placed accumulator, decoded and times its band's and
    // source's unit, to its sums, then zeroes the Buffers they lie in.
    void drain();
    // The sums of `tally` as floats, both sources added, or of one source
    // (empty when it was not placed).
    std::vector<float> values(int tally) const;
    std::vector<float> values(int tally, int source) const;

    // The absorption tallies both passes return, into the result's fields of their names.
    template <class Result>
    void take_absorption(Result& r) const {
        r.grid = values(kTallyGrid);
        r.leaf = values(kTallyLeaf);
        r.terrain = values(kTallyTerrain);
        r.escaped = values(kTallyEscaped);
        r.incident = values(kTallyIncident);
        r.grid_direct = values(kTallyGrid, kSunPhotons);
        r.grid_diffuse = values(kTallyGrid, kSkyPhotons);
    }

private:
    struct Place {
        Buffer* buffer = nullptr;
        uint64_t offset = 0;
        std::vector<double> sums;  // per element and source
    };
    std::vector<double> units_;
    std::array<Place, kTallyCount> places_{};
};

}  // namespace tarn::vulkan
