// PCG32 (XSH-RR, 64-bit state) in 32-bit words, so that a device without
// 64-bit integers draws the processor's streams: a 64-bit value is
// uvec2(low, high).

struct Pcg32 {
    uvec2 state;
    uvec2 inc;
};

uvec2 add64(uvec2 a, uvec2 b) {
    uint carry;
    const uint low = uaddCarry(a.x, b.x, carry);
    return uvec2(low, a.y + b.y + carry);
}

// The low 64 bits of a * b.
uvec2 mul64(uvec2 a, uvec2 b) {
    uint high, low;
    umulExtended(a.x, b.x, high, low);
    return uvec2(low, high + a.x * b.y + a.y * b.x);
}

// 6364136223846793005
const uvec2 kPcgMultiplier = uvec2(0x4C957F2Du, 0x5851F42Du);

void pcg_step(inout Pcg32 rng) { rng.state = add64(mul64(rng.state, kPcgMultiplier), rng.inc); }

Pcg32 pcg_seed(uvec2 initial_state, uvec2 sequence) {
    Pcg32 rng;
    rng.inc = uvec2((sequence.x << 1u) | 1u, (sequence.y << 1u) | (sequence.x >> 31u));
    rng.state = uvec2(0u);
    pcg_step(rng);
    rng.state = add64(rng.state, initial_state);
    pcg_step(rng);
    return rng;
}

uint pcg_next_u32(inout Pcg32 rng) {
    const uvec2 old = rng.state;
    pcg_step(rng);
    // ((old >> 18) ^ old) >> 27, low word
    const uvec2 shifted = uvec2((old.x >> 18u) | (old.y << 14u), old.y >> 18u);
    const uvec2 x = shifted ^ old;
    const uint xorshifted = (x.x >> 27u) | (x.y << 5u);
    const uint rot = old.y >> 27u;
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// In [0, 1]; as the processor's stream.
float pcg_next_float(inout Pcg32 rng) { return float(pcg_next_u32(rng)) * 2.3283064e-10; }
