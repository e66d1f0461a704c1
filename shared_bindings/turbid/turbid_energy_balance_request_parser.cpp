/*
 * Fills a caller-provided energy balance record from a request dictionary: first the scalar
 * settings, then one parameter record per entry of "owners". The record's view is set only after
 * the owner list is complete, and validation runs last.
 */
#include "shared_bindings/turbid/turbid_energy_balance_request_parser.h"

#include "shared_bindings/turbid/turbid_process_request_reading.h"

namespace tarn::bindings {

using namespace turbid_request;

void parse_turbid_energy_balance_request(const py::dict& d, const backend::TurbidDomainStorage::Resident& resident,
                                         backend::OwnedTurbidEnergyBalanceRequest& r) {
    r.contract_revision = read_u32(d, "contract_revision");
    r.workflow_revision = read_u64(d, "workflow_revision");
    r.source_token = read_state_token(d, "source_token");
    r.air_temperature = read_f32(d, "air_temperature");
    r.vapor_pressure = read_f32(d, "vapor_pressure");
    r.pressure = read_f32(d, "pressure");
    r.wind = read_f32(d, "wind");
    r.sky_lw_radiance = read_f32(d, "sky_lw_radiance");
    r.rays_per_sample = read_u32(d, "rays_per_sample");
    r.max_depth = read_u32(d, "max_depth");
    r.max_iterations = read_u32(d, "max_iterations");
    r.convergence_tolerance = read_f32(d, "convergence_tolerance");
    r.damping = read_f32(d, "damping");
    r.newton_max_iterations = read_i32(d, "newton_max_iterations");
    r.newton_tolerance = read_f32(d, "newton_tolerance");

    const py::sequence owners = read_sequence(d, "owners");
    // Read once, so the reservation and the loop bound agree.
    const std::size_t n = owners.size();
    r.owner_parameters.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const py::dict o = as_dict(owners[i]);
        // A fresh record for each owner, so no value carries over from the previous one. Records
        // are appended in the order of the Python sequence.
        backend::TurbidEnergyBalanceOwnerParameters p;
        p.transport_medium_id = read_i32(o, "transport_medium_id");
        p.transport_instance_id = read_i32(o, "transport_instance_id");
        p.active = read_flag(o, "active");
        p.emissivity = read_f32(o, "emissivity");
        p.sidedness = read_f32(o, "sidedness");
        p.leaf_width = read_f32(o, "leaf_width");
        p.stomata_sides = read_f32(o, "stomata_sides");
        p.sensible_derivative = read_f32(o, "sensible_derivative");
        p.latent_coefficient = read_f32(o, "latent_coefficient");
        p.ground_heat = read_f32(o, "ground_heat");
        p.ground_heat_fraction = read_f32(o, "ground_heat_fraction");
        r.owner_parameters.push_back(p);
    }
    // Must follow the last push_back, since growing the vector afterwards could move the
    // parameters the view refers to.
    r.set_view();
    // Needs the resident's description as well as the record, so the request is checked against
    // the domain it will run on.
    r.validate(resident.request.description);
}

}  // namespace tarn::bindings
