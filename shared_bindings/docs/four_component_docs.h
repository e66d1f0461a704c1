/*
 * Supplies the docstring for four-component classification as separate text pieces, to be joined
 * in reading order with the shared section headings. Pieces common to the modules stand beside
 * variants for one module, and a docstring takes one variant of each. Each piece ends with a line
 * break, so the next can follow directly.
 */
#pragma once
// The docstring of the four-component classification: the same summary,
// arguments, classes and result keys on every module; what differs (threads,
// refusal words) is said where it differs.

#include "shared_bindings/docs/doc_text.h"

namespace tarn::bindings::docs {

inline constexpr const char* kFourComponentSummary =
    "Classify what each pixel of an orthographic image sees: sunlit or shaded leaf or soil.\n"
    "A perspective sensor is taken as orthographic: its rays run parallel to its viewing axis.\n";
// Starts with a line break to leave a blank line after the summary, which keeps the summary a
// paragraph of its own.
inline constexpr const char* kFourComponentHow =
    "\nEach sample is one camera ray along the sensor's viewing axis from a random point of the\n"
    "pixel's footprint on the orthographic extent (set_sensor); its hit is sunlit when a ray\n"
    "towards the sun (set_emitter's direction) leaves the scene unblocked, across the tiles of a\n"
    "repetitive scene too. Purely geometric: materials and bands play no part, so soil under a\n"
    "roof is shaded soil whatever light the roof transmits. A turbid medium counts as solid: a\n"
    "ray that reaches a crown's boundary is a leaf there, whatever its leaf area (a crown that\n"
    "lets 90 % of rays through is all leaf), and soil behind a crown in the sun's direction is\n"
    "shaded.\n";
// No field program takes part: the scene needs no requirements.
inline constexpr const char* kCpuFourComponentSceneArg =
    "    scene: the EmbreeSceneManager to classify, built, with a sensor (taken as orthographic)\n"
    "        and the sun.\n";
inline constexpr const char* kOptixFourComponentSceneArg =
    "    scene: the SceneManager to classify (made on this simulator's context), built, with a\n"
    "        sensor (taken as orthographic) and the sun.\n";
// With the default -1 nothing can be soil, so labels 1 and 3 never occur and the two soil columns
// of fractions stay zero.
inline constexpr const char* kFourComponentArgs =
    "    num_samples: camera rays per pixel, at least 1.\n"
    "    terrain_instance_id: the instance (index from add_instance) that is soil; every other\n"
    "        surface is leaf. Negative (the default -1): no soil, every hit is a leaf (labels 2\n"
    "        and 4 only).\n";
inline constexpr const char* kFourComponentThreadsArg =
    "    num_threads: worker threads, at most 1024; 0 or less: one per usable processor. The\n"
    "        result does not depend on it.\n";
// Column k of fractions belongs to label k + 1, as label 0 has no column. For example, 10 samples
// with 4 on sunlit soil, 4 on shaded leaf and 2 hitting nothing give fractions 0.4, 0, 0, 0.4,
// which add up to 0.8; the tie between labels 1 and 4 goes to 1.
inline constexpr const char* kFourComponentReturns =
    "    dict with:\n"
    "    labels: uint8[height, width] (the sensor's image), the class with the most samples in each\n"
    "        pixel: 0 nothing hit, 1 sunlit soil, 2 sunlit leaf, 3 shaded soil, 4 shaded leaf;\n"
    "        a tie goes to the lower class.\n"
    "    fractions: float32[height, width, 4], the fraction of the pixel's samples in each class,\n"
    "        in the order sunlit soil, sunlit leaf, shaded soil, shaded leaf. They add up to the\n"
    "        share of samples that hit something: rays that meet nothing count nowhere.\n";
inline constexpr const char* kFourComponentRaises =
    "    ValueError: num_samples below 1.\n";
// Repeats the num_samples refusal together with the thread limit, so it replaces the piece above;
// using both would list that refusal twice.
inline constexpr const char* kCpuFourComponentRaises =
    "    ValueError: num_samples below 1; num_threads above 1024.\n";
inline constexpr const char* kFourComponentIndexRaise =
    "    IndexError: terrain_instance_id neither negative nor an instance of the scene.\n";
// States only the unbuilt scene; the OptiX variant below covers that case and the missing sensor
// image, so a docstring needs one of the two.
inline constexpr const char* kFourComponentUnbuiltRaise =
    "    RuntimeError: the scene is not built.\n";
// Where the CPU and Vulkan modules return empty arrays, OptiX refuses.
inline constexpr const char* kOptixFourComponentUnbuiltRaise =
    "    RuntimeError: the scene is not built, or has no sensor image (call set_sensor with a\n"
    "        width and height of at least 1; the other modules return empty arrays then).\n";

}  // namespace tarn::bindings::docs
