// How many times a microwave ray may re-enter the periodic tile, rule for
// rule as the processor's microwave_wrap_limit
// (common/microwave/microwave_ray_model.h): the scene's count,
// kMaxMicrowaveWraps at most whatever the count.
#ifndef MICROWAVE_WRAPS_GLSL
#define MICROWAVE_WRAPS_GLSL

const int kMaxMicrowaveWraps = 4096;

int microwave_wrap_limit(int repetitions) {
    return repetitions < kMaxMicrowaveWraps ? repetitions : kMaxMicrowaveWraps;
}

#endif
