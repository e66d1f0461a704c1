#include "vulkan/passes/backward/optical_instance_state.h"

#include <algorithm>
#include <cstring>

#include "common/transport/instance_leaf_emission.h"

namespace tarn::vulkan {
namespace {

void append_floats(std::vector<float>& out, const float* values, std::size_t count) {
    out.insert(out.end(), values, values + count);
}

float word_as_float(int64_t v) {
    const auto word = static_cast<int32_t>(v);
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// The SIF spectra, then, where the instances' source grids are usable, the
// grids and a header of kOpticalSifGridHeaderWords words at the end: the
// offsets (from the start, in floats) and sizes of the spectra, the spatial,
// orientation, joint and direct joint spectra, the boxes' lower and upper
// corners and the grid dimensions (integers), then the cell stride and the
// orientation bins.
std::vector<float> sif_range(const PrimitiveState& state, int32_t instances, bool& grids) {
    std::vector<float> out = state.instance_sif_spectra;
    const transport::InstanceSifGrids g = transport::instance_sif_grids(state.current_instance_sif_sources(instances));
    grids = g.usable;
    if (!grids) return out;
    const std::size_t corners = 3 * static_cast<std::size_t>(instances);
    std::vector<int64_t> header = {0, static_cast<int64_t>(out.size())};
    const auto add = [&](const float* values, std::size_t count) {
        header.push_back(static_cast<int64_t>(out.size()));
        header.push_back(static_cast<int64_t>(count));
        append_floats(out, values, count);
    };
    add(g.spatial, g.spatial_size);
    add(g.orientation, g.orientation_size);
    add(g.joint, g.joint_size);
    add(g.direct_joint, g.direct_joint_size);
    add(g.bounds_min, corners);
    add(g.bounds_max, corners);
    header.push_back(static_cast<int64_t>(out.size()));
    header.push_back(static_cast<int64_t>(corners));
    for (std::size_t k = 0; k < corners; ++k) out.push_back(word_as_float(g.grid_dims[k]));
    header.insert(header.end(), {g.cell_stride, g.theta_bins, g.phi_bins});
    header.resize(kOpticalSifGridHeaderWords, 0);
    for (const int64_t word : header) out.push_back(word_as_float(word));
    return out;
}

}  // namespace

OpticalInstanceState pack_optical_instance_state(const PrimitiveState& state, int32_t instances, uint64_t alignment) {
    OpticalInstanceState out;
    const InstanceTurbidThermalState* thermal = state.current_instance_thermal(instances);
    out.thermal = thermal != nullptr;
    out.sif = state.current_instance_sif_spectra(instances) != nullptr;
    static const std::vector<float> kZero{0.0f};
    const std::vector<float>* arrays[5] = {&kZero, &kZero, &kZero, &kZero, &kZero};
    if (out.thermal) {
        arrays[0] = &thermal->temperature_sunlit;
        arrays[1] = &thermal->temperature_shaded;
        arrays[2] = &thermal->sunlit_fraction;
        arrays[3] = &thermal->emissivity;
    }
    std::vector<float> sif;
    if (out.sif) {
        sif = sif_range(state, instances, out.sif_grids);
        arrays[4] = &sif;
    }
    const uint64_t a = std::max<uint64_t>(alignment, 4);
    uint64_t end = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        out.offset[k] = (end + a - 1) / a * a;
        out.bytes[k] = arrays[k]->size() * sizeof(float);
        end = out.offset[k] + out.bytes[k];
    }
    out.words.assign(end / 4, 0u);
    for (std::size_t k = 0; k < 5; ++k)
        std::memcpy(out.words.data() + out.offset[k] / 4, arrays[k]->data(), out.bytes[k]);
    return out;
}

}  // namespace tarn::vulkan
