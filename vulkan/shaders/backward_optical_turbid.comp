#version 460
// Backward optical render, ray-query form, for scenes with optical turbid
// or homogeneous media, of every field profile: reflected light, thermal
// emission and SIF as the scene's mode asks. One shader for all of them:
// its compilation on the device is costly.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#define BACKWARD_EMISSION
#define BACKWARD_TURBID
#include "backward_ray_query.glsl"
