// Test-only entry points to the process request frame: the array a request
// value becomes, converted or strict, the joint request's parser, and the
// joint result packer over a fixture state.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/contract/field_program_selection.h"
#include "common/contract/native_artifact.h"
#include "common/physiology/joint_element_descriptor.h"

#include "shared_bindings/process/joint_thermo_physiology_request.h"
#include "shared_bindings/process/joint_thermo_physiology_result.h"
#include "shared_bindings/process/request_arrays.h"

namespace py = pybind11;
using namespace tarn::bindings;

namespace {

// Three elements (a mesh leaf, then two owners of turbid domain 5), every
// value distinct per key and element; absorbed longwave 1, 2 and 4.
// Mesh-only makes all three mesh elements without turbid tokens.
struct JointFixture {
    tarn::backend::OwnedJointThermoPhysiologyRequest request;
    tarn::backend::JointThermoPhysiologyState state;
};

JointFixture g_joint_fixture;

JointFixture& joint_fixture(bool mesh_only, uint8_t token_stage) {
    JointFixture& f = g_joint_fixture;
    f = JointFixture{};
    const uint8_t turbid = mesh_only ? tarn::physiology::kJointMeshPrimitive : tarn::physiology::kJointTurbidOwner;
    f.request.element_table = {{1, tarn::physiology::kJointMeshPrimitive, 3, 0, 0, 1.0f, true},
                               {2, turbid, 1, 0, 0, 1.0f, true},
                               {3, turbid, 1, 1, 0, 1.0f, true}};
    f.request.element_count = 3;
    f.request.view_owned_elements();
    tarn::backend::JointThermoPhysiologyState& s = f.state;
    for (std::vector<float>* v : {&s.temperature, &s.sunlit_fraction, &s.temperature_sunlit, &s.temperature_shaded,
                                  &s.an, &s.an_sunlit, &s.an_shaded, &s.gs, &s.gs_sunlit, &s.gs_shaded, &s.phi_f,
                                  &s.phi_f_sunlit, &s.phi_f_shaded, &s.absorbed_shortwave, &s.emitted_longwave,
                                  &s.net_radiation, &s.net_radiation_sunlit, &s.net_radiation_shaded,
                                  &s.sensible_heat, &s.sensible_heat_sunlit, &s.sensible_heat_shaded, &s.latent_heat,
                                  &s.latent_heat_sunlit, &s.latent_heat_shaded})
        *v = {0.25f, 0.5f, 0.75f};
    s.absorbed_longwave = {1.0f, 2.0f, 4.0f};
    s.formulation_codes = {1, 255, 255};
    s.environment_fingerprint = 0xFFFFFFFFFFFFFFF0ull;
    s.iterations = 7;
    s.converged = 1;
    s.max_temperature_change = 0.5f;
    s.max_energy_residual = 0.25f;
    s.max_physiology_change = 0.125f;
    if (!mesh_only) {
        tarn::turbid::TurbidStateToken token;
        token.state_id = 11;
        token.domain_id = 5;
        token.stage = static_cast<tarn::turbid::TurbidWorkflowStage>(token_stage);
        token.state_revision = 2;
        s.turbid_tokens.emplace_back(5, token);
    }
    return f;
}

}  // namespace

PYBIND11_MODULE(_process_frame_test_module, m) {
    m.def("_converted_float_array", [](const py::dict& request, const char* key) {
        return py::array(converted_array<float>(request, key));
    });
    m.def("_strict_uint8_array", [](const py::object& value, uint64_t count) {
        return strict_array<uint8_t>(value, count, "value must be a contiguous one-dimensional uint8 array");
    });
    // The element count of a request that parses and validates.
    m.def("_parse_joint_thermo_physiology_request",
          [](const py::dict& request) { return parse_joint_thermo_physiology_request(request).element_count; });
    // The packed fixture state; profile -1 packs without a field-program contract.
    m.def("_pack_joint_fixture_result", [](bool mesh_only, int profile, uint8_t token_stage) {
        const JointFixture& f = joint_fixture(mesh_only, token_stage);
        std::optional<tarn::backend::FieldProgramSelection> contract;
        if (profile >= 0) {
            contract.emplace();
            contract->artifact.coverage.profile = static_cast<tarn::backend::FieldProgramProfile>(profile);
            contract->artifact.key = "embree:joint:mesh:state";
        }
        return pack_joint_thermo_physiology_result(f.request, f.state, contract, "embree",
                                                   "embree.cpp.joint_thermo_physiology");
    });
    // The fixture state's temperatures after the last packing.
    m.def("_joint_fixture_temperature", [] {
        py::list out;
        for (float t : g_joint_fixture.state.temperature) out.append(t);
        return out;
    });
}
