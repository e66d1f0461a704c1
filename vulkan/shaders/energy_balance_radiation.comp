#version 460
// The energy balance pass for scenes whose field programs are sampled,
// reconstructed or state, or that have turbid media; the constant form reads
// the same bindings and computes the same rule (energy_balance.glsl).
#extension GL_GOOGLE_include_directive : require
#define ENERGY_BALANCE_FIELDS
#include "energy_balance.glsl"
