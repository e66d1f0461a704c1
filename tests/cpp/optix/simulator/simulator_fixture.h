#pragma once
// A simulator on the emulated device over the OptiX test library, reading
// its module files from a fresh directory that holds a small ".ptx" file for
// every module, or those nvcc built.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "optix/context/optix_context.h"
#include "optix/simulator/simulator.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/optix_test_library_controls.h"

namespace tarn::test {

inline const char* const kModuleFiles[] = {
    "optical_hit", "optical_miss", "backward_optical_passive_sampled", "backward_optical_reflected_sampled",
    "backward_optical_reflected_reconstructed", "backward_optical_sif_state", "backward_optical_thermal",
    "backward_optical_thermal_sampled", "backward_optical", "backward_optical_turbid",
    "backward_optical_turbid_diffuse", "backward_optical_diffuse", "forward_optical", "forward_optical_constant",
    "forward_flux", "forward_flux_constant", "time_resolved_active", "time_resolved_active_constant",
    "four_component", "passive_microwave", "microwave_hit", "microwave_miss", "active_microwave",
    "energy_balance_radiation", "energy_balance_radiation_mesh", "energy_balance_radiation_mesh_constant",
};

class ModuleDirectory {
public:
    ModuleDirectory() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tarn-optix-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ModuleDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ModuleDirectory(const ModuleDirectory&) = delete;
    ModuleDirectory& operator=(const ModuleDirectory&) = delete;

    std::string path() const { return path_.string(); }
    void write(const std::string& file, const std::string& bytes) const {
        std::ofstream(path_ / file, std::ios::binary) << bytes;
    }
    void remove(const std::string& file) const { std::filesystem::remove(path_ / file); }
    // Module file i holds 100 + i bytes, so a module creation's recorded
    // input size names its file.
    void write_all_modules() const {
        for (const char* name : kModuleFiles) write(std::string(name) + ".ptx", module_bytes(name));
    }
    static std::string module_bytes(const std::string& name) {
        std::size_t i = 0;
        while (kModuleFiles[i] != name) ++i;
        return name + std::string(100 + i - name.size(), '.');
    }
    static std::string module_of_size(std::size_t bytes) {
        const std::size_t i = bytes - 100;
        return i < sizeof(kModuleFiles) / sizeof(kModuleFiles[0]) ? kModuleFiles[i] : "?";
    }

private:
    std::filesystem::path path_;
};

class SimulatorTest : public EmulatedDeviceTest {
protected:
    void SetUp() override {
        EmulatedDeviceTest::SetUp();
        ASSERT_TRUE(library_.load());
        library_.reset();
        modules_.write_all_modules();
        context_ = std::make_shared<OptiXContext>(0, "");
    }
    void TearDown() override {
        simulator_.reset();
        context_.reset();
        EXPECT_EQ(library_.live("modules"), 0);
        EXPECT_EQ(library_.live("program groups"), 0);
        EXPECT_EQ(library_.live("pipelines"), 0);
        EXPECT_EQ(cuda::emulation::live_allocations(), 0u);
        library_.reset();
        library_.unload();
        EmulatedDeviceTest::TearDown();
    }
    optix::Simulator& simulator() {
        if (!simulator_) {
            simulator_ = std::make_unique<optix::Simulator>(context_,
                                                            built_modules_.empty() ? modules_.path() : built_modules_);
        }
        return *simulator_;
    }
    // Tests that run the device programs read the module files nvcc built
    // beside the module, where it built them (the sanitizer build compiles
    // no device code: the small stand-ins then).
    void read_built_module_files() {
#ifdef TARN_TEST_OPTIX_MODULE_DIR
        built_modules_ = TARN_TEST_OPTIX_MODULE_DIR;
#endif
    }
    std::string calls() const { return library_.calls(); }

    OptixTestLibraryControls library_;
    ModuleDirectory modules_;
    std::string built_modules_;
    std::shared_ptr<OptiXContext> context_;
    std::unique_ptr<optix::Simulator> simulator_;
};

}  // namespace tarn::test
