#pragma once
// The docstring of a process function. What it computes, its request, its
// result and its refusals are the same on every module; the arguments before
// `request` are not (the CPU and Vulkan forms take the scene, the OptiX
// forms a simulator and, for some, a scene), so each module passes its own
// Args lines for them.

#include <string>
#include <string_view>

#include "shared_bindings/docs/doc_text.h"

namespace tarn::bindings {

struct ProcessFunctionDoc {
    const char* summary;
    // The Args entry of `request` with its keys, each line indented and
    // ending in a newline.
    const char* request;
    // The payload keys, indented by eight, each line ending in a newline.
    const char* payload;
    // Refusals beyond a missing key, indented by four.
    const char* raises;
};

// The Args line of the scene where it is the first argument (CPU and
// Vulkan forms).
inline constexpr const char* kProcessSceneArgDoc =
    "    scene: the module's scene manager (None refused); what the process reads or changes\n"
    "        of it is said above.\n";

// The result and refusal lines every process function shares.
inline constexpr const char* kProcessResultDoc =
    "    dict with two keys: \"_execution\", the internal provenance record (backend, workflow,\n"
    "    executor), and \"payload\", a dict with these keys:\n";
inline constexpr const char* kProcessRaisesDoc =
    "    KeyError: a required request key is missing.\n"
    "    TypeError: an argument of the wrong type, or None where it is refused.\n";

inline std::string process_function_doc(const ProcessFunctionDoc& doc, std::string_view leading_args) {
    const std::string args(leading_args);
    return doc_text({doc.summary, "\n", docs::kArgsHeading, args.c_str(), doc.request, docs::kReturnsHeading,
                     kProcessResultDoc, doc.payload, docs::kRaisesHeading, kProcessRaisesDoc, doc.raises});
}

}  // namespace tarn::bindings
