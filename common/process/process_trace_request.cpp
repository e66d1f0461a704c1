/*
 * Translates one trace call into a single-band request, filling only the fields of the chosen
 * band; those of the other band keep the request's defaults.
 */
#include "common/process/process_trace_request.h"

#include <cstdint>

namespace tarn::backend {

requests::EnergyBalanceRequest process_trace_request(const ProcessTraceCall& call) {
    requests::EnergyBalanceRequest request;
    request.n_samples = call.n_samples;
    if (call.shortwave) {
        const auto n = static_cast<int64_t>(call.sw_albedo.count);
        request.band_type = requests::kEnergyBalanceShortwave;
        // Takes the address of the field inside `call`, not its value.
        request.sun_irradiance = {&call.sun_irradiance, 1, 1, {1, 0, 0}};
        request.sky_diffuse_radiance = {&call.sky_diffuse_radiance, 1, 1, {1, 0, 0}};
        request.sun_direction = {call.sun_direction[0], call.sun_direction[1], call.sun_direction[2]};
        // The extent follows the albedo count, so 6 albedos give {data, 6, 1, {6, 0, 0}}.
        request.sw_albedos = {call.sw_albedo.data, n, 1, {n, 0, 0}};
    } else {
        request.band_type = requests::kEnergyBalanceLongwave;
        request.sky_lw_radiance = call.sky_lw_radiance;
    }
    return request;
}

}  // namespace tarn::backend
