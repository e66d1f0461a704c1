/*
 * Reads option structs whose layout depends on the interface version through a table of byte
 * offsets, so the same code serves callers built against either version. interface_layout picks
 * the row, and the caller hands it with the raw options to the other functions, which skip fields
 * marked kAbsent.
 */
#include "tests/optix_test_library/interface_layouts.h"

#include <cstdint>
#include <cstring>

namespace tarn_test_optix {
namespace {

// ABI 105 (OptiX 9.0): no launch-parameter size, and the link options give
// the trace depth alone. ABI 118 (OptiX 9.1): the size follows the
// variable's name, and the link options give the call and graph depths.
constexpr InterfaceLayout kLayouts[] = {
    {105, 8, 12, 24, kAbsent, 0, kAbsent},
    {118, 8, 12, 24, 32, 0, 16},
};

// Copies the bytes because the source has no declared type here. T has to have the exact width of
// the field.
template <typename T>
T field(const void* options, std::size_t at) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(options) + at, sizeof(value));
    return value;
}

}  // namespace

const InterfaceLayout* interface_layout(int abi) {
    for (const InterfaceLayout& layout : kLayouts) {
        if (layout.abi == abi) return &layout;
    }
    return nullptr;
}

std::size_t launch_params_size(const InterfaceLayout& layout, const void* options) {
    // Must return before the read, since kAbsent is no usable offset.
    if (layout.params_size_at == kAbsent) return 0;
    return static_cast<std::size_t>(field<std::uint64_t>(options, layout.params_size_at));
}

std::string describe_pipeline_options(const InterfaceLayout& layout, const void* options) {
    const char* name = field<const char*>(options, layout.params_name_at);
    std::string text = " payloads=" + std::to_string(field<int>(options, layout.payloads_at)) +
                       " attributes=" + std::to_string(field<int>(options, layout.attributes_at)) +
                       " params=" + (name != nullptr ? name : "");
    // An absent field is left out, not printed as zero.
    if (layout.params_size_at != kAbsent) text += " params_size=" + std::to_string(launch_params_size(layout, options));
    return text;
}

std::string describe_link_options(const InterfaceLayout& layout, const void* options) {
    std::string text = " depth=" + std::to_string(field<unsigned int>(options, layout.trace_depth_at));
    if (layout.graph_depth_at != kAbsent) {
        text += " graph_depth=" + std::to_string(field<unsigned int>(options, layout.graph_depth_at));
    }
    return text;
}

}  // namespace tarn_test_optix
