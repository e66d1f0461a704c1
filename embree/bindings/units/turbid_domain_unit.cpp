// The turbid domain unit: builds, extends and batches the turbid domains of a
// scene and reports on them. Every build works on a copy of the scene's
// domain store and commits it whole, so a failure leaves the scene as it was.
//
// Builds change the scene and take its use guard exclusively; the reports
// take it shared. Sampling runs its OpenMP team with the interpreter lock
// held: the work is bounded by the sample budget limit.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/module/module_attributes.h"
#include "common/turbid/turbid_domain_batch.h"
#include "common/turbid/turbid_domain_compile.h"
#include "common/turbid/turbid_domain_extension.h"
#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_sorted_keys.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "common/turbid/sampling/turbid_candidate_generator.h"
#include "shared_bindings/turbid/turbid_domain_batch_parser.h"
#include "shared_bindings/turbid/turbid_domain_packing.h"
#include "shared_bindings/turbid/turbid_domain_request_parser.h"
#include "shared_bindings/turbid/turbid_leaf_area_sample_packing.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using backend::TurbidDomainHandle;
using backend::TurbidDomainStorage;
using embree::EmbreeSceneManager;

constexpr TurbidDomainLifecycleIdentity kIdentity{"embree", "embree.cpp.turbid_domain", "embree.cpp.host"};
const backend::TurbidDomainSampler kSampler = &backend::debug_turbid_samples_embree;

py::dict pack(const TurbidDomainHandle& handle) { return pack_turbid_domain_lifecycle(handle, kIdentity); }

// The last fallible step, then the commit of the working store.
void commit(EmbreeSceneManager& scene, TurbidDomainStorage&& store, const std::vector<uint64_t>& domain_ids) {
    scene.fail_turbid_commit_if("packaging");
    scene.commit_turbid_domains(std::move(store), domain_ids);
}

py::dict build_turbid_domain(EmbreeSceneManager& scene, py::dict request, py::dict config) {
    TurbidDomainStorage store = scene.turbid_domains();
    const auto parsed = parse_turbid_domain_request(request, config);
    py::dict handle = pack(backend::compile_turbid_domain(store, parsed->request, kSampler));
    const std::vector<uint64_t> ids = backend::sorted_keys(store.domain_index);
    commit(scene, std::move(store), ids);
    return handle;
}

py::dict extend_turbid_domain(EmbreeSceneManager& scene, uint64_t domain_id, py::dict config) {
    TurbidDomainStorage store = scene.turbid_domains();
    const turbid::TurbidSamplingConfig parsed = parse_turbid_sampling_config(config);
    py::dict handle = pack(backend::extend_turbid_samples(store, domain_id, parsed, kSampler));
    const std::vector<uint64_t> ids = backend::sorted_keys(store.domain_index);
    commit(scene, std::move(store), ids);
    return handle;
}

py::list build_turbid_domains(EmbreeSceneManager& scene, py::sequence descriptions, py::object scene_relations) {
    TurbidDomainStorage store = scene.turbid_domains();
    ParsedTurbidDomainBatch batch = parse_turbid_domain_batch(descriptions, scene_relations);
    const std::vector<TurbidDomainHandle> handles =
        backend::compile_turbid_domain_batch(store, batch.request_views(), std::move(batch.relations), kSampler);
    py::list result;
    for (const TurbidDomainHandle& h : handles) result.append(pack(h));
    commit(scene, std::move(store), backend::turbid_batch_domain_ids(handles));
    return result;
}

void set_turbid_commit_failure(EmbreeSceneManager& scene, std::string stage) {
    scene.set_turbid_commit_failure(std::move(stage));
}

py::dict turbid_residency(const EmbreeSceneManager& scene) {
    return pack_turbid_residency(scene.turbid_residency_diagnostics());
}

py::dict turbid_scene_relations(const EmbreeSceneManager& scene) {
    return pack_turbid_scene_relations(scene.turbid_domains().relations);
}

py::dict turbid_domain_samples(const EmbreeSceneManager& scene, uint64_t domain_id) {
    return pack_turbid_leaf_area_samples(scene.turbid_domains().resident(domain_id).accepted);
}

py::dict turbid_domain_revisions(const EmbreeSceneManager& scene, uint64_t domain_id) {
    return pack(backend::make_turbid_domain_handle(scene.turbid_domains(), domain_id));
}

py::dict turbid_domain_id_exhaustion() {
    const turbid::TurbidIdentifierExhaustionProbe probe = turbid::probe_turbid_identifier_exhaustion();
    py::dict d;
    d["last_id"] = probe.last_id;
    d["first_exhausted"] = probe.first_exhausted;
    d["second_exhausted"] = probe.second_exhausted;
    d["reused"] = probe.reused;
    return d;
}

// The configuration is checked as a build would check it; the scene is not read.
uint32_t preflight_turbid_sampling(const EmbreeSceneManager&, py::dict config) {
    parse_turbid_sampling_config(config);
    return kTurbidMaxSampleBudget;
}

}  // namespace

void bind_turbid_domain(py::module_& m) {
    m.attr("TURBID_MAX_SAMPLE_BUDGET") = kTurbidMaxSampleBudget;
    m.def("_test_turbid_domain_id_exhaustion", &turbid_domain_id_exhaustion);
    m.def("_preflight_turbid_sampling_embree", &preflight_turbid_sampling, py::arg("scene"), py::arg("config"));
    m.def("_set_turbid_commit_failure_embree", guarded(&set_turbid_commit_failure));
    m.def("_debug_turbid_residency_embree", guarded(&turbid_residency));
    m.def("_build_turbid_domains_embree", guarded(&build_turbid_domains), py::arg("scene"), py::arg("descriptions"),
          py::arg("scene_relations") = py::none());
    m.def("_build_turbid_domain_embree", guarded(&build_turbid_domain), py::arg("scene"), py::arg("request"),
          py::arg("config"));
    m.def("_extend_turbid_samples_embree", guarded(&extend_turbid_domain), py::arg("scene"), py::arg("domain_id"),
          py::arg("config"));
    m.def("_turbid_domain_revisions_embree", guarded(&turbid_domain_revisions));
    m.def("_debug_turbid_domain_samples_embree", guarded(&turbid_domain_samples));
    m.def("_debug_turbid_scene_relations_embree", guarded(&turbid_scene_relations));
}

}  // namespace tarn::bindings
