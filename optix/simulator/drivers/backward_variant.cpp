/*
 * Sorts a scene's facts into a static or a dynamic backward pipeline, picks the artifact profile
 * that goes with it, and sizes the launches. Turbid scenes are taken first, then the static
 * combinations of mode, textures and profile, and whatever none of them takes runs the dynamic
 * pipeline. The path budget follows the same static or dynamic split, and the row count divides a
 * budget by the sensor width.
 */
#include "optix/simulator/drivers/backward_variant.h"

#include <algorithm>

namespace tarn::optix {

BackwardVariant choose_backward(const BackwardSceneFacts& s) {
    using P = backend::FieldProgramProfile;
    BackwardVariant out;
    const bool narrow = s.band_count <= kStaticBackwardBands;
    const auto static_variant = [&](int flag) {
        // A flag of -1 sets nothing, so mode 2 with sampled textures is chosen by all five flags
        // being false.
        if (flag >= 0) out.flags[flag] = true;
        out.variant = choose_backward_variant(out.flags[0], out.flags[1], out.flags[2], out.flags[3], out.flags[4]);
    };
    if (s.turbid) {
        out.dynamic = true;
        out.flags[0] = true;
        out.flags[2] = !s.homogeneous && !s.textures && !s.states && s.mode == 0 && s.diffuse;
    } else if (narrow && s.mode == 0 && s.textures && s.profile == P::sampled) {
        static_variant(0);
    } else if (narrow && s.mode == 0 && s.textures && s.profile == P::reconstructed) {
        static_variant(1);
    } else if (narrow && s.mode == 1 && s.textures && s.profile == P::sampled) {
        static_variant(2);
    } else if (narrow && s.mode == 1 && !s.textures) {
        static_variant(4);
    } else if (narrow && s.mode == 2 && s.textures && s.profile == P::sampled) {
        static_variant(-1);
    } else if (narrow && s.mode == 2 && !s.textures && s.states) {
        static_variant(3);
    } else {
        out.dynamic = true;
        out.flags[1] = s.mode == 0 && !s.textures && !s.states && s.diffuse;
    }
    if (out.dynamic) out.variant = choose_dynamic_backward_variant(out.flags[0], out.flags[1], out.flags[2]);

    // The artifact: the turbid variants reconstruct; a sampled request on a
    // textured scene is sampled whichever variant runs it.
    if (s.turbid) {
        out.artifact_profile = P::reconstructed;
    } else if (s.textures && s.profile == P::sampled) {
        out.artifact_profile = P::sampled;
    } else if (s.states) {
        out.artifact_profile = P::state;
    } else if (s.textures) {
        out.artifact_profile = P::reconstructed;
    }
    // A static scene of 5 bands gets 128 here, a dynamic one of 200 bands gets 200.
    out.key_number = out.dynamic ? s.band_count : kStaticBackwardBands;
    return out;
}

}  // namespace tarn::optix

namespace tarn::optix {

std::int64_t backward_path_budget(bool dynamic, std::int32_t bands) {
    constexpr std::int64_t kStaticBudget = std::int64_t{1} << 22;
    if (!dynamic) return kStaticBudget;
    const std::int64_t q = (std::int64_t{1} << 29) / (12 * std::int64_t{bands > 0 ? bands : 1});
    // At 10 bands the quotient is 4473924, so 2^22 = 4194304 caps it; at 11 bands it is 4067203
    // and takes over.
    return q <= kStaticBudget - 1 ? q : kStaticBudget;
}

std::int32_t backward_rows_per_launch(std::int32_t width, std::int32_t height, std::int64_t path_budget) {
    if (width <= 0) return height;
    const std::int64_t rows = std::min<std::int64_t>(height, path_budget / width);
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, rows));
}

}  // namespace tarn::optix
