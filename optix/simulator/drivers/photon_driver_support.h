#pragma once
// What the forward and flux drivers share: zeroed per-call accumulators,
// their downloads into 32-bit products, and the batch loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/execution/progress_callback.h"
#include "common/transport/forward_source_entry.h"
#include "optix/device/device_buffer.h"
#include "optix/scene/scene_records.h"
#include "optix/simulator/launch_params.h"

namespace tarn::optix {

class SceneManager;

// Refuses, before any buffer, a scene the photon programs cannot trace: one
// with more bands than a device photon carries. `what` names the run
// ("forward", "flux").
void require_device_photon_scene(const SceneData& data, const char* what);

// The photon source's view of the scene as its launches read it, for the
// host's checks: the scene's sun and sky with the sun's offset the last
// build uploaded, and the scene record's box.
transport::ForwardSourceView launched_forward_source_view(const SceneManager& scene, const SceneData& data);

// The call's num_bands must be the scene's band count; the message names both.
void require_scene_band_count(std::int32_t num_bands, const SceneData& data);

// The zeroed word in which programs walking optical turbid media report a
// path they could not follow (none without media), set in the launch block.
cuda::DeviceBuffer<std::uint32_t> transport_status_word(bool turbid, LaunchParams& params);
// Raises what the programs reported, as the CPU raises it.
void raise_reported_fault(const cuda::DeviceBuffer<std::uint32_t>& status);

// A zeroed accumulator of `count` doubles (none for 0).
cuda::DeviceBuffer<double> zeroed_accumulator(std::size_t count, const char* alloc_step, const char* zero_step);

// The buffer's doubles as floats, unscaled; empty for no buffer.
std::vector<float> download_as_float(const cuda::DeviceBuffer<double>& buffer, const char* step);

inline std::uint64_t device_address(const void* pointer) { return reinterpret_cast<std::uint64_t>(pointer); }

// Launches `photons` in batches of at most `batch`, `width` wide: before
// each, the caller check; launch(count, height, index) sends one batch;
// progress after each. Returns the number of batches and the milliseconds
// since the first launch.
struct BatchRun {
    std::int64_t batches = 0;
    float milliseconds = 0.0f;
};
BatchRun run_photon_batches(std::int64_t photons, std::int32_t width, std::int64_t batch,
                            const std::function<void(std::int64_t count, std::int32_t height, std::int32_t index)>& launch,
                            const backend::ProgressCallback& progress);

}  // namespace tarn::optix
