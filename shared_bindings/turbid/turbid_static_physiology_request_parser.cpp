/*
 * Fills an owned static physiology request from the host's dictionary. The scalars go straight
 * into the request's view, while the per-owner values are split between one vector of parameter
 * records and five separate environment vectors. Once these are complete, the view is set and the
 * request is validated against the description of the resident domain.
 */
#include "shared_bindings/turbid/turbid_static_physiology_request_parser.h"

#include "shared_bindings/turbid/turbid_process_request_reading.h"

namespace tarn::bindings {

using namespace turbid_request;

// Entries are appended and nothing is cleared, so `r` must arrive with empty vectors. After an
// exception its vectors may differ in length: if the third owner lacks "oxygen", co2 already has
// three entries and oxygen two. Discard the request in that case.
void parse_turbid_static_physiology_request(const py::dict& d, const backend::TurbidDomainStorage::Resident& resident,
                                            backend::OwnedTurbidStaticPhysiologyRequest& r) {
    backend::TurbidStaticPhysiologyRequestView& v = r.view;
    v.contract_revision = read_u32(d, "contract_revision");
    v.workflow_revision = read_u64(d, "workflow_revision");
    v.radiation_token = read_state_token(d, "radiation_token");
    v.max_iterations = read_u32(d, "max_iterations");
    v.tolerance = read_f32(d, "tolerance");
    v.environment_fingerprint = read_u64(d, "environment_fingerprint");

    const py::sequence owners = read_sequence(d, "owners");
    const std::size_t n = owners.size();
    r.owners.reserve(n);
    // These five vectors run parallel to r.owners, so index i is the same owner in all six. An
    // environment value added later needs its reserve here and its push_back in the loop.
    for (std::vector<float>* e : {&r.co2, &r.relative_humidity, &r.pressure, &r.oxygen, &r.vapor_pressure}) {
        e->reserve(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const py::dict o = as_dict(owners[i]);
        backend::TurbidStaticPhysiologyOwnerParameters p;
        p.vcmax25 = read_f32(o, "vcmax25");
        p.jmax25 = read_f32(o, "jmax25");
        p.rd25 = read_f32(o, "rd25");
        p.ball_berry_slope = read_f32(o, "ball_berry_slope");
        p.ball_berry_intercept = read_f32(o, "ball_berry_intercept");
        p.quantum_yield = read_f32(o, "quantum_yield");
        p.active = read_flag(o, "active");
        p.fluorescent = read_flag(o, "fluorescent");
        p.temperature_sunlit = read_f32(o, "temperature_sunlit");
        p.temperature_shaded = read_f32(o, "temperature_shaded");
        p.formulation = read_formulation(o, "formulation");
        r.owners.push_back(p);
        r.co2.push_back(read_f32(o, "co2"));
        r.relative_humidity.push_back(read_f32(o, "relative_humidity"));
        r.pressure.push_back(read_f32(o, "pressure"));
        r.oxygen.push_back(read_f32(o, "oxygen"));
        r.vapor_pressure.push_back(read_f32(o, "vapor_pressure"));
    }
    // Must follow the last push_back, so that the view is set from the finished vectors, and
    // precede validation, which runs on the completed request.
    r.set_view();
    r.validate(resident.request.description);
}

}  // namespace tarn::bindings
