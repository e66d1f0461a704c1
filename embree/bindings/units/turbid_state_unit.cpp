// The turbid state unit of the CPU module: the shared unit over the host
// aggregation, the host's sample values and the host self-test.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

#include "common/turbid/turbid_weighted_reduction.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/units/turbid_state_unit.h"

namespace tarn::bindings {
namespace {

// Static members only: the shared binder reads them through the template argument, and no object
// of this type is needed.
struct CpuTurbidState {
    using Scene = embree::EmbreeSceneManager;
    // Shares its name with the backend namespace. The backend:: prefixes below still reach the
    // namespace, because C++ ignores data members when it looks up a name before ::.
    static constexpr const char* backend = "embree";
    static constexpr const char* build_executor = "embree.cpp.turbid_state";
    static constexpr const char* validation_executor = "embree.cpp.turbid_state_validation";
    static constexpr const char* reduction_executor = "embree.cpp.turbid_state_reduction";
    static constexpr const char* weighted_executor = "embree.cpp.turbid_state_weighted_test";

    // Host aggregation over the state that the token names, for the requested fields.
    static std::vector<backend::TurbidAggregationGroup> aggregate(Scene& scene, const turbid::TurbidStateToken& token,
                                                                  const std::vector<backend::TurbidStateField>& fields) {
        // Bound by reference, so nothing is copied, and the states and the domains passed on come
        // from the same scene.
        const backend::TurbidSceneResidency& turbid = scene.turbid_residency();
        return backend::aggregate_turbid_state_host(turbid.states, token, turbid.domains, fields);
    }
    // Works from the state it is handed; the scene and the token are left unnamed because the host
    // gather needs neither.
    static backend::TurbidStateSampleValuesByField samples(Scene&, const turbid::TurbidStateToken&,
                                                           const backend::OwnedTurbidState& state,
                                                           const std::vector<std::size_t>& indices,
                                                           const std::vector<backend::TurbidStateField>& fields) {
        return backend::gather_turbid_state_samples(state, indices, fields);
    }
    // Reads nothing of the scene: the reduction depends on the given values and weights alone.
    static backend::TurbidFieldMoments weighted_reduction(Scene&, const std::vector<float>& values,
                                                          const std::vector<float>& weights) {
        return backend::turbid_weighted_reduction(values, weights);
    }
};

}  // namespace

void bind_turbid_state(pybind11::module_& m) { bind_turbid_state_unit<CpuTurbidState>(m, "embree"); }

}  // namespace tarn::bindings
