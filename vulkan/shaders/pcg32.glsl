// PCG32 (XSH-RR, 64-bit state, 32-bit output), the processor's generator
// word for word: the 64-bit state and increment are (low, high) pairs of
// 32-bit words, so no 64-bit integer support is needed.

struct Pcg32 {
    uvec2 state;
    uvec2 inc;
};

uvec2 pcg_add(uvec2 a, uvec2 b) {
    uint carry;
    const uint lo = uaddCarry(a.x, b.x, carry);
    return uvec2(lo, a.y + b.y + carry);
}

uvec2 pcg_mul(uvec2 a, uvec2 b) {
    uint hi, lo;
    umulExtended(a.x, b.x, hi, lo);
    return uvec2(lo, hi + a.x * b.y + a.y * b.x);
}

// 6364136223846793005
const uvec2 kPcgMultiplier = uvec2(0x4C957F2Du, 0x5851F42Du);

void pcg_step(inout Pcg32 rng) { rng.state = pcg_add(pcg_mul(rng.state, kPcgMultiplier), rng.inc); }

Pcg32 pcg_seed(uvec2 initial_state, uvec2 sequence) {
    Pcg32 rng;
    rng.inc = uvec2((sequence.x << 1u) | 1u, (sequence.y << 1u) | (sequence.x >> 31u));
    rng.state = uvec2(0u);
    pcg_step(rng);
    rng.state = pcg_add(rng.state, initial_state);
    pcg_step(rng);
    return rng;
}

uint pcg_next_u32(inout Pcg32 rng) {
    const uvec2 old = rng.state;
    pcg_step(rng);
    const uvec2 x = uvec2(old.x ^ ((old.x >> 18u) | (old.y << 14u)), old.y ^ (old.y >> 18u));
    const uint xorshifted = (x.x >> 27u) | (x.y << 5u);
    const uint rot = old.y >> 27u;
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// In [0, 1]; the 128 largest outputs round to exactly 1.
float pcg_next_float(inout Pcg32 rng) { return float(pcg_next_u32(rng)) * 2.3283064e-10; }

// The stream of pixel `pixel` (a 64-bit index as (low, high)) in sample pass 0.
Pcg32 pixel_stream(uvec2 pixel) { return pcg_seed(pixel, uvec2(1u, 0u)); }
