#pragma once
// What every photon of a forward or flux run reads, set up once per run by
// one rule for both: the field-program contract aside, the depth override,
// the horizontal extent photons start over and are counted over (the
// periodic tile, else the sensor's orthographic extent; refused when it has
// no area), the spectral and material checks, the power each photon carries,
// the turbid tables and the terrain instance.

#include <chrono>
#include <cstdint>
#include <memory>

#include "common/closures/closure_scene_view.h"
#include "common/execution/execution_record.h"
#include "common/requests/photon_request.h"
#include "common/surfaces/constant_surface_optics.h"
#include "common/transport/turbid_scene_tables.h"
#include "embree/integrators/shared/field_program_check.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct PhotonRun {
    SceneRays rays;
    ClosureSceneView closures;  // its constant surfaces are the table below
    std::shared_ptr<const surface::ConstantSurfaceOptics> constant_surfaces;
    EmbreeTransportQuery query;  // the turbid walk's rays and media look-ups
    transport::TurbidSceneTables tables;
    int32_t bands = 1;
    // The extent rebuilt from the cells (nx times the cell width): periodic
    // photons start over it.
    float extent_x = 0.0f, extent_y = 0.0f;
    double area_per_photon = 0.0;
    float prob_sun = 1.0f;
    int32_t max_depth = 0, rr_depth = 0;
    int32_t terrain_instance_id = -1;  // the instance whose absorption is terrain; none when negative
    bool turbid = false;               // the scene holds optical turbid media: the turbid tracer runs
    bool has_homogeneous = false;      // some medium is homogeneous (spectral attenuation)
    int32_t media = 0;
    int threads = 1;
    std::chrono::system_clock::time_point start;  // when the photons started, for progress and timing
};

// Band b of a light or material is entry offset + b of the spectral table:
// bands the scene was not given would read the next block, so a request of
// more bands than the scene's is refused (std::invalid_argument naming
// num_bands), before the request's own checks, whose grid-size refusal
// would otherwise answer a huge count with another exception. Fewer bands
// are the scene's first ones.
void require_photon_bands(const EmbreeSceneManager& scene, int32_t num_bands);

// After the request's own checks: applies TARN_MAX_DEPTH
// (the line names the renderer by `depth_tag`), takes the extent
// (`extent_message` refuses one without area), checks the scene's spectral
// references and material optics, and fills the run. Sets cell_x and cell_y to the extent over nx and
// ny.
PhotonRun prepare_photon_run(const SceneRays& rays, const requests::PhotonRequest& request,
                             int32_t terrain_instance_id, const char* depth_tag, const char* extent_message,
                             float& cell_x, float& cell_y);

// Refuses tallies of `values_per_tally` doubles for every worker and the
// reduction that could not be held (value_rules.h: require_allocation);
// `what` names them.
void require_photon_tallies(const char* what, const PhotonRun& run, uint64_t values_per_tally);

// The execution record of a finished photon run: provenance, no pipeline
// creation, and the time since the photons started.
backend::ExecutionRecord photon_run_record(const PhotonRun& run, backend::ExecutionWorkflow workflow,
                                           const char* executor, const FieldProgramSelection& contract);

}  // namespace tarn::embree
