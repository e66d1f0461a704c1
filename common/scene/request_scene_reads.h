#pragma once
// What a run lit by its request reads of the scene where the request gives
// none of its own, checked by the scene's rules before any work: the scene's
// sky (HostScene::check_scene_light) where the request gives no sky, and the
// scene's temperatures (HostScene::check_emitting_temperatures) where the
// run emits from them. One function per request, which every module's run
// calls.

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
// temperatures (its light is the request's alone).
void check_scene_reads(const HostScene& scene, const requests::EnergyBalanceRequest& request);
// The multiband energy balance: the scene's sky where the request gives
// neither a directional table nor a sky radiance.
void check_scene_reads(const HostScene& scene, const requests::EnergyBalanceMultibandRequest& request);
// The leaf transport: the scene's sky likewise, and in thermal mode the
// scene's published temperatures where the request gives none.
void check_scene_reads(const HostScene& scene, const requests::LeafRRTRequest& request);

}  // namespace tarn
