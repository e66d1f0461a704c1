#pragma once
// 64-bit FNV-1a over little-endian bytes, whatever the machine's byte order:
// the turbid keys, identifiers and fingerprints that must be the same on
// every backend and every run.

#include <cstdint>
#include <cstring>

namespace tarn::turbid {

// The seed of the turbid content hashes (not the published offset basis).
inline constexpr uint64_t kTurbidFnv1aSeed = 0x14650FB0739D0383ull;

class TurbidFnv1a {
public:
    explicit constexpr TurbidFnv1a(uint64_t seed = kTurbidFnv1aSeed) : h_(seed) {}

    // The lowest `count` bytes of `value`, lowest first.
    constexpr void bytes(uint64_t value, int count) {
        for (int b = 0; b < count; ++b) h_ = (h_ ^ ((value >> (8 * b)) & 0xFFu)) * 0x100000001B3ull;
    }
    constexpr void u64(uint64_t v) { bytes(v, 8); }
    constexpr void u32(uint32_t v) { bytes(v, 4); }
    constexpr void u8(uint8_t v) { bytes(v, 1); }
    constexpr void i8(int8_t v) { bytes(static_cast<uint8_t>(v), 1); }
    constexpr void i32(int32_t v) { bytes(static_cast<uint32_t>(v), 4); }
    void f32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(bits);
    }
    void f64(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    constexpr uint64_t value() const { return h_; }

private:
    uint64_t h_;
};

}  // namespace tarn::turbid
