#pragma once
// Embree scenes of the twin, one per recorded acceleration build: a
// geometry per triangle build input (its Embree geometry id is the input's
// index) and an Embree instance per instance record, built with the CPU
// scene's flags for filtered queries so that a ray meets what the CPU meets.

#include <cstdint>
#include <memory>
#include <vector>

#include "optix/api/optix_api.h"

namespace tarn::optix::twin {

struct TwinTriangles {
    std::vector<float> vertices;  // 3 per vertex, object space
    std::vector<unsigned> indices;
    unsigned flags = 0;
    unsigned primitive_index_offset = 0;
};

struct TwinGeometryStructure;

struct TwinInstance {
    OptixInstance record{};
    std::shared_ptr<const TwinGeometryStructure> child;
    float world_to_object[9]{};  // inverse of the record's linear part
};

struct TwinScene;

// The Embree scene of a handle, rebuilt when the recorded build (or a build
// of an instanced child) changed since; null for a handle nothing built.
std::shared_ptr<const TwinScene> twin_scene(OptixTraversableHandle handle);

// One candidate hit as Embree reported it during traversal.
struct Candidate {
    float t = 0.0f;
    float u = 0.0f, v = 0.0f;
    unsigned primitive = 0;   // within its build input
    unsigned geometry = 0;    // the build input
    int instance = -1;        // index into the instance records; -1 for a bare geometry structure
};

// Every candidate of the ray in [tmin, tmax], in Embree's order, each
// reported once.
std::vector<Candidate> collect_candidates(const TwinScene& scene, const float origin[3], const float direction[3],
                                          float tmin, float tmax);

// The facts of a candidate the programs ask for.
const TwinTriangles& candidate_triangles(const TwinScene& scene, const Candidate& c);
const TwinInstance* candidate_instance(const TwinScene& scene, const Candidate& c);

}  // namespace tarn::optix::twin
