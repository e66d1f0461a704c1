#version 460
// Forward photons over materials whose parameters are constants of the
// spectral table (the constant field-program profile), without turbid media.
#extension GL_GOOGLE_include_directive : require
#include "forward_flux.glsl"
