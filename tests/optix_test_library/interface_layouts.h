#pragma once
// The public layouts of the options whose layout the interface version
// changes, which the library reads from the caller's bytes by the layout of
// the version its entry point granted, not through the caller's own
// declarations. The entry point grants only versions whose layouts it
// knows.

#include <cstddef>
#include <string>

namespace tarn_test_optix {

// The place of a field an interface version does not have.
inline constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// Where the fields the library reads lie, in bytes from the start.
struct InterfaceLayout {
    int abi;
    // OptixPipelineCompileOptions.
    std::size_t payloads_at, attributes_at, params_name_at, params_size_at;
    // OptixPipelineLinkOptions.
    std::size_t trace_depth_at, graph_depth_at;
};

// The layout of an interface version, or null for one the library does not
// know.
const InterfaceLayout* interface_layout(int abi);

// The launch-parameter size pipeline compile options in `layout` give (0
// where the version has no such field).
std::size_t launch_params_size(const InterfaceLayout& layout, const void* options);
// " payloads=<n> attributes=<n> params=<name> params_size=<bytes>" of
// pipeline compile options in `layout`, without the fields the version does
// not have.
std::string describe_pipeline_options(const InterfaceLayout& layout, const void* options);
// " depth=<trace depth> graph_depth=<traversable graph depth>" of pipeline
// link options in `layout`, without the fields the version does not have.
std::string describe_link_options(const InterfaceLayout& layout, const void* options);

}  // namespace tarn_test_optix
