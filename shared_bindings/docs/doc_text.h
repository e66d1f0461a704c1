#pragma once
// A docstring put together from the pieces that the modules share: the
// binding layer copies the text when it registers a function, so the joined
// string only has to live through the registration. The last line break
// is dropped, as help() adds its own.

#include <initializer_list>
#include <string>

namespace tarn::bindings {

inline std::string doc_text(std::initializer_list<const char*> pieces) {
    std::string text;
    for (const char* piece : pieces) text += piece;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

namespace docs {

// The section headings, after a summary that ends with its line break.
inline constexpr const char* kArgsHeading = "\nArgs:\n";
inline constexpr const char* kReturnsHeading = "Returns:\n";
inline constexpr const char* kRaisesHeading = "Raises:\n";

// The lines every simulation's text shares: the scene argument of the module
// functions (CPU) and of the Simulator methods (OptiX); the Vulkan
// simulations are methods of their scene.
inline constexpr const char* kCpuSceneArg =
    "    scene: the EmbreeSceneManager to simulate, built, with its field-program requirements\n"
    "        set (set_field_program_requirements).\n";
inline constexpr const char* kOptixSceneArg =
    "    scene: the SceneManager to simulate (made on this simulator's context), built, with its\n"
    "        field-program requirements set (set_field_program_requirements).\n";
inline constexpr const char* kExecutionKey =
    "    _execution: internal record of the run (backend, workflow, executor, timings).\n";
inline constexpr const char* kRequirementsRaise =
    "    RuntimeError: the scene is not built, has no field-program requirements, or asks for\n"
    "        programs the module does not have.\n";

}  // namespace docs
}  // namespace tarn::bindings
