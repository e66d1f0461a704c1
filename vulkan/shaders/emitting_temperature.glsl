// The processor's emitting_temperature: a temperature emits only when finite
// and above 0 K (a material's or an instance's is stored as passed). Guarded,
// so a shader may take it through several includes.
#ifndef TARN_EMITTING_TEMPERATURE_GLSL
#define TARN_EMITTING_TEMPERATURE_GLSL

bool emitting_temperature(float t) { return !isinf(t) && t > 0.0; }

#endif
