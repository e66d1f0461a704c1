#include "common/scene/request_scene_reads.h"

namespace tarn {
namespace {

// The sky falls back on the scene's (RequestedSky) without a table and a radiance of the request's.
template <class Request>
bool reads_scene_sky(const Request& r) {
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
    if (request.band_type == requests::kEnergyBalanceLongwave)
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
    if (request.thermal_mode && !requested) scene.check_emitting_temperatures(HostScene::EmissionReads::published);
}

}  // namespace tarn
