/*
 * Pins the byte-level rules of the fingerprint: its start value, the order in which the bytes of a
 * float enter, and the two final values that are remapped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/physiology/environment_fingerprint.h"

namespace tarn::physiology {
namespace {

TEST(EnvironmentFingerprint, ReservedValuesMoveByOneBit) {
    // Flipping the lowest bit takes 0 to 1 and clears the last bit of all ones. An input of 1
    // stays 1, so 0 and 1 share a result.
    EXPECT_EQ(EnvironmentFingerprint::finish_environment_fingerprint(0), 1u);
    EXPECT_EQ(EnvironmentFingerprint::finish_environment_fingerprint(~uint64_t{0}), ~uint64_t{0} - 1);
    EXPECT_EQ(EnvironmentFingerprint::finish_environment_fingerprint(1), 1u);
    EXPECT_EQ(EnvironmentFingerprint::finish_environment_fingerprint(0x8000000000000000ull), 0x8000000000000000ull);
}

TEST(EnvironmentFingerprint, StartValueIsPlainFnvOfItsText) {
    uint64_t h = 0xcbf29ce484222325ull;  // the standard offset basis
    // Xor before multiply is the FNV-1a order; rewording the text means a new start constant.
    for (const unsigned char c : std::string("tarn environment fingerprint schema 2")) h = (h ^ c) * kFnv64Prime;
    EXPECT_EQ(h, kEnvironmentFingerprintStart);
}

TEST(EnvironmentFingerprint, FloatsEnterAsTheirBitPatternsLowestByteFirst) {
    EnvironmentFingerprint from_float;
    from_float.f32(1.0f);  // 0x3f800000
    EnvironmentFingerprint from_bytes;
    for (const uint8_t b : {0x00, 0x00, 0x80, 0x3f}) from_bytes.byte(b);
    EXPECT_EQ(from_float.value(), from_bytes.value());
    EnvironmentFingerprint negative_zero;
    negative_zero.f32(-0.0f);
    EnvironmentFingerprint zero;
    zero.f32(0.0f);
    // The two zeros compare equal as floats, but their sign bits differ, so hashing the bits
    // separates them.
    EXPECT_NE(negative_zero.value(), zero.value());
}

}  // namespace
}  // namespace tarn::physiology
