/*
 * Decides which of the scene's own sky and temperatures a request's run depends on, and has the
 * scene check just those. A request that brings its own sky or temperatures is therefore not
 * refused over scene values it would not read. The sky test is shared by the spectral-table
 * selection and the light checks, so the two agree on when the scene's sky counts.
 */
#include "common/scene/request_scene_reads.h"

#include <algorithm>
#include <vector>

namespace tarn {
namespace {

// The sky falls back on the scene's (RequestedSky) without a table and a radiance of the request's.
template <class Request>
bool reads_scene_sky(const Request& r) {
    // Either one is enough to replace the scene's sky.
    return !r.sky_directional_table.given() && !r.sky_diffuse_radiance.given();
}

template <class Request>
HostScene::SpectralReads reads_of(const Request& r) {
    return reads_scene_sky(r) ? HostScene::SpectralReads::materials_media_and_sky
                              : HostScene::SpectralReads::materials_and_media;
}

}  // namespace

HostScene::SpectralReads spectral_reads_of(const requests::EnergyBalanceMultibandRequest& request) {
    return reads_of(request);
}

HostScene::SpectralReads spectral_reads_of(const requests::LeafRRTRequest& request) { return reads_of(request); }

void check_scene_reads(const HostScene& scene, const requests::EnergyBalanceRequest& request) {
    // This request carries no temperatures of its own, hence false.
    check_energy_balance_reads(scene, request.band_type, false);
}

void check_energy_balance_reads(const HostScene& scene, int32_t band_type, bool own_temperatures) {
    if (band_type == requests::kEnergyBalanceLongwave && !own_temperatures)
        scene.check_emitting_temperatures(HostScene::EmissionReads::longwave_balance);
}

void check_scene_reads(const HostScene& scene, const requests::EnergyBalanceMultibandRequest& request) {
    if (reads_scene_sky(request)) scene.check_scene_light(HostScene::LightReads::sky, request.n_bands);
}

void check_scene_reads(const HostScene& scene, const requests::LeafRRTRequest& request) {
    if (reads_scene_sky(request)) scene.check_scene_light(HostScene::LightReads::sky, request.n_bands);
    // A surface emits at the request's temperatures where it gives them with their emissivities.
    const bool requested = request.primitive_temperatures != nullptr && request.primitive_emissivities != nullptr &&
                           request.n_primitive_values >= 0;
    check_leaf_longwave_reads(scene, {request.thermal_mode, requested, request.instance_lw_radiance.or_null(),
                                      static_cast<std::size_t>(request.instance_lw_radiance.size)});
}

void check_leaf_longwave_reads(const HostScene& scene, const LeafLongwaveSources& sources) {
    // One flag per instance, starting at 1 for emission by temperature; a negative instance count
    // gives an empty list.
    if (!sources.thermal_mode || sources.own_temperatures) return;
    // As leaf_rrt_thermal_surface reads them: an instance's own radiance first.
    std::vector<char> by_temperature(static_cast<std::size_t>(std::max(scene.num_instances(), 0)), 1);
    // With three instances and radiances {2.5, 0}, the flags become {0, 1, 1}: zero radiance and
    // instances past the array keep their temperature check.
    for (std::size_t i = 0; i < by_temperature.size() && i < sources.instance_count; ++i)
        if (sources.instance_lw_radiance != nullptr && sources.instance_lw_radiance[i] > 0.0f) by_temperature[i] = 0;
    scene.check_published_temperatures(by_temperature);
}

}  // namespace tarn
