#version 460
// Forward photons of every field profile: the surface photon (specialisation
// constant 0) and the turbid photon (1).
#extension GL_GOOGLE_include_directive : require
#define FLUX_TURBID
#include "forward_flux.glsl"
