// Pinned turbid kernels: only whole little-endian SPIR-V whose digest equals
// the pinned one is read; every refusal quotes the kernel, never the path.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/contract/sha256.h"
#include "../temporary_directory.h"
#include "../thrown_message.h"
#include "vulkan/turbid/pinned_turbid_kernel.h"

namespace {

using tarn::backend::sha256_hex;
using tarn::vulkan::read_verified_turbid_spirv;

// These four bytes read as a little-endian word give 0x07230203, the SPIR-V magic number.
const std::string kMagic("\x03\x02\x23\x07", 4);
const std::string kMissing =
    "Vulkan resident Turbid artifact 'turbid_field_lookup' is missing. No fallback was performed.";
const std::string kInvalid = "invalid Vulkan resident Turbid artifact 'turbid_field_lookup'. No fallback was performed.";
const std::string kStale =
    "Vulkan resident Turbid artifact 'turbid_field_lookup' hash is stale or unpinned. No fallback was performed.";

// Each row writes its file into a fresh directory and compares the whole message. The order of the
// checks matters to the rows: a wrong size or byte order must be reported as invalid, and only a
// well-formed file may get as far as the stale digest message.
TEST(PinnedTurbidKernel, RefusesMissingMalformedAndUnpinnedFiles) {
    vulkan_test::TemporaryDirectory dir;
    // Five words, the length of a SPIR-V header without any instruction. The length 16 must be
    // given because the literal starts with a zero byte, where construction from a plain C string
    // would stop.
    const std::string twenty = kMagic + std::string("\x00\x00\x01\x00\x0b\x00\x08\x00\x2a\x00\x00\x00\x00\x00\x00\x00", 16);
    std::string changed = twenty;
    // Byte 13 is the second byte of the fourth word, so that word goes from 42 to 298 while the
    // magic and the length stay right. Only the digest can then refuse the file.
    changed[13] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        std::string pinned;
        std::string message;
    };
    // The malformed rows pin the digest of their own bytes, so a matching digest does not save a
    // file of the wrong shape. Twenty-two bytes is longer than a header but not a multiple of
    // four.
    const std::vector<Case> cases = {
        {"missing", "", sha256_hex(twenty), kMissing},
        {"sixteen bytes", twenty.substr(0, 16), sha256_hex(twenty.substr(0, 16)), kInvalid},
        {"twenty-two bytes", twenty + std::string(2, '\0'), sha256_hex(twenty + std::string(2, '\0')), kInvalid},
        {"big-endian", std::string("\x07\x23\x02\x03", 4) + twenty.substr(4),
         sha256_hex(std::string("\x07\x23\x02\x03", 4) + twenty.substr(4)), kInvalid},
        {"one changed byte", changed, sha256_hex(twenty), kStale},
        {"digest in capitals", twenty, [&] {
             // Capitals spell the same digest value, yet the row expects a refusal: the pin is
             // compared as text, in the form sha256_hex writes.
             std::string upper = sha256_hex(twenty);
             for (char& c : upper) c = char(std::toupper(c));
             return upper;
         }(), kStale},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".spv");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read.
        if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(
                      [&] { read_verified_turbid_spirv(path, "turbid_field_lookup", c.pinned); }),
                  c.message)
            << c.name;
    }
}

// Shows the byte order of the returned words: 2a 00 00 00 becomes 42, and 0b 00 08 00 becomes
// 0x0008000b.
TEST(PinnedTurbidKernel, ReadsAPinnedFileOfTwentyBytesAsItsWords) {
    vulkan_test::TemporaryDirectory dir;
    const std::string bytes = kMagic + std::string("\x00\x00\x01\x00\x0b\x00\x08\x00\x2a\x00\x00\x00\x00\x00\x00\x00", 16);
    std::ofstream(dir.file("k.spv"), std::ios::binary) << bytes;
    EXPECT_EQ(read_verified_turbid_spirv(dir.file("k.spv"), "turbid_state", sha256_hex(bytes)),
              (std::vector<uint32_t>{0x07230203u, 0x00010000u, 0x0008000bu, 42u, 0u}));
}

// The result of the digest lookup is handed on as the pin unchanged, so a shader without a pin is
// refused as stale and not read unchecked.
TEST(PinnedTurbidKernel, TheCallerNamedSamplingShaderIsNotPinned) {
    const std::string shader = std::string(TARN_MODULE_SHADER_DIRECTORY) + "/turbid_sampling.spv";
    EXPECT_EQ(tarn::vulkan::pinned_turbid_kernel_digest("turbid_sampling.spv"), "");
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] {
                  read_verified_turbid_spirv(shader, "turbid_sampling",
                                             tarn::vulkan::pinned_turbid_kernel_digest("turbid_sampling.spv"));
              }),
              "Vulkan resident Turbid artifact 'turbid_sampling' hash is stale or unpinned. No fallback was performed.");
}

}  // namespace
