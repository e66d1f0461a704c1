/*
 * Builds the class docstrings of three scene classes from two parts: a construction text specific
 * to one module and a life-cycle text common to all. A module passes its own construction constant
 * to scene_class_doc, which appends the common part after a blank line. Differences in how a scene
 * is made belong in the first part, and whatever the common part says has to hold for all three
 * classes.
 */
#pragma once
// Docstrings of the scene classes: how each module makes one, then what
// every scene holds, its life cycle and its use guard, which read the same
// on all three classes.

#include <string>

namespace tarn::bindings::docs {

// Ends without a newline, as the other construction texts do, because scene_class_doc adds the
// blank line that separates it from the common text.
inline constexpr const char* kEmbreeSceneConstructionDoc = R"doc(One scene of the CPU module: geometry, optics, lights and sensor.

EmbreeSceneManager() takes no argument. The simulations are module functions that take the scene
first, e.g. simulate_cpu(scene, spp=16, ...), simulate_brf_cpu(scene, ...).)doc";

// Constructing a scene with a wrong shader path succeeds; the error appears at the first build()
// or simulation that reads a file, which is why the text says where to expect it.
inline constexpr const char* kVulkanSceneConstructionDoc = R"doc(One scene of the Vulkan module: geometry, optics, lights, sensor and their device copies.

VulkanSceneManager(context, trace_shader):
    context: a VulkanContext (the device); the scene keeps it alive.
    trace_shader: path (str) of trace_closest.spv beside the module; every other shader is looked
        up in the same folder. No file is read until build() or a simulation needs it, so a wrong
        path shows there (RuntimeError "Vulkan shader not found: ...").
The simulations are methods of the scene (simulate_backward, simulate_brf, ...). Every mesh a
pass sees needs one normal per vertex.)doc";

// The set_emitter exception stands here because the common text is shared with modules that behave
// differently. The call order for set_populate_primitive_soa matters: made after build(), it comes
// too late for that build's areas and normals.
inline constexpr const char* kOptixSceneConstructionDoc = R"doc(One scene of the OptiX module: geometry, optics, lights, sensor and their device copies.

SceneManager(context): context is an OptiXContext (CUDA device and stream); the scene keeps it
alive. The simulations are methods of a Simulator(context, ptx_path) that take the scene first,
e.g. simulator.simulate(scene, spp=16, ...). Materials, the sun, media and the per-primitive
tables go to the device at build() (or build_reuse_geometry()); per-primitive areas and normals
are kept only when set_populate_primitive_soa(True) was called before build(). Unlike the other
modules, a set_emitter after build() waits for the next build (update_emitter_direction works at
once).)doc";

// Where modules differ, the sentence itself has to name them, since this text is appended for all
// three. Example for step 2: two meshes and no instance give two identity instances on the GPU
// modules but an empty scene on the CPU module; once one mesh is placed, the other is left out
// everywhere.
inline constexpr const char* kSceneLifeCycleDoc = R"doc(The scene holds meshes and their placed instances, materials and textures, one flat spectral
parameter table (every spectral value: material optics, sun irradiance, sky radiance, media),
turbid and homogeneous media, the sun (emitter), the sky, the sensor, the thermal and SIF-only
modes, the field-program requirements of the host compiler, and the per-primitive and
per-instance state that processes publish (temperatures, emissivities, SIF sources).

Life cycle:
    1. Fill: set_num_bands, upload_spectral_params, add_material, add_mesh, add_instance...,
       set_emitter, set_sky..., set_sensor, set_field_program_requirements (every simulation
       refuses a scene without matching requirements).
    2. build(): acceleration structures, bounding box and compiled materials. Place every mesh
       with add_instance... (a scene without any instance gets one identity instance per mesh
       on the GPU modules and stays empty on the CPU module; a mesh left without an instance in
       a scene that has others is in no module's scene).
    3. Simulate; results are dictionaries of NumPy arrays with an `_execution` record.
    Meshes, instances, materials, textures, media, the band count and thermal mode changed after
    a build take effect at the next build(). Moved instances (update_instance_transform) need
    refit_ias(). New materials over the same geometry: clear_for_reuse(), the material and
    spectral calls, then build_reuse_geometry().

Use guard: a running simulation or ray query holds the scene; a method that changes the scene
meanwhile (from another thread or a progress callable) is refused with RuntimeError "scene is in
use by a running simulation; change it after the simulation returns", so a simulation always ends
on the scene it started with. On the GPU modules a simulation holds the scene alone: a read or
another simulation meanwhile is refused with RuntimeError "scene is in use by a simulation running
on another thread (or one this code runs inside); use it after the simulation returns".

Units: lengths in scene units (metres), wavelengths in nm, temperatures in K, angles as each
method says; radiometric values in the units of the spectral table (sun irradiance e.g.
W m-2 nm-1, sky radiance W m-2 sr-1 nm-1).)doc";

// Kept short and separate from the class text, so that constructor help points to the class
// docstring instead of repeating its arguments.
inline constexpr const char* kSceneInitDoc =
    "Make an empty, unbuilt scene; the class docstring gives the arguments and the life cycle.";

// The class docstring of one module: its construction, then the common text.
inline std::string scene_class_doc(const char* construction) {
    // The first operand is wrapped in std::string because two const char* values cannot be added;
    // construction must therefore not be null. The result owns its text, so a caller that passes
    // on its c_str() has to keep the string alive for as long as the pointer is used.
    return std::string(construction) + "\n\n" + kSceneLifeCycleDoc;
}

}  // namespace tarn::bindings::docs
