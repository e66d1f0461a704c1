#version 460
// Backward optical render, ray-query form, for surface scenes whose fields
// include RGB textures (spectra reconstructed from RGB2Spec coefficients), in
// reflected light.
#extension GL_GOOGLE_include_directive : require

#define SURFACE_FIELDS
#include "backward_ray_query.glsl"
