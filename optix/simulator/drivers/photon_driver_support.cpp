/*
 * Shared steps for the drivers that launch photons or rays on the device: refusing scenes whose
 * band count does not fit, reporting transport faults, summing in double precision and cutting a
 * photon count into batches. Several functions work in pairs around a launch. A status word is
 * made before it and read after it, and an accumulator is zeroed before it and downloaded as
 * floats after it. In both pairs a buffer without memory means that there is nothing to read.
 */
#include "optix/simulator/drivers/photon_driver_support.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/execution/caller_check.h"
#include "common/scene/forward_source_view.h"
#include "common/transport/feature_unavailable.h"
#include "common/transport/fixed_band_photon.h"
#include "common/transport/transport_fault.h"
#include "common/validation/band_count.h"
#include "optix/context/optix_context.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {

// A scene with exactly kDevicePhotonBands bands passes. Beyond that the call throws and does not
// switch to another backend; what names the kind of photon in the message.
void require_device_photon_scene(const SceneData& data, const char* what) {
    if (data.band_count > transport::kDevicePhotonBands) {
        throw backend::FeatureUnavailable("optix", "photon_bands",
                                          std::string("OptiX ") + what + " photons carry at most " +
                                              std::to_string(transport::kDevicePhotonBands) + " bands; the scene has " +
                                              std::to_string(data.band_count) + ". No fallback was performed.");
    }
}

// The bounds come from the launched SceneData, and the sun offset is then replaced by the one the
// scene reports as launched, so the view describes the same state as the launch.
transport::ForwardSourceView launched_forward_source_view(const SceneManager& scene, const SceneData& data) {
    transport::ForwardSourceView v =
        forward_source_view(scene, {data.scene_min[0], data.scene_min[1], data.scene_min[2]},
                            {data.scene_max[0], data.scene_max[1], data.scene_max[2]});
    v.sun_offset = scene.launched_sun_offset();
    return v;
}

// Asks for equality, not just enough bands, and names both counts in the error.
void require_scene_band_count(std::int32_t num_bands, const SceneData& data) {
    if (num_bands != data.band_count) {
        const std::string counts =
            backend::named_counts({{"num_bands", num_bands}, {"scene bands", data.band_count}});
        throw std::invalid_argument("num_bands must equal the scene band count" + counts);
    }
}

// Sets both status fields of params in either case, so no earlier value remains. The parameters
// hold just the address, so the caller must keep the returned buffer until the launch has finished
// and the word has been read.
cuda::DeviceBuffer<std::uint32_t> transport_status_word(bool turbid, LaunchParams& params) {
    cuda::DeviceBuffer<std::uint32_t> word;
    if (turbid) {
        check_cuda(word.allocate(1), "transport status alloc");
        check_cuda(cuda::fill_zero(word.data(), sizeof(std::uint32_t)), "transport status reset");
    }
    params.transport_status = device_address(word.data());
    params.has_transport_status = turbid ? 1 : 0;
    return word;
}

// Call it after the launch has completed. A null buffer means no status was requested, and zero
// means no fault was reported; other values are passed on to raise_transport_fault.
void raise_reported_fault(const cuda::DeviceBuffer<std::uint32_t>& status) {
    if (status.data() == nullptr) return;
    std::uint32_t fault = 0;
    check_cuda(cuda::copy_to_host(&fault, status.data(), sizeof(fault)), "transport status download");
    if (fault != 0) transport::raise_transport_fault(fault);
}

// A count of zero returns a buffer without memory, which download_as_float turns into an empty
// vector.
cuda::DeviceBuffer<double> zeroed_accumulator(std::size_t count, const char* alloc_step, const char* zero_step) {
    cuda::DeviceBuffer<double> buffer;
    if (count == 0) return buffer;
    check_cuda(buffer.allocate(count), alloc_step);
    check_cuda(cuda::fill_zero(buffer.data(), count * sizeof(double)), zero_step);
    return buffer;
}

// The sums stay in double until this point, so rounding to float happens once per value and not at
// every addition.
std::vector<float> download_as_float(const cuda::DeviceBuffer<double>& buffer, const char* step) {
    if (buffer.data() == nullptr) return {};
    std::vector<double> host(buffer.size());
    check_cuda(cuda::copy_to_host(host.data(), buffer.data(), host.size() * sizeof(double)), step);
    return std::vector<float>(host.begin(), host.end());
}

// Cuts the photons into launches of at most batch photons, laid out in rows of width. Both numbers
// must be positive: a batch of zero would never advance the loop, and width is a divisor. With no
// photons, launch is not called.
BatchRun run_photon_batches(std::int64_t photons, std::int32_t width, std::int64_t batch,
                            const std::function<void(std::int64_t, std::int32_t, std::int32_t)>& launch,
                            const backend::ProgressCallback& progress) {
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return static_cast<float>(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    BatchRun run;
    std::int64_t done = 0;
    while (done < photons) {
        // Called ahead of each batch, so an exception from it ends the run between two launches.
        backend::check_caller();
        const std::int64_t count = std::min(batch, photons - done);
        // Rounded up to whole rows. For 10 photons, width 4 and batch 8, the first launch has 8
        // photons in 2 rows and the second has 2 photons in 1 row. The exact count is passed too,
        // as the last row may be partly filled.
        const auto height = static_cast<std::int32_t>((count + width - 1) / width);
        launch(count, height, static_cast<std::int32_t>(run.batches));
        done += count;
        ++run.batches;
        // Reported after done has been advanced, so the last call shows done equal to photons.
        if (progress) progress(done, photons, elapsed());
    }
    run.milliseconds = elapsed();
    return run;
}

}  // namespace tarn::optix
