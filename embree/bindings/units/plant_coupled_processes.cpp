/*
 * Parses a request dictionary, runs the dynamic photosynthesis process on the scene and returns
 * its payload together with its execution record.
 */
#include "embree/bindings/units/plant_coupled_processes.h"

#include "shared_bindings/execution/released_render.h"
#include "embree/processes/dynamic_photosynthesis_process.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/process/dynamic_photosynthesis_request.h"

namespace tarn::bindings {

namespace py = pybind11;

py::dict execute_photosynthesis_process_dynamic_cpu(embree::EmbreeSceneManager& scene, const py::dict& request) {
    const DynamicPhotosynthesisRequest parsed = read_dynamic_photosynthesis_request(request);
    // Parsing comes first, so a request that cannot be read throws before the scene is held
    // exclusively and other users are kept waiting.
    const backend::SceneChange use(scene.use_guard());
    const backend::DynamicPhotosynthesisProcessResult result =
        run_released([&] { return embree::execute_photosynthesis_process_dynamic(scene, parsed.view); });
    return make_execution_envelope(dynamic_photosynthesis_payload(result), result.execution);
}

}  // namespace tarn::bindings
