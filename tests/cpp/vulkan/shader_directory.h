#pragma once
// A scene's shader folder for one test: a temporary directory holding a copy
// of the module's trace shader, into which a test puts probe shaders under a
// pass's real file names (or files of any bytes) and takes them out again.

#include <filesystem>
#include <fstream>
#include <string>

#include "scene_fixture.h"
#include "temporary_directory.h"

namespace vulkan_test {

class ShaderDirectory {
public:
    ShaderDirectory() { copy(module_trace_shader(), "trace_closest.spv"); }

    std::string trace_shader() const { return dir_.file("trace_closest.spv"); }
    std::string path(const std::string& name) const { return dir_.file(name); }

    // The test probe `probe` (a file name in the test shader folder) as `name`.
    void put_probe(const std::string& probe, const std::string& name) {
        copy(std::string(TARN_TEST_SHADER_DIRECTORY) + "/" + probe, name);
    }
    // The module's own shader `name`.
    void put_module_shader(const std::string& name) {
        copy(std::string(TARN_MODULE_SHADER_DIRECTORY) + "/" + name, name);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.file(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    void remove(const std::string& name) { std::filesystem::remove(dir_.file(name)); }

private:
    void copy(const std::string& from, const std::string& name) {
        std::filesystem::copy_file(from, dir_.file(name), std::filesystem::copy_options::overwrite_existing);
    }

    TemporaryDirectory dir_;
};

}  // namespace vulkan_test
