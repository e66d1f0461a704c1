// How far back from a plane or face a ray starts that must meet whatever lies
// on it, rule for rule as the processor's common/geometry/start_clearance.h:
// relative to the scene's size and the magnitude of its coordinates, and at
// least twice the queries' minimum distance. Needs kRayTMin
// (ray_geometry.glsl) before it.
#ifndef START_CLEARANCE_GLSL
#define START_CLEARANCE_GLSL

float start_clearance(float size, float magnitude) {
    return max((1.0 / 1048576.0) * max(size, magnitude), 2.0 * kRayTMin);
}

#endif
