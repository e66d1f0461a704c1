/*
 * Settles at construction how a BRF direction is answered: by one ray query without media, or by a
 * turbid way out built in place with them.
 */
#include "embree/integrators/photons/forward_brf_view.h"

#include "embree/scene_rays.h"

namespace tarn::embree {

BrfView::BrfView(const ForwardRun& run, const PhotonMediaView* media, const float3& origin, const float3& d,
                 float lead_in) {
    if (media == nullptr)
        blocked_ = run.rays.shadow_transmittance(d, origin);
    else
        media_.emplace(run.query, run.tables, *media, origin, d, lead_in);
}

}  // namespace tarn::embree
