// The turbid radiation unit: the shortwave radiation state of a resident
// turbid domain from the leaf radiative transfer, committed into the scene.
// The call changes the scene and holds its use guard exclusively; the
// interpreter lock is released while the transport runs (Ctrl-C honoured).
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "shared_bindings/execution/released_render.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/process_contract.h"
#include "embree/turbid/turbid_process_commit.h"
#include "embree/turbid/turbid_radiation_process.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/field_program_provenance.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/turbid/turbid_radiation_group_packing.h"
#include "shared_bindings/turbid/turbid_radiation_request_parser.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using embree::EmbreeSceneManager;

constexpr const char* kWorkflow = "turbid_radiation_field";
constexpr const char* kExecutor = "embree.cpp.turbid_radiation";

py::dict execute_turbid_radiation_process(EmbreeSceneManager& scene, uint64_t domain_id, py::dict request) {
    const std::optional<backend::FieldProgramSelection> contract = embree::check_process_contract(scene, "turbid");
    const backend::TurbidDomainStorage::Resident& resident = scene.turbid_domains().resident(domain_id);
    backend::OwnedTurbidRadiationRequest parsed;
    parse_turbid_radiation_request(request, resident, parsed);
    embree::StagedTurbidRadiation staged =
        run_released([&] { return embree::stage_turbid_radiation(scene, resident, parsed); });

    py::dict token = pack_turbid_state_token_fields(staged.token);
    add_turbid_state_execution(token, "embree", kWorkflow, kExecutor);
    py::dict result;
    result["state_token"] = token;
    result["wavelengths"] = to_numpy(parsed.wavelengths);
    result["units"] = "W m-2 leaf area";
    result["diagnostics"] = "components";
    result["groups"] = pack_turbid_radiation_groups(staged.groups);
    add_turbid_state_execution(result, "embree", kWorkflow, kExecutor);
    pack_field_program_provenance(result, contract);
    embree::commit_turbid_process_states(scene, std::move(staged.states));
    return result;
}

}  // namespace

void bind_turbid_radiation(py::module_& m) {
    m.def("_execute_turbid_radiation_field_embree", guarded(&execute_turbid_radiation_process));
}

}  // namespace tarn::bindings
