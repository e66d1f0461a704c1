#pragma once
// Scenes of turbid slabs for the transport tests: material 0 is an opaque
// surface, material k + 1 bounds medium k.

#include <vector>

#include "embree/embree_scene_manager.h"
#include "scene_test_fixtures.h"

namespace tarn::test {

struct SlabMedium {
    float leaf_area_density = 2.0f;
    int32_t leaf_angle_type = 0;  // spherical: G = 1/2 in every direction
    float leaf_length = 0.0f;
};

// One medium per entry of `media`, each bounded by boxes added with add_slab.
inline void add_slab_media(embree::EmbreeSceneManager& s, const std::vector<SlabMedium>& media) {
    std::vector<float> lad, length;
    std::vector<int32_t> type, orientation, map{-1};
    s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
    for (std::size_t k = 0; k < media.size(); ++k) {
        s.add_material(MaterialType::Lambertian, -1, EnergyPolicy::Reject, kNoSurfaceModelId);
        lad.push_back(media[k].leaf_area_density);
        type.push_back(media[k].leaf_angle_type);
        orientation.push_back(1);
        length.push_back(media[k].leaf_length);
        map.push_back(static_cast<int32_t>(k));
    }
    s.set_optical_turbid_media(lad, type, orientation, length, map);
}

// A box [lo, hi] bounding medium `medium` (or opaque for -1); returns its instance id.
inline int32_t add_slab(embree::EmbreeSceneManager& s, float3 lo, float3 hi, int32_t medium) {
    return s.add_instance(add_box_mesh(s, lo, hi, medium + 1), 0, 0, 0, 1);
}

}  // namespace tarn::test
