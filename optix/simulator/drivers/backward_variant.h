#pragma once
// Which backward pipeline a scene runs and what artifact that pipeline
// offers: one rule for creation, dispatch and the identity check.

#include <cstdint>

#include "common/contract/field_program_names.h"
#include "optix/simulator/pipeline_variants.h"

namespace tarn::optix {

struct BackwardSceneFacts {
    bool turbid = false;       // some optical turbid medium
    bool homogeneous = false;  // some medium of kind 1
    bool diffuse = false;      // every material a diffuse surface profile
    bool textures = false;
    bool states = false;
    std::int32_t mode = 0;  // observation mode: 0 reflective, 1 thermal, 2 SIF only
    backend::FieldProgramProfile profile = backend::FieldProgramProfile::constant;  // the compiler's
    std::int32_t band_count = 0;
};

struct BackwardVariant {
    PipelineVariant variant = PipelineVariant::dynamic_backward;
    bool dynamic = false;
    // The creator's flags: static (reflected sampled, reflected
    // reconstructed, thermal sampled, SIF state, thermal) or dynamic
    // (turbid, diffuse, turbid diffuse).
    bool flags[5] = {};
    backend::FieldProgramProfile artifact_profile = backend::FieldProgramProfile::constant;
    std::int32_t key_number = 0;
};

// Static variants serve at most this many bands.
inline constexpr std::int32_t kStaticBackwardBands = 128;

BackwardVariant choose_backward(const BackwardSceneFacts& scene);

}  // namespace tarn::optix

namespace tarn::optix {

// Paths one backward launch may hold: static variants 2^22; dynamic ones
// fewer when 12 bytes per path and band would pass 512 MiB.
std::int64_t backward_path_budget(bool dynamic, std::int32_t bands);

// Sensor rows per launch: as many as the budget holds, at least one, at most
// the height (the height when the width is not positive).
std::int32_t backward_rows_per_launch(std::int32_t width, std::int32_t height, std::int64_t path_budget);

}  // namespace tarn::optix
