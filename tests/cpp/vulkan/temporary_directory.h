/*
 * Names the directory from the process id and a counter shared by all instances, so neither
 * parallel test processes nor several objects in one process collide.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace vulkan_test {

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tarn-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // A process id can be reused, so leftovers under the same name are cleared first.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TemporaryDirectory() {
        // The overload taking an error code reports failure without throwing a filesystem error,
        // which would terminate the program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace vulkan_test
