#pragma once
// Environment fingerprints of schema version 2: a 64-bit FNV-1a hash of the
// environment a physiology result was computed in (the float32 bit patterns
// of its scalars, the formulation bytes), which states carry so a later
// process can tell whether it is looking at the same environment. The host
// computes the same hashes, so the start value is part of the contract with
// it: changing it (or any byte layout) is a new schema version.

#include <cstdint>
#include <cstring>

#include "common/physiology/device_math.h"

namespace tarn::physiology {

inline constexpr uint32_t kEnvironmentFingerprintSchemaVersion = 2;

// Used in place of the standard FNV offset basis so these hashes never agree
// with plain FNV-1a of the same bytes by accident. It is the standard 64-bit
// FNV-1a of the ASCII text "tarn environment fingerprint schema 2".
inline constexpr uint64_t kEnvironmentFingerprintStart = 0x6366cb5bc07615a4ull;

inline constexpr uint64_t kFnv64Prime = 1099511628211ull;

class EnvironmentFingerprint {
public:
    TARN_HOST_DEVICE void byte(uint8_t b) { h_ = (h_ ^ b) * kFnv64Prime; }

    // The bit pattern, lowest byte first whatever the machine's byte order.
    TARN_HOST_DEVICE void f32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k) byte(static_cast<uint8_t>(bits >> (8 * k)));
    }

    // Counts enter as 8 bytes, lowest first.
    TARN_HOST_DEVICE void u64(uint64_t v) {
        for (int k = 0; k < 8; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
    }

    // 0 and all ones are reserved (unset and none), so they move by one bit.
    TARN_HOST_DEVICE uint64_t value() const { return finish_environment_fingerprint(h_); }

    TARN_HOST_DEVICE static uint64_t finish_environment_fingerprint(uint64_t h) {
        return (h == 0 || h == ~uint64_t{0}) ? h ^ 1u : h;
    }

private:
    uint64_t h_ = kEnvironmentFingerprintStart;
};

// The fingerprint of one element of the static photosynthesis process: the
// shared environment, then the element's formulation byte (255 when it is
// inactive) and its activity byte.
TARN_HOST_DEVICE inline uint64_t static_photosynthesis_fingerprint(float co2, float pressure, float oxygen,
                                                                   float vapor_pressure, float relative_humidity,
                                                                   uint8_t formulation, bool active) {
    EnvironmentFingerprint h;
    h.f32(co2);
    h.f32(pressure);
    h.f32(oxygen);
    h.f32(vapor_pressure);
    h.f32(relative_humidity);
    h.byte(formulation);
    h.byte(active ? 1 : 0);
    return h.value();
}

}  // namespace tarn::physiology
