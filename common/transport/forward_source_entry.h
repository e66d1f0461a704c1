#pragma once
// Where forward photons enter a scene, and from which sources: the one rule
// the photon source samples by and every budget of the light the photons
// bring in counts by (the CPU and device sources, the Vulkan host budget and
// the values the Vulkan pass hands its shader).

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/tile_rule.h"

namespace tarn::transport {

// What a photon's start reads from the scene.
struct ForwardSourceView {
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit vector toward the emitter
    int32_t sun_offset = 0;                  // the emitter's spectral offset
    int32_t sky_uniform_offset = -1;
    int32_t sky_directional_offset = -1;
    int32_t sky_hosek_wilkie_offset = -1;
    float3 sky_sun_direction{0.0f, 0.0f, 1.0f};
    const float* table = nullptr;  // the scene's spectral table
    std::size_t table_size = 0;
    int32_t repetitions = 0;
    float tile_x = 0.0f, tile_y = 0.0f;  // the repeated tile's sizes
    float measurement_height = 0.0f;
    float min_x = 0.0f, min_y = 0.0f, min_z = 0.0f, max_x = 0.0f, max_y = 0.0f, max_z = 0.0f;  // scene bounds

    // Photons start over the periodic tile of a tiled scene; every other
    // scene is bounded and photons enter through the faces of its bounding box.
    TARN_HOST_DEVICE bool periodic() const noexcept { return scene_is_tiled(repetitions, tile_x, tile_y); }
    TARN_HOST_DEVICE bool sky_configured() const noexcept {
        return sky_uniform_offset >= 0 || sky_directional_offset >= 0 || sky_hosek_wilkie_offset >= 0;
    }
    // A sun within 0.01 of the horizon or below it starts no photon.
    TARN_HOST_DEVICE bool sun_shines() const noexcept { return sun_direction.z >= 0.01f; }
};

// The chance that a photon is chosen to start from the sun, and from the
// sky: without a configured sky every photon is a sun photon, whatever
// prob_sun; with one, prob_sun clamped to [0, 1] and the rest. A NaN prob_sun
// leaves both NaN, and no photon starts.
struct ForwardSourceChances {
    double sun = 1.0;
    double sky = 0.0;
};
TARN_HOST_DEVICE inline ForwardSourceChances forward_source_chances(const ForwardSourceView& scene,
                                                                    float prob_sun) noexcept {
    ForwardSourceChances c;
    if (!scene.sky_configured()) return c;
    const double raw = static_cast<double>(prob_sun);
    const double low = raw < 0.0 ? 0.0 : raw;  // a NaN stays NaN
    c.sun = 1.0 < low ? 1.0 : low;
    c.sky = 1.0 - c.sun;
    return c;
}

// The faces of a bounded scene's box that one source's photons enter by,
// with the areas the source picks them by: the sun's are the top and the two
// sides turned toward it, projected across its beam; the sky's the top and
// one side of each pair, each side of a pair picked by that area, so that
// their total counts the sides twice. Real is float where photons are
// sampled and double where their light is summed.
template <class Real>
struct BoxEntryFaces {
    Real top = 0, x = 0, y = 0;
    Real total = 0;      // of all the faces the source picks from
    Real footprint = 0;  // the box's x by y footprint

    // What a photon's weight carries beyond the source's radiometric value:
    // the faces' total over the footprint, over which the photons share their
    // power (0 for a box without a footprint).
    TARN_HOST_DEVICE Real factor() const noexcept { return footprint > Real(0) ? total / footprint : Real(0); }
};

namespace forward_entry_detail {

template <class Real>
TARN_HOST_DEVICE inline Real magnitude(Real v) noexcept {
    return v < Real(0) ? -v : v;
}

// The box's extents, each the difference of its bounds in Real.
template <class Real>
TARN_HOST_DEVICE inline void box_extent(const ForwardSourceView& s, Real& ex, Real& ey, Real& ez) noexcept {
    ex = static_cast<Real>(s.max_x) - static_cast<Real>(s.min_x);
    ey = static_cast<Real>(s.max_y) - static_cast<Real>(s.min_y);
    ez = static_cast<Real>(s.max_z) - static_cast<Real>(s.min_z);
}

}  // namespace forward_entry_detail

template <class Real>
TARN_HOST_DEVICE inline BoxEntryFaces<Real> sun_entry_faces(const ForwardSourceView& scene) noexcept {
    using forward_entry_detail::magnitude;
    const float3 d = scene.sun_direction;
    Real ex, ey, ez;
    forward_entry_detail::box_extent(scene, ex, ey, ez);
    BoxEntryFaces<Real> f;
    f.top = magnitude(static_cast<Real>(d.z)) * ex * ey;
    f.x = magnitude(static_cast<Real>(d.x)) * ey * ez;
    f.y = magnitude(static_cast<Real>(d.y)) * ex * ez;
    f.total = f.top + f.x + f.y;
    f.footprint = ex * ey;
    return f;
}

template <class Real>
TARN_HOST_DEVICE inline BoxEntryFaces<Real> sky_entry_faces(const ForwardSourceView& scene) noexcept {
    Real ex, ey, ez;
    forward_entry_detail::box_extent(scene, ex, ey, ez);
    BoxEntryFaces<Real> f;
    f.top = ex * ey;
    f.x = ey * ez;
    f.y = ex * ez;
    f.total = f.top + Real(2) * f.x + Real(2) * f.y;
    f.footprint = f.top;
    return f;
}

// The area a run's photons share their power over: the start rectangle
// (extent_x by extent_y) in a periodic scene, the bounding box's x by y
// footprint in a bounded one, whatever extent the grid or sensor has.
TARN_HOST_DEVICE inline double forward_source_area(const ForwardSourceView& scene, float extent_x,
                                                   float extent_y) noexcept {
    if (scene.periodic()) return static_cast<double>(extent_x) * static_cast<double>(extent_y);
    return static_cast<double>(scene.max_x - scene.min_x) * static_cast<double>(scene.max_y - scene.min_y);
}

// The `area_per_photon` of a run: that area over the photon count, 0 for a
// non-positive count.
TARN_HOST_DEVICE inline double forward_source_area_per_photon(const ForwardSourceView& scene, float extent_x,
                                                              float extent_y, int64_t num_photons) noexcept {
    if (num_photons <= 0) return 0.0;
    return forward_source_area(scene, extent_x, extent_y) / static_cast<double>(num_photons);
}

// The light a run's photons bring in, per unit of source: the sun's
// irradiance E times `sun`, and a uniform sky's radiance L times pi times
// `sky`. A periodic scene takes the start rectangle (extent_x by extent_y);
// a bounded one the faces of its bounding box as the source samples them:
// the sun's projected area, and for the sky the top and half of each side
// face (the other half of a side's directions would come from below the
// horizon). A source that starts no photon brings nothing: the sun when it
// does not shine or prob_sun gives it no chance, the sky when none is
// configured or prob_sun is 1; nor does either into a box without a
// footprint.
struct ForwardEntryAreas {
    double sun = 0.0;
    double sky = 0.0;
};
TARN_HOST_DEVICE inline ForwardEntryAreas forward_entry_areas(const ForwardSourceView& scene, float extent_x,
                                                              float extent_y, float prob_sun) noexcept {
    const ForwardSourceChances chances = forward_source_chances(scene, prob_sun);
    const bool sun = scene.sun_shines() && chances.sun > 0.0;
    const bool sky = chances.sky > 0.0;
    ForwardEntryAreas a;
    if (scene.periodic()) {
        const double rectangle = static_cast<double>(extent_x) * static_cast<double>(extent_y);
        if (sun) a.sun = rectangle * fabs(static_cast<double>(scene.sun_direction.z));
        if (sky) a.sky = rectangle;
        return a;
    }
    if (!(forward_source_area(scene, extent_x, extent_y) > 0.0)) return a;
    if (sun) a.sun = sun_entry_faces<double>(scene).total;
    if (sky) {
        const BoxEntryFaces<double> f = sky_entry_faces<double>(scene);
        a.sky = f.top + f.x + f.y;
    }
    return a;
}

}  // namespace tarn::transport
