// The turbid static physiology unit: leaf photosynthesis and fluorescence of
// every sample of a resident turbid domain from its radiation state,
// committed into the scene. The call changes the scene and holds its use
// guard exclusively; the interpreter lock is released while the leaves are
// solved (Ctrl-C honoured).
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "shared_bindings/execution/released_render.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/process_contract.h"
#include "embree/turbid/turbid_process_commit.h"
#include "embree/turbid/turbid_static_physiology_process.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/field_program_provenance.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_process_state_packing.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"
#include "shared_bindings/turbid/turbid_static_physiology_request_parser.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using embree::EmbreeSceneManager;

constexpr const char* kWorkflow = "turbid_static_physiology";
constexpr const char* kExecutor = "embree.cpp.turbid_static_physiology";
// Returned next to the environment fingerprint, so that a stored fingerprint can be matched to the
// schema it was made under.
constexpr int kFingerprintSchemaVersion = 2;

// Runs in three stages: check and parse the request, solve into a staged result, then pack that
// result and commit it. An exception before the last stage's commit leaves the staged states out
// of the scene.
py::dict execute_turbid_static_physiology_process(EmbreeSceneManager& scene, uint64_t domain_id, py::dict request) {
    // Comes first, so a failed contract ends the call before the domain is looked up or the
    // request is read. The selection is kept for the provenance packed at the end.
    const std::optional<backend::FieldProgramSelection> contract = embree::check_process_contract(scene, "turbid");
    // A reference into the scene's domain storage, not a copy: it relies on the exclusive guard
    // while the solve runs.
    const backend::TurbidDomainStorage::Resident& resident = scene.turbid_domains().resident(domain_id);
    backend::OwnedTurbidStaticPhysiologyRequest parsed;
    // Reads the Python request into C++ storage while the interpreter lock is still held.
    parse_turbid_static_physiology_request(request, resident, parsed);
    // The lock is released inside this call, so the lambda may touch C++ objects only, never
    // request or another Python object.
    embree::StagedTurbidStaticPhysiology staged =
        run_released([&] { return embree::stage_turbid_static_physiology(scene, resident, parsed); });

    py::dict token = pack_turbid_state_token_fields(staged.token);
    add_turbid_state_execution(token, "embree", kWorkflow, kExecutor);
    py::dict result;
    result["state_token"] = token;
    result["groups"] = package_turbid_process_state(staged.groups);
    result["diagnostics"] = "components";
    add_turbid_state_execution(result, "embree", kWorkflow, kExecutor);
    result["formulation"] = to_numpy(staged.formulations);
    result["environment_fingerprint"] = py::int_(staged.token.scientific_fingerprint);
    result["fingerprint_schema_version"] = kFingerprintSchemaVersion;
    pack_field_program_provenance(result, contract);
    // Comes after all packing, so a failed conversion commits nothing. The states are moved out
    // here and must not be read from staged afterwards.
    embree::commit_turbid_process_states(scene, std::move(staged.states));
    return result;
}

}  // namespace

void bind_turbid_static_physiology(py::module_& m) {
    m.def("_execute_turbid_static_physiology_embree", guarded(&execute_turbid_static_physiology_process));
}

}  // namespace tarn::bindings
