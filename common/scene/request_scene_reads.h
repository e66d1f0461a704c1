#pragma once
// What a run lit by its request reads of the scene where the request gives
// none of its own, checked by the scene's rules before any work: the scene's
// sky (HostScene::check_scene_light) where the request gives no sky, and the
// scene's temperatures (HostScene::check_emitting_temperatures and
// check_published_temperatures) where the run emits from them. One function
// per request, which every module's run calls.

#include <cstddef>
#include <cstdint>

#include "common/requests/energy_balance_multiband_request.h"
#include "common/requests/energy_balance_request.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/scene/host_scene.h"

namespace tarn {

// What the multiband energy balance and the leaf transport read of the
// spectral table (HostScene::check_spectral_reads): the materials and media,
// and the scene's selected sky where the request gives no sky of its own.
HostScene::SpectralReads spectral_reads_of(const requests::EnergyBalanceMultibandRequest& request);
HostScene::SpectralReads spectral_reads_of(const requests::LeafRRTRequest& request);

// The single-band energy balance: its longwave band emits from the scene's
// temperatures (its light is the request's alone), where the call brings
// none of its own (a process's).
void check_scene_reads(const HostScene& scene, const requests::EnergyBalanceRequest& request);
void check_energy_balance_reads(const HostScene& scene, int32_t band_type, bool own_temperatures);
// The multiband energy balance: the scene's sky where the request gives
// neither a directional table nor a sky radiance.
void check_scene_reads(const HostScene& scene, const requests::EnergyBalanceMultibandRequest& request);

// The longwave sources of a leaf transport as its call gives them.
struct LeafLongwaveSources {
    bool thermal_mode = false;
    // Per-primitive temperatures of the call's own (a process's), in place of
    // the published ones.
    bool own_temperatures = false;
    // Per-instance radiance, or null (values on the device are taken as
    // unknown): the surfaces of an instance whose radiance is above 0 emit
    // that and read no temperature.
    const float* instance_lw_radiance = nullptr;
    std::size_t instance_count = 0;
};
// The leaf transport: the scene's sky likewise, and in thermal mode the
// published temperatures its surfaces emit by.
void check_scene_reads(const HostScene& scene, const requests::LeafRRTRequest& request);
void check_leaf_longwave_reads(const HostScene& scene, const LeafLongwaveSources& sources);

}  // namespace tarn
