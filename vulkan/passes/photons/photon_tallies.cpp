/*
 * Sums the shader's fixed-point accumulators on the host across the batches of a run. Each tally
 * is first placed in a Buffer, then drained as often as needed, and read through values() after
 * the last drain. Several tallies may share one Buffer at different offsets, which decides how
 * drain() orders its reading and zeroing.
 */
#include "vulkan/passes/photons/photon_tallies.h"

#include <stdexcept>

#include "common/scene/table_entry.h"
#include "vulkan/device/buffer.h"
#include "vulkan/passes/common/fixed_point_accumulators.h"

namespace tarn::vulkan {

const char* photon_tally_name(int tally) {
    // The order must follow PhotonTally, since the tally number is the index.
    static const char* const names[kTallyCount] = {"downwelling", "upwelling", "grid",    "leaf",
                                                   "terrain",     "escaped",   "incident"};
    return table_has_entry(tally, kTallyCount) ? names[tally] : "unknown";
}

void check_tally_overflow(uint32_t tally_word, const std::string& pass) {
    for (int t = 0; t < kTallyCount; ++t) {
        // Bit 0 is the drain request, so tally 0 is tested with 2 and tally 2 with 8. Only the
        // lowest-numbered overflow is named.
        if ((tally_word & tally_overflow_bit(t)) == 0) continue;
        throw std::overflow_error(pass + " tally \"" + photon_tally_name(t) +
                                  "\" passed the range of its fixed-point accumulators: one photon added 2^36 "
                                  "times the power a photon of its band and source starts with, or one batch half "
                                  "that to one element. No result was returned.");
    }
}

// Empty scales become one unit of 1 per source, which leaves the decoded sums unscaled.
PhotonTallies::PhotonTallies(const std::vector<float>& scales) : units_(scales.begin(), scales.end()) {
    if (units_.empty()) units_.assign(kPhotonSources, 1.0);
}

void PhotonTallies::place(int tally, Buffer& buffer, uint64_t offset, uint64_t count) {
    Place& p = places_.at(static_cast<std::size_t>(tally));
    p.buffer = &buffer;
    p.offset = offset;
    // Five elements take ten sums. Placing a tally again discards what it had summed.
    p.sums.assign(kPhotonSources * count, 0.0);
}

void PhotonTallies::drain() {
    std::vector<uint32_t> words;
    std::vector<Buffer*> drained;
    for (Place& p : places_) {
        if (p.buffer == nullptr || p.sums.empty()) continue;
        // An accumulator is two 32-bit words, hence two words and 8 bytes per sum.
        words.resize(2 * p.sums.size());
        p.buffer->download(words.data(), 8 * p.sums.size(), p.offset);
        add_scaled_fixed_point(words.data(), units_, p.sums);
        bool seen = false;
        // A shared Buffer is listed once and zeroed only after every tally has been read; zeroing
        // inside the loop would wipe the tallies not yet downloaded.
        for (Buffer* b : drained) seen = seen || b == p.buffer;
        if (!seen) drained.push_back(p.buffer);
    }
    // The Buffers are idle between submissions.
    for (Buffer* b : drained) b->zero();
}

std::vector<float> PhotonTallies::values(int tally) const {
    const std::vector<double>& sums = places_.at(static_cast<std::size_t>(tally)).sums;
    std::vector<float> out(sums.size() / kPhotonSources);
    // The sources are added in double and rounded to float once.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(sums[kPhotonSources * i + kSunPhotons] + sums[kPhotonSources * i + kSkyPhotons]);
    return out;
}

// `source` indexes directly and must be kSunPhotons or kSkyPhotons.
std::vector<float> PhotonTallies::values(int tally, int source) const {
    const std::vector<double>& sums = places_.at(static_cast<std::size_t>(tally)).sums;
    std::vector<float> out(sums.size() / kPhotonSources);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(sums[kPhotonSources * i + static_cast<std::size_t>(source)]);
    return out;
}

}  // namespace tarn::vulkan
