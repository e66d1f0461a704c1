/*
 * Converts a turbid state token to and from its Python dictionary. Reading first compares the
 * dictionary's backend with that of this module, then reads the fields, with validation as a
 * separate last step that a caller may leave to its own validator. Packing writes the same keys
 * that reading expects, and the full form adds an execution record whose "backend" entry is what
 * the comparison looks at when the token comes back.
 */
#include "shared_bindings/turbid/turbid_state_token_dict.h"

#include <cstdint>
#include <string>

#include "common/turbid/turbid_state_storage.h"
#include "shared_bindings/module/module_backend.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;
using turbid::TurbidStateToken;

// Exact integers only: a NumPy float32 7.9 read through int() would name state 7.
uint64_t read_u64(const py::dict& d, const char* key) { return request_integer<uint64_t>(d, key); }

// A token another backend's module handed out names a state of another
// scene, though its thirteen fields may match one held here.
void refuse_foreign_backend(const py::dict& d) {
    // The comparison needs both names: a module without a backend name, or a dictionary without
    // the key, passes. With own = "cpu", a token marked "vulkan" is refused and an unmarked one
    // goes on to be read.
    const char* own = module_backend();
    PyObject* named = PyDict_GetItemString(d.ptr(), "backend");  // borrowed; no error set when absent
    if (own == nullptr || named == nullptr) return;
    // The type test comes first so that the cast sees only real strings. A "backend" that is not a
    // string counts as foreign instead of being turned into text and compared.
    if (!PyUnicode_Check(named) || py::str(named).cast<std::string>() != own) {
        backend::fail_stale_turbid_state_token();
    }
}

}  // namespace

// The backend check precedes all field reads, so a foreign token is reported as stale even when
// its fields are also malformed. Nothing here relates the fields to one another or to a state that
// is held.
TurbidStateToken read_turbid_state_token(const py::dict& d) {
    refuse_foreign_backend(d);
    TurbidStateToken t;
    t.state_id = read_u64(d, "state_id");
    t.domain_id = read_u64(d, "domain_id");
    // The stage travels as a name, not a number: it must be a string, which is then mapped to the
    // enum.
    t.stage = turbid::turbid_workflow_stage_from_name(request_value_as<std::string>(d["stage"], "stage"));
    t.workflow_revision = read_u64(d, "workflow_revision");
    t.domain_revision = read_u64(d, "domain_revision");
    t.geometry_revision = read_u64(d, "geometry_revision");
    t.transport_revision = read_u64(d, "transport_revision");
    t.property_revision = read_u64(d, "property_revision");
    t.illumination_revision = read_u64(d, "illumination_revision");
    t.microclimate_revision = read_u64(d, "microclimate_revision");
    t.sampling_revision = read_u64(d, "sampling_revision");
    t.state_revision = read_u64(d, "state_revision");
    // Truncating 7.9 to 7 would name another scientific formulation.
    if (d.contains("scientific_fingerprint")) t.scientific_fingerprint = read_u64(d, "scientific_fingerprint");
    return t;
}

TurbidStateToken parse_turbid_state_token(const py::dict& d) {
    TurbidStateToken t = read_turbid_state_token(d);
    t.validate();
    return t;
}

// Changes the given dictionary in place and replaces entries that already have these names.
void add_turbid_state_execution(py::dict& result, const char* backend, const char* workflow, const char* executor) {
    result["backend"] = py::str(backend);
    result["workflow"] = py::str(workflow);
    result["executor"] = py::str(executor);
    result["native"] = py::bool_(true);
}

// The fingerprint is written even when it is 0, which reads back the same as a missing key.
// Without an execution record the result names no backend, so the backend check lets it through in
// any module.
py::dict pack_turbid_state_token_fields(const TurbidStateToken& t) {
    py::dict d;
    d["state_id"] = py::int_(t.state_id);
    d["domain_id"] = py::int_(t.domain_id);
    d["stage"] = py::str(turbid::turbid_workflow_stage_name(t.stage));
    d["workflow_revision"] = py::int_(t.workflow_revision);
    d["domain_revision"] = py::int_(t.domain_revision);
    d["geometry_revision"] = py::int_(t.geometry_revision);
    d["transport_revision"] = py::int_(t.transport_revision);
    d["property_revision"] = py::int_(t.property_revision);
    d["illumination_revision"] = py::int_(t.illumination_revision);
    d["microclimate_revision"] = py::int_(t.microclimate_revision);
    d["sampling_revision"] = py::int_(t.sampling_revision);
    d["state_revision"] = py::int_(t.state_revision);
    d["scientific_fingerprint"] = py::int_(t.scientific_fingerprint);
    return d;
}

py::dict pack_turbid_state_token(const TurbidStateToken& t, const char* backend, const char* executor) {
    py::dict d = pack_turbid_state_token_fields(t);
    // Added after the token fields, so the execution keys come last in the dictionary's order.
    add_turbid_state_execution(d, backend, "turbid_state_residency", executor);
    return d;
}

}  // namespace tarn::bindings
