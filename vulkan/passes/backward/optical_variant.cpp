/*
 * Turns the facts of a scene, a workflow and a profile into one pipeline choice, and that choice
 * into shader file names. choose_optical_render fills a request and hands it to
 * choose_optical_variant, which refuses contradictory requests before it picks; the request and
 * the variant are stored together, and optical_render_files reads only that finished choice. No
 * state is kept and no device is touched, so equal inputs give equal answers. A new enumerator
 * needs a case in the file switch, and a place in the turbid test if it runs the turbid entry
 * point.
 */
#include "vulkan/passes/backward/optical_variant.h"

#include <stdexcept>

#include "common/contract/field_program_mismatch.h"

namespace tarn::vulkan {

using backend::FieldProgramProfile;
using backend::FieldWorkflowProgram;

const char* optical_variant_file(OpticalVariant v) noexcept {
    switch (v) {
        case OpticalVariant::constant: return "backward_optical_constant";
        case OpticalVariant::state: return "backward_optical_state";
        case OpticalVariant::sampled: return "backward_optical_sampled";
        case OpticalVariant::plain: return "backward_optical";
        case OpticalVariant::thermal_constant: return "backward_optical_thermal_constant";
        case OpticalVariant::thermal_sampled: return "backward_optical_thermal_sampled";
        case OpticalVariant::thermal: return "backward_optical_thermal";
        case OpticalVariant::turbid_reflected_sampled: return "backward_optical_turbid_reflected_sampled";
        case OpticalVariant::turbid_reflected: return "backward_optical_turbid_reflected";
        case OpticalVariant::turbid: return "backward_optical_turbid";
        // These two share a file and differ only in entry point, so the file name alone does not
        // identify the pipeline.
        case OpticalVariant::homogeneous_surface:
        case OpticalVariant::homogeneous_turbid: return "backward_optical_homogeneous";
    }
    // Reached only for a value that is none of the enumerators; being noexcept, the function
    // answers with an empty name.
    return "";
}

bool optical_variant_is_turbid_entry(OpticalVariant v) noexcept {
    return v == OpticalVariant::turbid_reflected_sampled || v == OpticalVariant::turbid_reflected ||
           v == OpticalVariant::turbid || v == OpticalVariant::homogeneous_turbid;
}

const char* optical_variant_entry(OpticalVariant v) noexcept {
    return optical_variant_is_turbid_entry(v) ? "backwardOpticalTurbid" : "backwardOptical";
}

OpticalVariant choose_optical_variant(const OpticalPipelineRequest& r) {
    const bool either = r.constant || r.sampled;
    // Tested before the other refusals, so a request with both flags gets this message even when
    // it is also turbid or has the state profile.
    if (r.constant && r.sampled) throw std::invalid_argument("Vulkan optical pipeline profile is ambiguous");
    if (r.profile == FieldProgramProfile::state && either)
        throw std::invalid_argument("Vulkan StateField pipeline profile is ambiguous");
    if (r.turbid && either) throw std::invalid_argument("Vulkan Turbid optical pipeline has no surface-only profile");
    const bool optical = r.workflow == FieldWorkflowProgram::optical_surface;
    const bool thermal = r.workflow == FieldWorkflowProgram::thermal_surface;
    // A turbid request skips this test, which is why the turbid branch below must cope with any
    // workflow.
    if (!r.turbid && !optical && !thermal)
        backend::throw_field_program_requirement_mismatch(
            std::string("Vulkan backward surface pipeline received workflow '") +
            backend::field_workflow_program_name(r.workflow) + "'");
    // Decided before profile and flags are looked at: a homogeneous surface request with
    // `constant` set still gets homogeneous_surface.
    if (r.homogeneous) return r.turbid ? OpticalVariant::homogeneous_turbid : OpticalVariant::homogeneous_surface;
    if (r.turbid) {
        if (!optical) return OpticalVariant::turbid;
        // The profile decides here, not the `sampled` flag, because a turbid request with that
        // flag has already been refused.
        return r.profile == FieldProgramProfile::sampled ? OpticalVariant::turbid_reflected_sampled
                                                         : OpticalVariant::turbid_reflected;
    }
    // Comes before the thermal test, so a thermal workflow with the state profile gets the state
    // variant.
    if (r.profile == FieldProgramProfile::state) return OpticalVariant::state;
    if (thermal) {
        return r.constant ? OpticalVariant::thermal_constant
                          : (r.sampled ? OpticalVariant::thermal_sampled : OpticalVariant::thermal);
    }
    return r.constant ? OpticalVariant::constant : (r.sampled ? OpticalVariant::sampled : OpticalVariant::plain);
}

OpticalRenderChoice choose_optical_render(const OpticalSceneKind& scene, FieldWorkflowProgram workflow,
                                          FieldProgramProfile profile) {
    OpticalRenderChoice c;
    const bool constant_only = !scene.state_fields && !scene.textures;
    // Textures without spectral reconstruction; a constant-only scene samples nothing.
    const bool rgb_free = !constant_only && !scene.rgb_textures;
    // Published state fields take part through the state profile.
    if (scene.state_fields && profile == FieldProgramProfile::constant) profile = FieldProgramProfile::state;
    bool sampled_requested = false;
    // The turbid branch leaves both flags clear, as choose_optical_variant refuses turbid with
    // either; the workflow only settles `reflected`.
    if (scene.turbid) {
        c.reflected = workflow == FieldWorkflowProgram::optical_surface;
    } else if (profile == FieldProgramProfile::state) {
        // Both flags clear: the state shader reads every field kind itself.
    } else if (workflow == FieldWorkflowProgram::thermal_surface) {
        c.thermal = true;
        c.pipeline.constant = constant_only;
        // Requested even for a constant-only scene; rgb_free is false there, so `sampled` still
        // ends up clear beside `constant`.
        sampled_requested = true;
    } else if (!constant_only) {
        sampled_requested = true;
    } else {
        c.pipeline.constant = true;
        // Wavefront mode is open only to a constant-only surface scene outside the state and
        // thermal branches, and one unusual feature is enough to turn it off.
        c.wavefront = scene.emission_mode == 0 && !scene.terrain_following && !scene.repetitive && !scene.products &&
                      !scene.primitive_sif;
    }
    c.diffuse_wavefront = c.wavefront && scene.all_diffuse_models;
    c.pipeline.turbid = scene.turbid;
    // A scene with textures but no rgb_textures gets `sampled`; with rgb_textures as well, neither
    // flag is set and an optical surface falls through to the plain variant, unless it is
    // homogeneous.
    c.pipeline.sampled = sampled_requested && rgb_free;
    c.pipeline.workflow = workflow;
    c.pipeline.profile = profile;
    c.pipeline.homogeneous = scene.homogeneous;
    c.variant = choose_optical_variant(c.pipeline);
    return c;
}

std::vector<std::string> optical_render_files(const OpticalRenderChoice& choice) {
    // The variant is filled in wavefront mode too, but it does not name the files there, so this
    // test has to come first.
    if (choice.wavefront) {
        return {choice.diffuse_wavefront ? "backward_optical_wavefront_diffuse_trace.spv"
                                         : "backward_optical_wavefront_trace.spv",
                "backward_optical_wavefront_resolve.spv"};
    }
    return {std::string(optical_variant_file(choice.variant)) + ".spv"};
}

}  // namespace tarn::vulkan
