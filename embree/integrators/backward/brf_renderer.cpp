#include "embree/integrators/backward/brf_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/validation/requests/optical_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

BrfResult render_brf(const EmbreeSceneManager& scene, const requests::BrfRequest& request,
                     const ProgressCallback& progress) {
    const backend::SensorData& saved = scene.sensor();
    const RepetitionSettings& tiling = scene.repetition();
    const int32_t bands = scene.num_bands();
    validation::check_brf_request(request, tiling, saved, bands);
    const int64_t n = request.directions.size / 3;
    const int64_t per_pixel = request.num_photons / std::max<int64_t>(1, n * 1024);
    const auto spp = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(per_pixel, 4096), 16));
    const float a = tiling.scene_x_size > 0.0f ? tiling.scene_x_size : saved.ortho_width;
    const float c = tiling.scene_y_size > 0.0f ? tiling.scene_y_size : saved.ortho_height;
    const float e = scene.measurement_plane_height();
    const float camera_z = saved.camera_to_world[11];
    const float d = std::max({1.0f, scene.bounds().max_z - scene.bounds().min_z + 1.0f, std::fabs(camera_z - e)});

    BrfResult out;
    out.views = static_cast<int32_t>(n);
    out.bands = bands;
    out.brf.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(bands, 0)), 0.0f);
    out.execution = cpu_execution_record(backend::ExecutionWorkflow::optical_brf, "embree.cpu.optical_brf");
    const auto start = std::chrono::system_clock::now();
    const float* v = request.directions.data;
    for (int64_t i = 0; i < n; ++i) {
        const float3 dir{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        const float3 u{dir.x / len, dir.y / len, dir.z / len};
        backend::SensorData view = saved;
        view.type = 0;
        view.width = 32;
        view.height = 32;
        view.ortho_width = a;
        view.ortho_height = c;
        const float m[16] = {1, 0, u.x, a / 2 + u.x * d / u.z, 0, 1, u.y, c / 2 + u.y * d / u.z,
                             0, 0, u.z, e + d,                 0, 0, 0,   1};
        std::copy(m, m + 16, view.camera_to_world);
        requests::BackwardRequest backward;
        backward.spp = spp;
        backward.max_depth = request.max_depth;
        backward.rr_depth = 3;
        backward.sensor = &view;
        const ImageResult r = render_backward(scene, backward);
        // An aborted render is no BRF.
        if (r.native_error_flags != 0) {
            out.native_error_flags = r.native_error_flags;
            out.execution = r.execution;
            return out;
        }
        out.execution.field_program_profile = r.execution.field_program_profile;
        out.execution.field_program_key = r.execution.field_program_key;
        out.execution.field_program_requirements = r.execution.field_program_requirements;
        out.execution.field_program_source_sha256 = r.execution.field_program_source_sha256;
        for (int32_t b = 0; b < bands; ++b) {
            double sum = 0.0;
            for (std::size_t p = 0; p < 1024; ++p) sum += r.radiance[p * static_cast<std::size_t>(bands) + b];
            out.brf[static_cast<std::size_t>(i) * static_cast<std::size_t>(bands) + static_cast<std::size_t>(b)] =
                static_cast<float>(sum / 1024.0) * a * c * u.z;
        }
        if (progress) {
            const float elapsed = static_cast<float>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count() /
                1e6);
            progress(std::min<int64_t>((i + 1) * static_cast<int64_t>(spp) * 1024, request.num_photons),
                     request.num_photons, elapsed);
        }
    }
    return out;
}

}  // namespace tarn::embree
