#pragma once
// The shared turbid transport kernels run on a CPU scene, as a renderer runs
// them: the scene's ray query and tables side by side.

#include "embree/embree_scene_manager.h"
#include "embree/media/transport_query.h"

namespace tarn::test {

struct SceneTransport {
    embree::EmbreeTransportQuery query;
    transport::TurbidSceneTables tables;

    explicit SceneTransport(const embree::EmbreeSceneManager& scene)
        : query{scene.rays("tracing rays")}, tables(embree::turbid_scene_tables(scene)) {}

    embree::EmbreeTurbidWalk walk(transport::WalkRules rules, const float3& origin, const float3& direction,
                                  const transport::ActiveTurbidMedia& active = {}, int32_t wraps = 0) const {
        embree::EmbreeTurbidWalk w(query, tables, rules, origin, direction);
        w.active = active;
        w.wraps = wraps;
        return w;
    }
};

}  // namespace tarn::test
