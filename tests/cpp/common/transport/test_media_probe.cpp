#include "common/transport/media_probe.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/transport/transport_failure.h"

namespace {

using namespace tarn;
using transport::ActiveTurbidMedia;

// What a probe up the z axis meets: material 0 is opaque, material 1 bounds
// medium 0 (normals out of the medium, so a back face is a way out).
struct ScriptedHit {
    float z;
    int32_t material, instance;
    bool back_face;
};

struct ProbeScene {
    std::vector<ScriptedHit> hits;
    OpticalTurbidMediumData medium;
    std::vector<int32_t> material_media{-1, 0};
    transport::TurbidSceneTables tables;

    ProbeScene() {
        medium.orientation = 1;
        tables.media = &medium;
        tables.media_count = 1;
        tables.material_media = material_media.data();
        tables.material_media_count = 2;
    }
    // A box of instance `id` wholly ahead, from z to z + 0.5.
    void box_ahead(float z, int32_t id) {
        hits.push_back({z, 1, id, false});
        hits.push_back({z + 0.5f, 1, id, true});
    }
    backend::RayHit closest(const float3& p) const {
        backend::RayHit hit;
        for (const ScriptedHit& h : hits) {
            if (!(h.z > p.z) || hit.hit) continue;
            hit.hit = true;
            hit.t = h.z - p.z;
            hit.position = {p.x, p.y, h.z};
            hit.material_id = h.material;
            hit.instance_id = h.instance;
            hit.is_back_face = h.back_face;
        }
        return hit;
    }
    template <int kRemembered>
    uint32_t probe(ActiveTurbidMedia& out) const {
        out = {};
        return transport::probe_media_containing<kRemembered>(
            tables, {0, 0, 0}, {0, 0, 1}, [&](const float3& p, float) { return closest(p); }, out);
    }
};

// A probe remembering two instances answers as one remembering them all:
// the way out of a box first met going in (the third instance met, and a
// concave one met twice) is passed over, the way out of one around the start
// counts, and more distinct instances than the boundary query holds are
// refused.
TEST(MediaProbe, RememberingFewInstancesGivesTheFullListsAnswer) {
    struct Case {
        const char* name;
        int ahead;            // boxes wholly ahead before the rest
        bool around;          // a box of instance 900 around the start, left at z 200
        uint32_t code;
    };
    const Case cases[] = {
        {"few boxes ahead, one around", 1, true, 0},
        {"many boxes ahead, one around", 20, true, 0},
        {"many boxes ahead, none around", 20, false, 0},
        {"the boundary query's capacity", 126, true, 0},
        {"past it", 127, true, backend::kBoundaryQueryCapacityExceeded},
    };
    for (const Case& c : cases) {
        ProbeScene s;
        for (int k = 0; k < c.ahead; ++k) s.box_ahead(1.0f + static_cast<float>(k), k);
        // A concave box met going in, out, in again and out, with a surface between.
        s.hits.push_back({150.0f, 1, 500, false});
        s.hits.push_back({150.5f, 1, 500, true});
        s.hits.push_back({151.0f, 0, 501, false});
        s.hits.push_back({152.0f, 1, 500, false});
        s.hits.push_back({152.5f, 1, 500, true});
        if (c.around) s.hits.push_back({200.0f, 1, 900, true});

        ActiveTurbidMedia few, all;
        EXPECT_EQ(s.probe<2>(few), c.code) << c.name;
        EXPECT_EQ(s.probe<transport::kMaxBoundaryInstances>(all), c.code) << c.name;
        if (c.code != 0) continue;
        ASSERT_EQ(all.count, c.around ? 1 : 0) << c.name;
        if (c.around) EXPECT_EQ(all.instance_ids[0], 900) << c.name;
        ASSERT_EQ(few.count, all.count) << c.name;
        for (int32_t k = 0; k < all.count; ++k) {
            EXPECT_EQ(few.instance_ids[k], all.instance_ids[k]) << c.name;
            EXPECT_EQ(few.medium_ids[k], all.medium_ids[k]) << c.name;
        }
    }
}

}  // namespace
