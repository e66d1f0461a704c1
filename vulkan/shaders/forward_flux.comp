#version 460
// Forward photons of every field profile up to reconstructed, material fields
// evaluated where the photon meets them: the surface photon (specialisation
// constant 0) and the turbid photon (1).
#extension GL_GOOGLE_include_directive : require
#define FLUX_FIELDS
#define FLUX_TURBID
#include "forward_flux.glsl"
