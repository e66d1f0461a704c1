/*
 * Builds the Python result of a joint run from the request and the final state. Execution details
 * and provenance go in first, then the state tokens, each as its own dictionary, then the
 * per-element vectors and the loop's diagnostics. Tables of names and member pointers drive the
 * vector copies. The request is needed only at the end, where its element records decide which
 * elements enter each of the two longwave means.
 */
#include "shared_bindings/process/joint_thermo_physiology_result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/physiology/joint_element_descriptor.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/field_program_provenance.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;

// Goes into the top-level result and into each token, so both carry the same workflow name.
constexpr const char* kWorkflow = "joint_thermo_physiology";
// Written beside the environment fingerprint, so that a reader of the result can tell which schema
// the fingerprint belongs to.
constexpr int kFingerprintSchemaVersion = 2;

// The packer writes the formulation and the fingerprint entries between this group and
// kFluxVectors. Python dictionaries keep insertion order, so moving a row from one table to the
// other changes the order of the result's keys.
constexpr backend::JointStateArray kStateVectors[] = {
    {"temperature", &JointThermoPhysiologyState::temperature},
    {"sunlit_fraction", &JointThermoPhysiologyState::sunlit_fraction},
    {"temperature_sunlit", &JointThermoPhysiologyState::temperature_sunlit},
    {"temperature_shaded", &JointThermoPhysiologyState::temperature_shaded},
    {"an", &JointThermoPhysiologyState::an},
    {"an_sunlit", &JointThermoPhysiologyState::an_sunlit},
    {"an_shaded", &JointThermoPhysiologyState::an_shaded},
    {"gs", &JointThermoPhysiologyState::gs},
    {"gs_sunlit", &JointThermoPhysiologyState::gs_sunlit},
    {"gs_shaded", &JointThermoPhysiologyState::gs_shaded},
    {"phi_f", &JointThermoPhysiologyState::phi_f},
    {"phi_f_sunlit", &JointThermoPhysiologyState::phi_f_sunlit},
    {"phi_f_shaded", &JointThermoPhysiologyState::phi_f_shaded},
};

// A row here is enough to export another flux vector, provided its name is not used elsewhere in
// the result; a repeated key would replace the earlier value.
constexpr backend::JointStateArray kFluxVectors[] = {
    {"absorbed_shortwave", &JointThermoPhysiologyState::absorbed_shortwave},
    {"absorbed_longwave", &JointThermoPhysiologyState::absorbed_longwave},
    {"emitted_longwave", &JointThermoPhysiologyState::emitted_longwave},
    {"net_radiation", &JointThermoPhysiologyState::net_radiation},
    {"net_radiation_sunlit", &JointThermoPhysiologyState::net_radiation_sunlit},
    {"net_radiation_shaded", &JointThermoPhysiologyState::net_radiation_shaded},
    {"sensible_heat", &JointThermoPhysiologyState::sensible_heat},
    {"sensible_heat_sunlit", &JointThermoPhysiologyState::sensible_heat_sunlit},
    {"sensible_heat_shaded", &JointThermoPhysiologyState::sensible_heat_shaded},
    {"latent_heat", &JointThermoPhysiologyState::latent_heat},
    {"latent_heat_sunlit", &JointThermoPhysiologyState::latent_heat_sunlit},
    {"latent_heat_shaded", &JointThermoPhysiologyState::latent_heat_shaded},
};

// Writes into the caller's dictionary. The range is half open, with end one past the last row.
void put_vectors(py::dict& result, const JointThermoPhysiologyState& state, const backend::JointStateArray* begin,
                 const backend::JointStateArray* end) {
    for (const backend::JointStateArray* v = begin; v != end; ++v) result[v->name] = to_numpy(state.*(v->member));
}

// {"absorbed_longwave_mean": mean} over the elements of one representation.
py::dict absorbed_longwave_mean(const OwnedJointThermoPhysiologyRequest& request,
                                const JointThermoPhysiologyState& state, uint8_t representation) {
    // Summed in double, so that rounding does not build up over many float values. Each matching
    // element counts once, whatever its area: values 300 and 310 give 305.
    double sum = 0.0;
    std::size_t count = 0;
    // The request's elements and the state's vector are matched by index, so absorbed_longwave
    // needs at least element_count entries.
    for (std::size_t i = 0; i < request.element_count; ++i) {
        if (request.elements[i].representation_code != representation) continue;
        sum += static_cast<double>(state.absorbed_longwave[i]);
        ++count;
    }
    py::dict d;
    // A representation without elements would divide zero by zero; it reports 0.0 instead of NaN.
    d["absorbed_longwave_mean"] = count == 0 ? 0.0 : sum / static_cast<double>(count);
    return d;
}

}  // namespace

py::dict pack_joint_thermo_physiology_result(const OwnedJointThermoPhysiologyRequest& request,
                                             const JointThermoPhysiologyState& state,
                                             const std::optional<backend::FieldProgramSelection>& contract,
                                             const char* backend_name, const char* executor) {
    // The caller's backend name and executor are passed on unchanged to the top level and to the
    // tokens. An exception from any step leaves no partial result, as the dictionary is local
    // until it is returned.
    py::dict result;
    add_turbid_state_execution(result, backend_name, kWorkflow, executor);
    pack_field_program_provenance(result, contract);

    py::dict tokens;
    for (const auto& [domain, token] : state.turbid_tokens) {
        py::dict t = pack_turbid_state_token_fields(token);
        add_turbid_state_execution(t, backend_name, kWorkflow, executor);
        // Keys are Python integers, so domain 3 is found under 3 and not under "3".
        tokens[py::int_(domain)] = t;
    }
    result["turbid_state_tokens"] = tokens;

    put_vectors(result, state, std::begin(kStateVectors), std::end(kStateVectors));
    result["formulation"] = to_numpy(state.formulation_codes);
    result["environment_fingerprint"] = py::int_(state.environment_fingerprint);
    result["fingerprint_schema_version"] = kFingerprintSchemaVersion;
    put_vectors(result, state, std::begin(kFluxVectors), std::end(kFluxVectors));
    result["iterations"] = py::int_(state.iterations);
    // The state holds a numeric flag; the comparison turns any nonzero value into Python's True.
    result["converged"] = py::bool_(state.converged != 0);
    result["max_temperature_change"] = py::float_(state.max_temperature_change);
    result["max_energy_residual"] = py::float_(state.max_energy_residual);
    result["max_physiology_change"] = py::float_(state.max_physiology_change);
    result["mesh"] = absorbed_longwave_mean(request, state, physiology::kJointMeshPrimitive);
    result["turbid"] = absorbed_longwave_mean(request, state, physiology::kJointTurbidOwner);
    return result;
}

}  // namespace tarn::bindings
