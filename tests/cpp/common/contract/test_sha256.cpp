// The one SHA-256 of the modules against Python's hashlib: the FIPS 180-4
// messages, a million bytes, and every length across the one- and two-block
// padding boundaries.

#include <gtest/gtest.h>

#include <string>

#include "common/contract/sha256.h"
#include "sha256_reference_digests.h"

namespace {

using tarn::backend::sha256_hex;

std::string pattern_message(std::size_t n) {
    std::string m(n, '\0');
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<char>((i * 37 + 11) & 0xff);
    return m;
}

TEST(Sha256, NamedMessagesMatchHashlib) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), sha256_reference::kAbc);
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), sha256_reference::kFips448);
    EXPECT_EQ(sha256_hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
                         "opqrsmnopqrstnopqrstu"),
              sha256_reference::kFips896);
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), sha256_reference::kMillionA);
}

TEST(Sha256, EveryLengthUpToThreeBlocksMatchesHashlib) {
    for (std::size_t n = 0; n < std::size(sha256_reference::kPattern); ++n) {
        EXPECT_EQ(sha256_hex(pattern_message(n)), sha256_reference::kPattern[n]) << "length " << n;
    }
}

}  // namespace
