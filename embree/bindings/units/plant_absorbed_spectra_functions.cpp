// The plant unit's processes over absorbed spectra: absorbed PAR extraction
// and static photosynthesis. They read the scene's field-program
// requirements, so they hold the scene for reading; the element loop runs
// with the interpreter lock released and stops on Ctrl-C.
#include <pybind11/pybind11.h>

#include "shared_bindings/execution/released_render.h"
#include "embree/bindings/units/plant_functions.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/process/absorbed_par_request.h"
#include "shared_bindings/process/photosynthesis_process_request.h"
#include "shared_bindings/process/process_function.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

py::dict execute_photosynthesis_process_static_cpu(const EmbreeSceneManager& scene, const py::dict& request) {
    const PhotosynthesisProcessRequest parsed = read_photosynthesis_process_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::PhotosynthesisProcessResult result =
        run_released([&] { return scene.execute_photosynthesis_process_static(parsed.view); });
    return make_execution_envelope(photosynthesis_process_payload(result), result.execution);
}

py::dict extract_absorbed_par_cpu(const EmbreeSceneManager& scene, const py::dict& request) {
    const AbsorbedParRequest parsed = read_absorbed_par_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::AbsorbedParResult result = run_released([&] { return scene.extract_absorbed_par(parsed.view); });
    return make_execution_envelope(absorbed_par_payload(result), result.execution);
}

}  // namespace

void bind_absorbed_spectra_processes(py::module_& m) {
    def_process_function(m, "execute_photosynthesis_process_static_cpu", &execute_photosynthesis_process_static_cpu);
    def_process_function(m, "extract_absorbed_par_cpu", &extract_absorbed_par_cpu);
}

}  // namespace tarn::bindings
