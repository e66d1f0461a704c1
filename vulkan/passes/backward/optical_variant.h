#pragma once
// Which of the backward optical pipelines a render runs. One pure function of
// the scene's kind, the compiler workflow and the native profile answers for
// pipeline creation, dispatch and the artifact alike, so the file hashed is
// always the file dispatched.

#include <cstdint>
#include <string>
#include <vector>

#include "common/contract/field_program_names.h"

namespace tarn::vulkan {

// The ray-query pipelines, one member each. The homogeneous file carries both
// entry points and so has one member per entry point: a turbid render after a
// surface one must not run the surface entry.
enum class OpticalVariant : uint8_t {
    constant,
    state,
    sampled,
    plain,
    thermal_constant,
    thermal_sampled,
    thermal,
    turbid_reflected_sampled,
    turbid_reflected,
    turbid,
    homogeneous_surface,
    homogeneous_turbid,
};
inline constexpr int kOpticalVariantCount = 12;

// File name without ".spv", and entry point.
const char* optical_variant_file(OpticalVariant v) noexcept;
const char* optical_variant_entry(OpticalVariant v) noexcept;
// Turbid entries are built without optimisation.
bool optical_variant_is_turbid_entry(OpticalVariant v) noexcept;

// The arguments of a pipeline creation.
struct OpticalPipelineRequest {
    bool turbid = false;
    bool constant = false;
    bool sampled = false;
    backend::FieldWorkflowProgram workflow = backend::FieldWorkflowProgram::optical_surface;
    backend::FieldProgramProfile profile = backend::FieldProgramProfile::constant;
    bool homogeneous = false;
};

// The variant of an accepted request; refuses, in this order, constant with
// sampled ("Vulkan optical pipeline profile is ambiguous"), state with either
// flag ("Vulkan StateField pipeline profile is ambiguous"), turbid with either
// flag ("Vulkan Turbid optical pipeline has no surface-only profile")
// (std::invalid_argument), and a surface workflow other than optical or
// thermal (the shared field-program mismatch error).
OpticalVariant choose_optical_variant(const OpticalPipelineRequest& request);

// What a render knows of its scene when it chooses.
struct OpticalSceneKind {
    bool turbid = false;          // optical media and a medium id table
    bool homogeneous = false;     // some medium is homogeneous
    bool state_fields = false;    // the state-field registry has entries
    bool textures = false;
    bool rgb_textures = false;    // some texture needs spectral reconstruction
    uint32_t emission_mode = 0;   // 0 reflected, 1 thermal, 2 SIF only
    bool terrain_following = false;
    bool repetitive = false;      // periodic tiling on
    bool products = false;        // standard error, event images or orders asked for
    bool primitive_sif = false;   // both primitive SIF slots compiled
    bool all_diffuse_models = false;  // every material Lambertian or a diffuse transmitter
};

struct OpticalRenderChoice {
    OpticalPipelineRequest pipeline;  // profile as rendered (state where state fields take part)
    OpticalVariant variant = OpticalVariant::plain;
    bool thermal = false;
    bool reflected = false;
    bool wavefront = false;
    bool diffuse_wavefront = false;
};

// Mode, flags and variant of a render. A surface scene whose profile is state
// renders "backward_optical_state" with both flags clear (that shader also
// reads textures); a constant-only surface scene may render in wavefront mode.
OpticalRenderChoice choose_optical_render(const OpticalSceneKind& scene, backend::FieldWorkflowProgram workflow,
                                          backend::FieldProgramProfile profile);

// The files whose identity a render reports: the wavefront trace and resolve
// in wavefront mode, else the variant's file (names with ".spv").
std::vector<std::string> optical_render_files(const OpticalRenderChoice& choice);

}  // namespace tarn::vulkan
