// Turbid sampling through the kernel-file driver of the emulated device: the
// kernel's host form draws the processor's candidates, a chunk launches in
// blocks of 128, and whichever step fails, nothing stays loaded or allocated.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "optix/device/cuda_driver_api.h"
#include "optix/device/cuda_emulation.h"
#include "optix/sampling/turbid_sampling_device.h"
#include "tests/cpp/common/turbid/sampling/boundary_fixtures.h"
#include "tests/cpp/optix/emulated_device_test.h"

namespace {

using namespace tarn;
namespace emulation = cuda::emulation;

// Each test gets a scratch folder holding a small PTX stub, and run() sends that file's path with
// the fixture's request through the kernel-file driver. error_of() wraps run() and turns an
// exception into its text, so failure tests can compare whole messages. The tests change fixture_
// or arm a fault in the emulation first, then run, then read the emulation's launch records and
// its counts of allocations and loaded modules.
class TurbidSamplingDevice : public test::EmulatedDeviceTest {
protected:
    void SetUp() override {
        EmulatedDeviceTest::SetUp();
        // The process id keeps test processes running at the same time out of each other's folder;
        // tests within one process reuse the path, since TearDown removes it.
        folder_ = std::filesystem::temp_directory_path() / ("tarn-sampling-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // The stub has a version line and the opening of one entry, with no body. The entry's name
        // matters: a file naming another entry fails at the symbol lookup, as the "symbol" row
        // below shows.
        ptx_ = write("turbid_sampling.ptx", ".version 8.0\n.visible .entry turbidSamplingCandidates(\n");
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        EmulatedDeviceTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (folder_ / name).string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    backend::TurbidSamplingDebugResult run(const std::string& path) {
        // The request is built anew on each call, after the test has made its changes to fixture_.
        return backend::debug_turbid_samples_optix(cuda::kernel_file_driver(), nullptr, path, fixture_.request());
    }
    std::string error_of(const std::string& path) {
        try {
            run(path);
        } catch (const std::exception& e) {
            return e.what();
        }
        // A run that throws nothing gives an empty string, which matches no expected message, so a
        // fault that never fires fails its test.
        return "";
    }
    std::filesystem::path folder_;
    std::string ptx_;
    test::SamplingRequestFixture fixture_{test::icosphere_mesh(1)};
};

// Field by field: the record's padding after `weight` holds whatever its
// memory held.
bool same_bits(const turbid::TurbidLeafAreaSample& a, const turbid::TurbidLeafAreaSample& b) {
    // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits
    // match.
    const auto bits = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    return a.sample_id == b.sample_id && bits(a.position, b.position) && bits(a.normal, b.normal) &&
           bits(a.weight, b.weight) && a.instance_id == b.instance_id && a.model_id == b.model_id &&
           a.medium_id == b.medium_id && a.property_ids == b.property_ids;
}

TEST_F(TurbidSamplingDevice, DrawsTheProcessorsSamplesInBlocksOf128) {
    fixture_.sampling.sample_budget = 40;
    // 129 is the smallest count that needs a second block of 128: one full block and one candidate
    // over, hence the 2 blocks expected below.
    fixture_.candidate_limit = 129;  // one chunk of 129 candidates
    const backend::TurbidSamplingDebugResult device = run(ptx_);
    const backend::TurbidSamplingDebugResult host = backend::debug_turbid_samples_embree(fixture_.request());
    // The sizes must agree before the loop indexes both vectors by the host's count.
    ASSERT_EQ(device.samples.size(), host.samples.size());
    ASSERT_EQ(device.samples.size(), 40u);
    for (std::size_t i = 0; i < host.samples.size(); ++i) {
        EXPECT_TRUE(same_bits(device.samples[i], host.samples[i])) << i;
    }
    EXPECT_EQ(device.candidates_tested, host.candidates_tested);
    EXPECT_EQ(device.identity.executor, "optix.cuda.turbid_sampling");
    EXPECT_EQ(device.identity.backend, backend::ExecutionBackend::optix);
    const auto launches = emulation::launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].name, "turbidSamplingCandidates");
    EXPECT_EQ(launches[0].blocks, 2u);
    EXPECT_EQ(launches[0].threads_per_block, 128u);
    EXPECT_EQ(emulation::live_allocations(), 0u);
    EXPECT_EQ(emulation::loaded_file_modules(), 0u);
}

TEST_F(TurbidSamplingDevice, EveryFailureLeavesNothingLoadedOrAllocated) {
    const std::string no_symbol = write("other.ptx", ".visible .entry somethingElse(\n");
    const std::string prefix = "OptiX CUDA Turbid sampling: ";
    const struct {
        const char* name;
        // Runs just before the row's request. Copies are counted across uploads and downloads
        // alike: the first is the closed triangles' upload, the third the normals' download, so
        // adding or reordering copies in the device code shifts these numbers.
        std::function<void()> arm;
        std::string path;
        std::string message;
    } rows[] = {
        {"allocation 1", [] { emulation::fail_allocation(1); }, ptx_,
         prefix + "cuMemAlloc failed (CUDA_ERROR_OUT_OF_MEMORY: out of memory)"},
        {"allocation 5", [] { emulation::fail_allocation(5); }, ptx_,
         prefix + "cuMemAlloc failed (CUDA_ERROR_OUT_OF_MEMORY: out of memory)"},
        {"upload", [] { emulation::fail_copy(1); }, ptx_,
         prefix + "upload closed triangles failed (CUDA_ERROR_INVALID_VALUE: invalid argument)"},
        {"download", [] { emulation::fail_copy(3); }, ptx_,
         prefix + "download Turbid candidate normals failed (CUDA_ERROR_INVALID_VALUE: invalid argument)"},
        {"launch", [] { emulation::fail_launch(1); }, ptx_,
         prefix + "cuLaunchKernel(turbidSamplingCandidates) failed (CUDA_ERROR_LAUNCH_FAILED: unspecified launch "
                  "failure)"},
        {"symbol", [] {}, no_symbol,
         "Backend 'optix' private feature '_turbid_sampling_debug' artifact '" + no_symbol +
             "' is missing symbol 'turbidSamplingCandidates': " + prefix +
             "cuModuleGetFunction(turbidSamplingCandidates) failed (CUDA_ERROR_NOT_FOUND: named symbol not found). "
             "No fallback was performed."},
        {"file", [] {}, ptx_ + ".missing",
         "OptiX Turbid sampling PTX is missing: " + ptx_ + ".missing. No fallback was performed."},
    };
    for (const auto& row : rows) {
        // Resetting comes before arming, so that a row starts without the previous row's fault and
        // keeps its own.
        emulation::reset();
        row.arm();
        EXPECT_EQ(error_of(row.path), row.message) << row.name;
        // By now the exception has unwound the run, so whatever it had acquired must be gone.
        // Failing at allocation 5 tests this with earlier allocations already made.
        EXPECT_EQ(emulation::live_allocations(), 0u) << row.name;
        EXPECT_EQ(emulation::loaded_file_modules(), 0u) << row.name;
    }
}

TEST_F(TurbidSamplingDevice, AMissingFileIsReportedBeforeAnInvalidRequest) {
    // With no components the request is invalid too, so two errors compete and the expected
    // message shows which check comes first.
    fixture_.components.clear();
    EXPECT_EQ(error_of(ptx_ + ".missing"),
              "OptiX Turbid sampling PTX is missing: " + ptx_ + ".missing. No fallback was performed.");
}

TEST_F(TurbidSamplingDevice, KernelImagesEndInANul) {
    std::vector<char> image;
    ASSERT_TRUE(cuda::read_kernel_image(write("k.ptx", "abc"), image));
    // Three bytes of file give four of image: the CUDA driver takes PTX text as a NUL-terminated
    // string, and the file itself has no terminator.
    EXPECT_EQ(image, (std::vector<char>{'a', 'b', 'c', '\0'}));
    EXPECT_FALSE(cuda::read_kernel_image(ptx_ + ".missing", image));
}

}  // namespace
