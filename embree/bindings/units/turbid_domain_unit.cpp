// The turbid domain unit of the CPU module: the shared unit over the CPU
// candidate sampler.
#include <pybind11/pybind11.h>

#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/units/turbid_domain_unit.h"

namespace tarn::bindings {
namespace {

struct CpuTurbidDomain {
    using Scene = embree::EmbreeSceneManager;
    static constexpr bool kCommitsRepeatedDomainOnce = true;
    static TurbidDomainLifecycleIdentity identity() {
        return {"embree", "embree.cpp.turbid_domain", "embree.cpp.host"};
    }
    static backend::TurbidDomainSampler sampler() { return &backend::debug_turbid_samples_embree; }
};

}  // namespace

void bind_turbid_domain(pybind11::module_& m) { bind_turbid_domain_unit<CpuTurbidDomain>(m, "embree"); }

}  // namespace tarn::bindings
