// The homogeneous-water LiDAR executor over a stand-in driver table: what it
// loads, the steps it reports, and that nothing stays loaded or allocated
// whichever step fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "optix/water_lidar/homogeneous_water_lidar_device.h"

namespace {

using namespace tarn;

// One stand-in driver for all tests: allocations are host memory, the
// kernel writes a fixed output, and one named call can be made to fail.
struct StandIn {
    std::string failing;  // "load", "function", "alloc 2", "launch"
    std::set<cuda::DevicePointer> live;
    // Net count: a load adds one and an unload takes one away, so a surplus unload shows as -1
    // rather than passing for balanced.
    int loaded = 0;
    // Counts attempts, including the one made to fail.
    int allocations = 0;
    std::string image;
};
StandIn stand_in;

// Callers use the result only as true or false and return a code of their own, such as 218, 2 or
// 719.
cuda::DriverResult fails(const std::string& what) { return stand_in.failing == what ? 500 : 0; }

// The table is built once. Its lambdas capture nothing, as plain function pointers require, so
// everything they record goes through the global stand_in.
const cuda::DriverApi& driver() {
    static cuda::DriverApi api = [] {
        cuda::DriverApi a{};
        a.module_load_data = [](cuda::DriverModule* m, const void* image, unsigned, int*, void**) {
            stand_in.image = static_cast<const char*>(image);  // up to its NUL
            if (fails("load")) return 218;
            *m = reinterpret_cast<cuda::DriverModule>(0x10);
            ++stand_in.loaded;
            return 0;
        };
        a.module_unload = [](cuda::DriverModule) {
            --stand_in.loaded;
            return 0;
        };
        a.module_get_function = [](cuda::DriverFunction* f, cuda::DriverModule, const char* name) {
            if (fails("function") || std::string(name) != "homogeneousWaterLidar") return 500;
            *f = reinterpret_cast<cuda::DriverFunction>(0x20);
            return 0;
        };
        a.mem_alloc = [](cuda::DevicePointer* p, std::size_t bytes) {
            // The count rises before the comparison, so the second request asks about "alloc 2".
            // Failing here returns before anything is allocated or added to live.
            if (fails("alloc " + std::to_string(++stand_in.allocations))) return 2;
            *p = reinterpret_cast<cuda::DevicePointer>(std::calloc(1, bytes));
            stand_in.live.insert(*p);
            return 0;
        };
        a.mem_free = [](cuda::DevicePointer p) {
            stand_in.live.erase(p);
            std::free(reinterpret_cast<void*>(p));
            return 0;
        };
        // Both copies finish before they return, despite the async names, which leaves
        // stream_synchronize nothing to wait for.
        a.memcpy_to_device_async = [](cuda::DevicePointer d, const void* h, std::size_t n, void*) {
            std::memcpy(reinterpret_cast<void*>(d), h, n);
            return 0;
        };
        a.memcpy_to_host_async = [](void* h, cuda::DevicePointer d, std::size_t n, void*) {
            std::memcpy(h, reinterpret_cast<const void*>(d), n);
            return 0;
        };
        a.launch_kernel = [](cuda::DriverFunction, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                             unsigned, void*, void** arguments, void**) {
            if (fails("launch")) return 719;
            // Each entry of arguments points to a parameter's value, here a device address, so it
            // is dereferenced once to get the address itself.
            const auto input = *static_cast<cuda::DevicePointer*>(arguments[0]);
            auto* output = reinterpret_cast<unsigned char*>(*static_cast<cuda::DevicePointer*>(arguments[1]));
            // Ties the test to the record layouts: input bytes 64 to 67 become output bytes 0 to
            // 3, so an air path of 1.25 comes back as interface_reflectance 1.25.
            std::memcpy(output, reinterpret_cast<const unsigned char*>(input) + 64, 4);  // the air path as reflectance
            const uint32_t status = 0xFFFFFFFFu;
            std::memcpy(output + 28, &status, 4);
            return 0;
        };
        a.stream_synchronize = [](void*) { return 0; };
        // Only code 500 has a text. For 2 or 719 the lookup itself fails, which is the case where
        // the expected messages read "unknown".
        a.get_error_string = [](cuda::DriverResult r, const char** text) {
            *text = r == 500 ? "named symbol not found" : nullptr;
            return r == 500 ? 0 : 1;
        };
        a.get_error_name = [](cuda::DriverResult r, const char** text) {
            *text = r == 500 ? "CUDA_ERROR_NOT_FOUND" : "CUDA_ERROR_OTHER";
            return 0;
        };
        return a;
    }();
    return api;
}

class WaterLidarDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // stand_in outlives each test, so counts and a chosen failure would otherwise carry over.
        stand_in = StandIn{};
        path_ = (std::filesystem::temp_directory_path() / ("tarn-water-" + std::to_string(::getpid()) + ".ptx"))
                    .string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the executor opens it. No NUL is written to the file.
        std::ofstream(path_, std::ios::binary) << "// kernel text";
    }
    void TearDown() override { std::filesystem::remove(path_); }
    // Returns an empty string when nothing is thrown, which matches no expected message.
    // Exceptions other than std::runtime_error pass through to the test framework.
    std::string error_of(const std::string& path) {
        try {
            backend::execute_homogeneous_water_lidar(driver(), nullptr, path, input_);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
    std::string path_;
    water_lidar::BathymetricLidarArtifactInputV1 input_{};
};

TEST_F(WaterLidarDevice, RunsTheKernelOnceOnANulTerminatedImage) {
    input_.air_path_m = 1.25f;
    const auto r = backend::execute_homogeneous_water_lidar(driver(), nullptr, path_, input_);
    EXPECT_EQ(stand_in.image, "// kernel text");
    EXPECT_EQ(r.interface_reflectance, 1.25f);
    EXPECT_EQ(static_cast<uint32_t>(r.status), 0xFFFFFFFFu);
    EXPECT_EQ(r.execution.executor, "optix.cuda.homogeneous_water_lidar");
    EXPECT_GE(r.execution.dispatch_seconds, 0.0);
    EXPECT_EQ(stand_in.loaded, 0);
    EXPECT_TRUE(stand_in.live.empty());
}

TEST_F(WaterLidarDevice, EveryFailureLeavesNothingLoadedOrAllocated) {
    const struct {
        const char* failing;
        std::string message;
    } rows[] = {
        {"function",
         "OptiX bathymetric LiDAR: cuModuleGetFunction(homogeneousWaterLidar) failed (CUDA_ERROR_NOT_FOUND: named "
         "symbol not found). No fallback was performed."},
        {"alloc 2",
         "OptiX bathymetric LiDAR: cuMemAlloc(output) failed (CUDA_ERROR_OTHER: unknown). No fallback was performed."},
        {"launch", "OptiX bathymetric LiDAR: cuLaunchKernel(homogeneousWaterLidar) failed (CUDA_ERROR_OTHER: unknown). "
                   "No fallback was performed."},
    };
    for (const auto& row : rows) {
        // Restarts the allocation count too, so "alloc 2" means the second request of this row.
        stand_in = StandIn{};
        stand_in.failing = row.failing;
        EXPECT_EQ(error_of(path_), row.message) << row.failing;
        EXPECT_EQ(stand_in.loaded, 0) << row.failing;
        EXPECT_TRUE(stand_in.live.empty()) << row.failing;
    }
    stand_in = StandIn{};
    EXPECT_EQ(error_of(path_ + ".missing"),
              "OptiX bathymetric LiDAR artifact is missing: " + path_ + ".missing. No fallback was performed.");
    // Since failed attempts count as well, zero means the missing file was reported before any
    // device memory was requested.
    EXPECT_EQ(stand_in.allocations, 0);
}

}  // namespace
