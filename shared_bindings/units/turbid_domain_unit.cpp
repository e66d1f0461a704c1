/*
 * Runs the turbid identifier exhaustion probe and copies its four fields into a Python dict under
 * the same names, without interpreting them.
 */
#include "shared_bindings/units/turbid_domain_unit.h"

namespace tarn::bindings {

pybind11::dict turbid_domain_id_exhaustion() {
    const turbid::TurbidIdentifierExhaustionProbe probe = turbid::probe_turbid_identifier_exhaustion();
    pybind11::dict d;
    d["last_id"] = probe.last_id;
    d["first_exhausted"] = probe.first_exhausted;
    d["second_exhausted"] = probe.second_exhausted;
    d["reused"] = probe.reused;
    return d;
}

}  // namespace tarn::bindings
