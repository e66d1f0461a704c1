// The owner of a resident turbid domain's sample, from the domain's owner
// table: owner_count + 1 unsigned 64-bit sample offsets (low word first),
// bound as `owner_offset_words`. Sample counts fit 32 bits.

uint owner_offset(uint j) { return owner_offset_words[2u * j]; }

// The last owner j of `owners` whose first sample is at most k.
uint owner_of_sample(uint k, uint owners) {
    uint lo = 0u, hi = owners;  // offset lo <= k < offset hi
    while (hi - lo > 1u) {
        const uint mid = (lo + hi) / 2u;
        if (owner_offset(mid) <= k) lo = mid; else hi = mid;
    }
    return lo;
}
