// Ctrl-C inside one ray, rule for rule as the processor's
// common/sampling/walk_stop.h: a walk through the tiles of a periodic scene
// reads the call's stop word every kCrossingsPerStopLook crossings and ends
// once the word is raised. The word is set 1 of every pass
// (vulkan/device/walk_stop_word.h), which the host raises on Ctrl-C while it
// waits for the submission; coherent and volatile, so that every look reads
// the memory the host writes. A probe reads another word by defining
// WALK_STOP_WORD before including this file.
#ifndef WALK_STOP_GLSL
#define WALK_STOP_GLSL

const int kCrossingsPerStopLook = 1 << 12;

#ifndef WALK_STOP_WORD
layout(std430, set = 1, binding = 0) coherent volatile readonly buffer WalkStopWord { uint walk_stop_word; };
#define WALK_STOP_WORD walk_stop_word
#endif

// Whether a walk ends after its `crossings`-th crossing: at every
// kCrossingsPerStopLook-th one, when the word is raised; the word is read
// only then. (The mask is the processor's `crossings % kCrossingsPerStopLook
// == 0` for every count, negative ones included, where GLSL's % is not.)
bool walk_ends(int crossings) {
    return (crossings & (kCrossingsPerStopLook - 1)) == 0 && WALK_STOP_WORD != 0u;
}

#endif
