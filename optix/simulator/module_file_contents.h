#pragma once
// What each module file holds: the program sources nvcc compiles into it
// (optix/programs/<source>.cu, several sources compiled as one unit) and the
// entries it offers. The one list of them: the build makes the files from it
// (optix/CMakeLists.txt reads the rows, one per line), the pipeline variants
// ask only for entries it names (checked where they are defined) and a test
// holds the built files to it.

#include <cstddef>
#include <string_view>

namespace tarn::optix {

struct ModuleFileContents {
    const char* file;     // module name, the file without its extension
    const char* sources;  // program sources, separated by spaces
    const char* entries;  // entry functions, separated by spaces
};

// clang-format off
inline constexpr ModuleFileContents kModuleFileContents[] = {
    {"optical_hit", "optical_hit", "__closesthit__radiance __closesthit__shadow __anyhit__medium_boundary"},
    {"optical_miss", "optical_miss", "__miss__radiance __miss__shadow"},
    {"backward_optical_passive_sampled", "backward", "__raygen__backward"},
    {"backward_optical_reflected_sampled", "backward", "__raygen__backward"},
    {"backward_optical_reflected_reconstructed", "backward", "__raygen__backward"},
    {"backward_optical_sif_state", "backward", "__raygen__backward"},
    {"backward_optical_thermal", "backward", "__raygen__backward"},
    {"backward_optical_thermal_sampled", "backward", "__raygen__backward"},
    {"backward_optical", "backward", "__raygen__backward"},
    {"backward_optical_turbid", "backward_turbid", "__raygen__backward_turbid"},
    {"backward_optical_turbid_diffuse", "backward backward_turbid", "__raygen__backward __raygen__backward_turbid"},
    {"backward_optical_diffuse", "backward backward_turbid", "__raygen__backward __raygen__backward_turbid"},
    {"forward_optical", "forward", "__raygen__forward __raygen__forward_turbid"},
    {"forward_optical_constant", "forward", "__raygen__forward __raygen__forward_turbid"},
    {"forward_flux", "flux", "__raygen__flux"},
    {"forward_flux_constant", "flux", "__raygen__flux"},
    {"time_resolved_active", "lidar", "__raygen__lidar"},
    {"time_resolved_active_constant", "lidar", "__raygen__lidar"},
    {"four_component", "four_component", "__raygen__four_component"},
    {"passive_microwave", "passive_microwave", "__raygen__passive_mw"},
    {"active_microwave", "active_microwave", "__raygen__active_mw"},
    {"microwave_hit", "microwave_hit", "__closesthit__mw_radiance"},
    {"microwave_miss", "microwave_miss", "__miss__mw_radiance"},
    {"energy_balance_radiation", "energy_balance_radiation", "__raygen__eb_rrt __raygen__eb_rrt_multiband __raygen__turbid_leaf_rrt __miss__eb_rrt __closesthit__eb_rrt"},
    {"energy_balance_radiation_mesh", "energy_balance_radiation_mesh", "__raygen__eb_rrt_multiband __miss__eb_rrt __closesthit__eb_rrt"},
    {"energy_balance_radiation_mesh_constant", "energy_balance_radiation_mesh_constant", "__raygen__eb_rrt_multiband __miss__eb_rrt __closesthit__eb_rrt"},
};
// clang-format on

// Whether `word` is one of the space-separated words of `words`.
constexpr bool has_word(std::string_view words, std::string_view word) {
    std::size_t start = 0;
    while (start <= words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        if (words.substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

// Whether the module file `file` offers the entry `entry`.
constexpr bool module_file_holds(std::string_view file, std::string_view entry) {
    for (const ModuleFileContents& m : kModuleFileContents) {
        if (file == m.file) return has_word(m.entries, entry);
    }
    return false;
}

}  // namespace tarn::optix
