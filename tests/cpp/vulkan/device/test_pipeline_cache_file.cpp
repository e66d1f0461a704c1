// The pipeline cache file on its own: its name, its place, what is read at
// start and how a write replaces the old file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../temporary_directory.h"
#include "vulkan/device/pipeline_cache_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tarn::vulkan;
using vulkan_test::TemporaryDirectory;

// Bare names of the direct entries, subdirectories included but not entered. The iterator's order
// is unspecified, so a comparison against more than one name would need sorting first.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    return names;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, not
// an error.
std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(PipelineCacheFile, NameCarriesVendorDeviceAndCacheUuid) {
    // Bytes below 16 check the zero padding: 4 must come out as 04, not 4.
    const uint8_t uuid[16] = {0x00, 0x01, 0xab, 0xff, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xf0};
    const std::string name = pipeline_cache_file_name(0x1234, 0x5678, uuid);
    EXPECT_EQ(name, "pipeline-00001234-00005678-0001abff0405060708090a0b0c0d0ef0.bin");
    // 9 for the prefix, 8 + 1 + 8 + 1 for the two ids and their dashes, 32 for the uuid and 4 for
    // the suffix make 63.
    EXPECT_EQ(name.size(), 63u);
    EXPECT_TRUE(std::regex_match(pipeline_cache_file_name(0xffffffff, 0, uuid),
                                 std::regex("pipeline-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{32}\\.bin")));
}

TEST(PipelineCacheFile, LocationIsAbsoluteWithParentsCreated) {
    TemporaryDirectory dir;
    const fs::path previous = fs::current_path();
    // The relative directory is resolved against the working directory, which the whole process
    // shares, so it is put back before anything is checked.
    fs::current_path(dir.path());
    const std::string location = pipeline_cache_location("a/b", "cache.bin");
    fs::current_path(previous);
    EXPECT_EQ(location, (dir.path() / "a" / "b" / "cache.bin").string());
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
    EXPECT_EQ(pipeline_cache_location("", "cache.bin"), "");
    write_file(dir.file("plain"), "x");
    EXPECT_EQ(pipeline_cache_location(dir.file("plain"), "cache.bin"), "") << "a regular file is no directory";
}

TEST(PipelineCacheFile, OnlyFilesOfUsableSizeAreRead) {
    TemporaryDirectory dir;
    EXPECT_TRUE(read_pipeline_cache_file(dir.file("missing")).empty());
    write_file(dir.file("empty"), "");
    EXPECT_TRUE(read_pipeline_cache_file(dir.file("empty")).empty());
    // The explicit length is needed because the first byte is zero: built from the bare literal,
    // the string would be empty.
    write_file(dir.file("data"), std::string("\0cache", 6));
    EXPECT_EQ(read_pipeline_cache_file(dir.file("data")), (std::vector<char>{'\0', 'c', 'a', 'c', 'h', 'e'}));
    fs::create_directory(dir.file("directory"));
    EXPECT_TRUE(read_pipeline_cache_file(dir.file("directory")).empty());
}

TEST(PipelineCacheFile, WriteReplacesTheOldFileAndLeavesNoTemporary) {
    TemporaryDirectory dir;
    const std::string location = dir.file("cache.bin");
    write_file(location, "old cache");
    // The old text is longer than the new one, so overwriting in place without truncation would
    // show up as "new cache".
    ASSERT_TRUE(write_pipeline_cache_file(location, {'n', 'e', 'w'}));
    EXPECT_EQ(contents(location), "new");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cache.bin"});
}

TEST(PipelineCacheFile, FailedWriteKeepsTheOldCacheAndLeavesNoTemporary) {
    TemporaryDirectory dir;
    // A location taken by a non-empty directory: the rename over it fails.
    const std::string location = dir.file("cache.bin");
    fs::create_directory(location);
    write_file(location + "/kept", "old");
    EXPECT_FALSE(write_pipeline_cache_file(location, {'n', 'e', 'w'}));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cache.bin"});
    EXPECT_EQ(contents(location + "/kept"), "old");
    // A directory that does not exist: the temporary file cannot be opened.
    EXPECT_FALSE(write_pipeline_cache_file(dir.file("gone/cache.bin"), {'x'}));
    // The listing also shows that the failed write did not create the missing parent "gone".
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cache.bin"});
}

}  // namespace
