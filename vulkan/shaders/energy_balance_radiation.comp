#version 460
// The energy balance pass for scenes whose field programs are sampled,
// reconstructed or state; the constant form reads the same bindings and
// computes the same rule (energy_balance.glsl).
#extension GL_GOOGLE_include_directive : require
#include "energy_balance.glsl"
