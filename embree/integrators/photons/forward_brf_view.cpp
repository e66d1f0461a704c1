#include "embree/integrators/photons/forward_brf_view.h"

#include "common/transport/turbid_sun_path.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

BrfView::BrfView(const ForwardRun& run, const PhotonMediaView* media, const float3& origin, const float3& d)
    : run_(&run), media_(media), origin_(origin), d_(d) {
    if (media == nullptr) {
        blocked_ = run.scene->shadow_transmittance(d, origin);
        return;
    }
    if (run.has_homogeneous) return;  // spectral: one path per band
    const transport::TurbidVisibility v = transport::turbid_visibility(run.query, run.tables, d, origin, -1, *media->active,
                                                                       media->first_flight, media->toward_source);
    fault_ = v.fault;
    blocked_ = v.blocked;
    shared_ = media->first_flight != nullptr ? v.hotspot : v.plain;
}

float BrfView::transmittance(int32_t band) const {
    if (media_ == nullptr || !run_->has_homogeneous) return blocked_ ? 0.0f : shared_;
    const transport::TurbidVisibility v =
        transport::turbid_visibility(run_->query, run_->tables, d_, origin_, band, *media_->active, nullptr, d_);
    if (v.fault != 0 && fault_ == 0) fault_ = v.fault;
    return v.plain;
}

}  // namespace tarn::embree
