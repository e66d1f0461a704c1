// Bidirectional reflectance factors on the device: per direction the scene's
// sensor is replaced by a 32 x 32 orthographic view looking back along it,
// the backward image is rendered and reduced on the host; the sensor is
// restored however the call ends.
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "common/geometry/vector_math.h"
#include "common/sensors/brf_views.h"
#include "common/validation/band_count.h"
#include "common/validation/named_values.h"
#include "common/validation/requests/photon_request_checks.h"
#include "common/validation/value_rules.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::vulkan {
namespace {

// Puts the saved sensor back when the call ends, also by an exception.
class SensorRestore {
public:
    SensorRestore(backend::SensorData& live) : live_(live), saved_(live) {}
    ~SensorRestore() { live_ = saved_; }
    SensorRestore(const SensorRestore&) = delete;
    SensorRestore& operator=(const SensorRestore&) = delete;
    const backend::SensorData& saved() const noexcept { return saved_; }

private:
    backend::SensorData& live_;
    const backend::SensorData saved_;
};

}  // namespace

backend::BrfResult VulkanSceneManager::simulate_brf(const std::vector<float3>& directions, int64_t num_photons,
                                                    int32_t max_depth, const ProgressCallback& progress) {
    if (!is_built()) throw std::runtime_error("Vulkan: build the scene before simulating BRF");
    if (directions.empty())
        throw std::invalid_argument("Vulkan BRF requires at least one observation direction: directions is empty");
    if (num_photons < 1)
        throw std::invalid_argument("Vulkan BRF photon count must be positive" +
                                    backend::named_counts({{"num_photons", num_photons}}));
    if (max_depth < 1)
        throw std::invalid_argument("Vulkan BRF maximum path depth must be positive" +
                                    backend::named_counts({{"max_depth", max_depth}}));
    const backend::BrfFrame frame =
        backend::brf_frame(repetition_, sensor_, bounds_.min.z, bounds_.max.z, measurement_plane_height_);
    if (!(frame.x_size > 0.0f) || !(frame.y_size > 0.0f))
        throw std::runtime_error("Vulkan BRF scene extent is unknown" TARN_MAPPED_AREA_ADVICE);
    // Every direction is checked before the first view renders: a bad last
    // direction must not cost the renders of the others.
    std::vector<float3> views;
    for (std::size_t k = 0; k < directions.size(); ++k) {
        const float3& v = directions[k];
        const auto named = [&] {
            return " (direction " + std::to_string(k) + ": x " + backend::number_text(v.x) + ", y " +
                   backend::number_text(v.y) + ", z " + backend::number_text(v.z) + ")";
        };
        if (!(dot(v, v) > 0.0f))
            throw std::invalid_argument("Vulkan BRF observation directions must be nonzero" + named());
        // The rule every module's directions follow: within the component bound, not too short.
        backend::require_direction("BRF observation directions", v);
        views.push_back(backend::brf_view_direction(&v.x));
        if (!(views.back().z > 0.001f))
            throw std::invalid_argument("Vulkan BRF observation directions must point upward" + named());
    }
    const auto n = static_cast<int64_t>(views.size());
    const int32_t spp = backend::brf_samples_per_pixel(num_photons, n);
    const int32_t bands = num_bands_;

    backend::BrfResult out;
    out.views = static_cast<int32_t>(n);
    out.bands = bands;
    out.brf.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(bands), 0.0f);
    out.execution = vulkan_execution_record(backend::ExecutionWorkflow::optical_brf, "vulkan.ray_query.optical_brf");
    const SensorRestore restore(sensor_);
    PassProgress reports(progress);
    reports.start();
    for (int64_t j = 0; j < n; ++j) {
        const float3 u = views[static_cast<std::size_t>(j)];
        sensor_ = backend::brf_view_sensor(restore.saved(), frame, u);
        const backend::ImageResult r = simulate_backward(spp, max_depth, requests::ProductRequest{}, {});
        // An aborted view has no radiance to reduce: its flags and record end the call.
        if (r.native_error_flags != 0) {
            out.native_error_flags = r.native_error_flags;
            out.execution = r.execution;
            return out;
        }
        if (j == 0) {
            out.execution.field_program_profile = r.execution.field_program_profile;
            out.execution.field_program_key = r.execution.field_program_key;
            out.execution.field_program_requirements = r.execution.field_program_requirements;
            out.execution.field_program_source_sha256 = r.execution.field_program_source_sha256;
        }
        backend::reduce_brf_view(r.radiance, bands, frame, u, out.brf.data() + j * bands);
        reports.report(std::min<int64_t>(num_photons, (j + 1) * static_cast<int64_t>(spp) * backend::kBrfViewPixels),
                       num_photons);
    }
    return out;
}

}  // namespace tarn::vulkan
