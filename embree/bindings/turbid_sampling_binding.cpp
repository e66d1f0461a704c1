// _debug_turbid_samples_embree: samples the turbid owners of a domain
// description on the processor and returns the accepted samples. The scene
// argument only has to be a scene: the description carries all that is
// sampled. The interpreter lock stays held; the work is bounded by the sample
// budget limit.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "embree/bindings/embree_bindings.h"
#include "embree/embree_scene_manager.h"
#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "shared_bindings/turbid/turbid_sampling_debug_function.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace tarn::bindings {

namespace py = pybind11;

void bind_turbid_sampling_debug(py::module_& m) {
    def_strict(m,
        "_debug_turbid_samples_embree",
        [](const embree::EmbreeSceneManager&, const py::dict& request, const std::string& quality, uint64_t seed,
           uint32_t sample_budget, uint64_t max_candidates) {
            return turbid_sampling_debug(request, quality, seed, sample_budget, max_candidates,
                                         backend::debug_turbid_samples_embree);
        },
        py::arg("scene"), py::arg("request"), py::arg("quality"), py::arg("seed"), py::arg("sample_budget") = 0,
        py::arg("max_candidates") = 0);
}

}  // namespace tarn::bindings
