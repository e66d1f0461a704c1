// Pi and its companions as 32-bit floats, for every include that needs them;
// guarded, so a shader may take several such includes.
#ifndef TARN_MATH_CONSTANTS_GLSL
#define TARN_MATH_CONSTANTS_GLSL

const float kPi = 3.14159265358979323846;
const float kTwoPi = 2.0 * kPi;
const float kInvPi = 0.31830988618379067154;

#endif
