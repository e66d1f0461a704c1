// Shader files: loading SPIR-V words, the module's Vulkan failure message,
// and the identities that name the files a workflow runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/contract/sha256.h"
#include "pinned_test_shaders.h"
#include "../temporary_directory.h"
#include "../thrown_message.h"
#include "vulkan/device/result_check.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/spirv_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tarn::vulkan;
using tarn::backend::sha256_hex;
using vulkan_test::TemporaryDirectory;

// Opening truncates, so a second call on the same path replaces the contents; the cache tests
// below rely on that.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Fixes the expected exception type, so each test compares only the message text.
template <class F>
std::string runtime_error_of(F&& f) {
    return vulkan_test::thrown_message<std::runtime_error>(f);
}

TEST(ReadSpirv, ReturnsWordsUncheckedAndRefusesBadFiles) {
    TemporaryDirectory dir;
    // The length is given because the bytes contain zeros. Each group of four is one little-endian
    // word: 01 00 00 00 is 1.
    write_file(dir.file("eight.spv"), std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
    // Neither word is the SPIR-V magic number, so getting them back shows that the contents are
    // not validated here.
    EXPECT_EQ(read_spirv(dir.file("eight.spv")), (std::vector<uint32_t>{1, 2}));
    // Six bytes are one and a half words. Zero bytes do divide evenly by four, so the empty file
    // needs a refusal of its own.
    write_file(dir.file("six.spv"), "123456");
    write_file(dir.file("empty.spv"), "");
    EXPECT_EQ(runtime_error_of([&] { read_spirv(dir.file("missing.spv")); }),
              "Vulkan shader not found: " + dir.file("missing.spv"));
    EXPECT_EQ(runtime_error_of([&] { read_spirv(dir.file("six.spv")); }),
              "Invalid SPIR-V shader: " + dir.file("six.spv"));
    EXPECT_EQ(runtime_error_of([&] { read_spirv(dir.file("empty.spv")); }),
              "Invalid SPIR-V shader: " + dir.file("empty.spv"));
}

TEST(CheckScene, EveryResultButSuccessThrowsWithItsCode) {
    EXPECT_NO_THROW(check_scene(VK_SUCCESS, "x"));
    // VK_INCOMPLETE is positive and not an error code, so a check for negative results alone would
    // let it pass.
    EXPECT_EQ(runtime_error_of([] { check_scene(VK_INCOMPLETE, "x"); }), "Vulkan: x failed (5)");
    EXPECT_EQ(runtime_error_of([] { check_scene(VK_ERROR_DEVICE_LOST, "vkQueueSubmit"); }),
              "Vulkan: vkQueueSubmit failed (-4)");
}

TEST(ShaderIdentity, FilesResolveBesideTheTraceShader) {
    // The first path lends only its directory. With a bare file name there is none to lend, and an
    // absolute second path wins outright.
    EXPECT_EQ(resolve_shader_path("shaders/main.spv", "a.spv"), "shaders/a.spv");
    EXPECT_EQ(resolve_shader_path("main.spv", "a.spv"), "a.spv");
    EXPECT_EQ(resolve_shader_path("/opt/shaders/main.spv", "/other/a.spv"), "/other/a.spv");
}

// One path goes through missing, empty and filled in turn. Had either failure been remembered, the
// last lookup could not return the digest of "abc".
TEST(ShaderIdentity, FileFailuresNameThePathAndAreNotCached) {
    TemporaryDirectory dir;
    const std::string tail = ". No fallback was performed.";
    const std::string path = dir.file("late.spv");
    EXPECT_EQ(runtime_error_of([&] { cached_artifact_sha256(path); }),
              "native Field program artifact is missing: " + path + tail);
    write_file(path, "");
    EXPECT_EQ(runtime_error_of([&] { cached_artifact_sha256(path); }),
              "native Field program artifact is empty: " + path + tail);
    // The path exists but holds no readable bytes, which gets a message distinct from missing and
    // empty.
    fs::create_directory(dir.file("directory.spv"));
    EXPECT_EQ(runtime_error_of([&] { artifact_file_sha256(dir.file("directory.spv")); }),
              "native Field program artifact cannot be read: " + dir.file("directory.spv") + tail);
    write_file(path, "abc");
    EXPECT_EQ(cached_artifact_sha256(path), sha256_hex("abc"));
}

// The cache goes by path and does not notice changed contents: after the rewrite the cached call
// still answers for "first", while the uncached one reads the file again and answers for "second".
TEST(ShaderIdentity, CacheKeepsTheFirstDigestOfAPath) {
    TemporaryDirectory dir;
    const std::string path = dir.file("kept.spv");
    write_file(path, "first");
    EXPECT_EQ(cached_artifact_sha256(path), sha256_hex("first"));
    write_file(path, "second");
    EXPECT_EQ(cached_artifact_sha256(path), sha256_hex("first"));
    EXPECT_EQ(artifact_file_sha256(path), sha256_hex("second"));
}

TEST(ShaderIdentity, ThreadsHashingOneNewPathAgree) {
    TemporaryDirectory dir;
    const std::string path = dir.file("shared.spv");
    // A path not looked up before, so the threads can all arrive while no digest is stored yet.
    write_file(path, std::string(1 << 16, 'x'));
    // Sized before the threads start: each writes its own element and the vector never
    // reallocates, so the results need no lock.
    std::vector<std::string> digests(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < digests.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] { digests[i] = cached_artifact_sha256(path); });
    }
    // Joining first makes every digest visible to this thread and ends all use of the captured
    // locals.
    for (std::thread& t : threads) t.join();
    for (const std::string& d : digests) EXPECT_EQ(d, sha256_hex(std::string(1 << 16, 'x')));
}

TEST(ShaderIdentity, CompositeHashesTheDigestTextsInOrder) {
    TemporaryDirectory dir;
    // This file is never written: the path serves only to locate the artifacts beside it.
    const std::string trace = dir.file("trace.spv");
    write_file(dir.file("one.spv"), "abc");
    write_file(dir.file("two.spv"), "xyz");
    // One file: the digest of its digest text, not the file's digest.
    EXPECT_EQ(native_artifact_source_identity(trace, {"one.spv"}),
              sha256_hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The same identity as a literal, so a change in sha256_hex that altered both sides of the
    // check above would still be caught.
    EXPECT_EQ(native_artifact_source_identity(trace, {"one.spv"}),
              "dfe7a23fefeea519e9bbfdd1a6be94c4b2e4529dd6b7cbea83f9959c2621b13c");
    // The two 64-character hex texts are joined without a separator into 128 characters, so
    // swapping the files changes the identity.
    EXPECT_EQ(native_artifact_source_identity(trace, {"one.spv", "two.spv"}),
              sha256_hex(sha256_hex("abc") + sha256_hex("xyz")));
    // With no files there is nothing to join, which leaves the SHA-256 of empty input.
    EXPECT_EQ(native_artifact_source_identity(trace, {}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // One absent file fails the whole list, even after a readable one.
    EXPECT_EQ(runtime_error_of([&] {
                  native_artifact_source_identity(trace, {"one.spv", "absent.spv"});
              }),
              "native Field program artifact is missing: " + dir.file("absent.spv") + ". No fallback was performed.");
}

TEST(PinnedSpirv, BuildDigestOfTheTestShaderEqualsOurs) {
    // Asserted before the table is indexed; pinning another test shader means extending this test.
    ASSERT_EQ(std::size(kPinnedSpirvDigests), 1u);
    EXPECT_STREQ(kPinnedSpirvDigests[0].file, "fill_words.spv");
    // The path is joined by literal concatenation, so the macro must expand to a string literal.
    EXPECT_EQ(kPinnedSpirvDigests[0].sha256, artifact_file_sha256(TARN_TEST_SHADER_DIRECTORY "/fill_words.spv"));
}

}  // namespace
