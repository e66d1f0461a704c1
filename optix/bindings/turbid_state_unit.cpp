// The turbid state unit of the OptiX module: the shared unit over the
// device reduction of resident states, their device sample reads and the
// device self-test.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "optix/bindings/optix_bindings.h"
#include "optix/scene/scene_manager.h"
#include "optix/turbid/optix_turbid_state_reduction.h"
#include "shared_bindings/units/turbid_state_unit.h"

namespace tarn::bindings {
namespace {

struct OptixTurbidState : DeviceTurbidStateSamples<optix::SceneManager> {
    using Scene = optix::SceneManager;
    static constexpr const char* backend = "optix";
    static constexpr const char* build_executor = "optix.cuda.turbid_state";
    static constexpr const char* validation_executor = "optix.cuda.turbid_state_validation";
    static constexpr const char* reduction_executor = "optix.cuda.turbid_state_reduction";
    static constexpr const char* weighted_executor = "optix.cuda.turbid_state_weighted_test";
    static constexpr bool counts_device_reductions = true;  // a refused call counts nothing

    static std::vector<backend::TurbidAggregationGroup> aggregate(Scene& scene, const turbid::TurbidStateToken& token,
                                                                  const std::vector<backend::TurbidStateField>& fields) {
        return optix::aggregate_resident_turbid_state(scene, token, fields);
    }
    static backend::TurbidFieldMoments weighted_reduction(Scene& scene, const std::vector<float>& values,
                                                          const std::vector<float>& weights) {
        return optix::test_turbid_weighted_reduction(scene, values, weights);
    }
};

}  // namespace

void bind_turbid_state(pybind11::module_& m) { bind_turbid_state_unit<OptixTurbidState>(m, "optix"); }

}  // namespace tarn::bindings
