#pragma once
// Valid requests of the three turbid processes over make_resident's domains:
// owner j on transport medium j and instance j.

#include <cstddef>
#include <vector>

#include "../../process/turbid_request_fixtures.h"
#include "common/process/turbid_energy_balance_request.h"
#include "common/process/turbid_radiation_request.h"
#include "common/process/turbid_static_physiology_request.h"

namespace tarn::test {

// One band per wavelength; every owner reflects 0.3 (front), 0.2 (back),
// transmits 0.1 and drives photosynthesis with 0.8 of what it absorbs.
inline void fill_radiation_request(backend::OwnedTurbidRadiationRequest& r,
                                   const backend::TurbidDomainStorage::Resident& resident,
                                   const std::vector<float>& wavelengths = {450.0f, 550.0f}) {
    r.view.workflow_revision = 3;
    r.view.rays_per_sample = 8;
    r.view.max_depth = 4;
    r.view.seed = 99;
    r.view.sun_direction = {0.0f, 0.6f, 0.8f};
    r.wavelengths = wavelengths;
    r.band_widths.assign(wavelengths.size(), 10.0f);
    r.direct_irradiance.assign(wavelengths.size(), 1.5f);
    r.sky_radiance.assign(wavelengths.size(), 0.25f);
    const auto& components = resident.components;
    for (std::size_t j = 0; j < components.size(); ++j) {
        const auto& c = components[j];
        r.owners.push_back({c.instance_id, c.model_id, c.medium_id, static_cast<int32_t>(j), static_cast<int32_t>(j)});
        for (std::size_t b = 0; b < wavelengths.size(); ++b) {
            r.reflectance.push_back(0.3f);
            r.back_reflectance.push_back(0.2f);
            r.transmittance.push_back(0.1f);
            r.absorption_driver_fraction.push_back(0.8f);
        }
    }
    r.set_view();
}

// Active Scope leaves, one set of parameters and environment for every owner.
inline void fill_static_physiology_request(backend::OwnedTurbidStaticPhysiologyRequest& r,
                                           const backend::TurbidDomainStorage::Resident& resident,
                                           const turbid::TurbidStateToken& radiation) {
    backend::TurbidStaticPhysiologyRequestView& v = r.view;
    v.workflow_revision = 3;
    v.radiation_token = radiation;
    v.max_iterations = 100;
    v.tolerance = 1e-3f;
    for (std::size_t j = 0; j < resident.components.size(); ++j) {
        r.owners.push_back({60.0f, 0.0f, 1.0f, 9.0f, 0.01f, 0.5f, 1, 1, 300.0f, 295.0f, 0});
        r.co2.push_back(400.0f);
        r.relative_humidity.push_back(0.5f);
        r.pressure.push_back(101325.0f);
        r.oxygen.push_back(209.0f);
        r.vapor_pressure.push_back(1500.0f);
    }
    r.set_view();
    v.environment_fingerprint = backend::turbid_static_physiology_fingerprint(v);
}

// Active owners of emissivity 0.95 with sensible and latent terms, air at
// 300 K; call set_view() after editing owner_parameters.
inline void fill_energy_balance_request(backend::OwnedTurbidEnergyBalanceRequest& r,
                                        const backend::TurbidDomainStorage::Resident& resident,
                                        const turbid::TurbidStateToken& source) {
    r.workflow_revision = 4;
    r.source_token = source;
    r.air_temperature = 300.0f;
    r.vapor_pressure = 1500.0f;
    r.wind = 2.0f;
    r.sky_lw_radiance = 100.0f;
    r.rays_per_sample = 8;
    r.max_depth = 4;
    r.max_iterations = 50;
    r.convergence_tolerance = 0.01f;
    r.damping = 0.5f;
    r.newton_max_iterations = 30;
    r.newton_tolerance = 1e-4f;
    for (std::size_t j = 0; j < resident.components.size(); ++j) {
        const auto m = static_cast<int32_t>(j);
        r.owner_parameters.push_back({m, m, 1, 0.95f, 2.0f, 0.05f, 1.0f, 20.0f, 0.05f, 0.0f, 0.0f});
    }
    r.set_view();
}

}  // namespace tarn::test
