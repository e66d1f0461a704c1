/*
 * Packs five per-instance float arrays into one word buffer, each at an aligned offset so that it
 * can be bound as its own range. One loop fixes offsets and sizes, and a second copies the values
 * once the total is known.
 */
#include "vulkan/optical_instance_state.h"

#include <algorithm>
#include <cstring>

namespace tarn::vulkan {

OpticalInstanceState pack_optical_instance_state(const PrimitiveState& state, int32_t instances, uint64_t alignment) {
    OpticalInstanceState out;
    const InstanceTurbidThermalState* thermal = state.current_instance_thermal(instances);
    const float* sif = state.current_instance_sif_spectra(instances);
    out.thermal = thermal != nullptr;
    out.sif = sif != nullptr;
    // An absent source still takes one zero float, so its ranges are not empty.
    static const std::vector<float> kZero{0.0f};
    const std::vector<float>* arrays[5] = {&kZero, &kZero, &kZero, &kZero, &kZero};
    if (out.thermal) {
        arrays[0] = &thermal->temperature_sunlit;
        arrays[1] = &thermal->temperature_shaded;
        arrays[2] = &thermal->sunlit_fraction;
        arrays[3] = &thermal->emissivity;
    }
    if (out.sif) arrays[4] = &state.instance_sif_spectra;
    const uint64_t a = std::max<uint64_t>(alignment, 4);
    uint64_t end = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        // Rounds up to the alignment: with 64 and both sources absent, the offsets are 0, 64, 128,
        // 192 and 256 and the total is 260 bytes.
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
