/*
 * Computes directional reflectance by rendering the scene once per requested direction and
 * reducing each image to one value per band. The request is checked first; then one frame and one
 * sample count serve all views, so only the direction and its sensor change in the loop. An
 * aborted render ends the run early.
 */
#include "embree/integrators/backward/brf_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/sensors/brf_views.h"
#include "common/validation/requests/optical_request_checks.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace tarn::embree {

BrfResult render_brf(const EmbreeSceneManager& scene, const requests::BrfRequest& request,
                     const ProgressCallback& progress) {
    const SceneRays rays = scene.rays("simulating BRF");
    const backend::SensorData& saved = scene.sensor();
    const RepetitionSettings& tiling = scene.repetition();
    const int32_t bands = scene.num_bands();
    validation::check_brf_request(request, tiling, saved, bands);
    // Three floats make one direction, so 12 floats give 4 views.
    const int64_t n = request.directions.size / 3;
    const int32_t spp = backend::brf_samples_per_pixel(request.num_photons, n);
    const backend::BrfFrame frame = backend::brf_frame(tiling, saved, scene.bounds().min_z, scene.bounds().max_z,
                                                       scene.measurement_plane_height());

    BrfResult out;
    out.views = static_cast<int32_t>(n);
    out.bands = bands;
    // Row i starts at i * bands: with 4 bands, view 2 fills entries 8 to 11. Rows not reached
    // because of an abort stay 0.
    out.brf.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(bands, 0)), 0.0f);
    out.execution = cpu_execution_record(backend::ExecutionWorkflow::optical_brf, "embree.cpu.optical_brf");
    const auto start = std::chrono::system_clock::now();
    const float* v = request.directions.data;
    for (int64_t i = 0; i < n; ++i) {
        const float3 u = backend::brf_view_direction(v + 3 * i);
        const backend::SensorData view = backend::brf_view_sensor(saved, frame, u);
        requests::BackwardRequest backward;
        backward.spp = spp;
        backward.max_depth = request.max_depth;
        backward.rr_depth = 3;
        // Points at the loop's own `view`, which lives until the end of this iteration and so
        // outlasts the render.
        backward.sensor = &view;
        const ImageResult r = render_backward(rays, backward);
        // An aborted render is no BRF.
        if (r.native_error_flags != 0) {
            out.native_error_flags = r.native_error_flags;
            out.execution = r.execution;
            return out;
        }
        // Only the field program entries are taken over, so the record keeps its own BRF workflow.
        out.execution.field_program_profile = r.execution.field_program_profile;
        out.execution.field_program_key = r.execution.field_program_key;
        out.execution.field_program_requirements = r.execution.field_program_requirements;
        out.execution.field_program_source_sha256 = r.execution.field_program_source_sha256;
        backend::reduce_brf_view(r.radiance, bands, frame, u,
                                 out.brf.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(bands));
        if (progress) {
            // Nanoseconds divided by 1e6 give milliseconds with their fraction: 2500000 becomes
            // 2.5.
            const float elapsed = static_cast<float>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - start).count() /
                1e6);
            // The cap keeps progress from passing the total: with spp 1 the second view would
            // report 2048, cut to 1500 if that is num_photons.
            progress(std::min<int64_t>((i + 1) * static_cast<int64_t>(spp) * 1024, request.num_photons),
                     request.num_photons, elapsed);
        }
    }
    return out;
}

}  // namespace tarn::embree
