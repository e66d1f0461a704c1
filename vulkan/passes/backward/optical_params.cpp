/*
 * Fills the parameter block the optical shaders read, addressing each word by its byte offset. The
 * block is packed once from the scene and request, then the batch words are overwritten in place
 * before each submission while the rest stays as packed. The offsets are a contract with the
 * shaders, so a moved field must move on both sides.
 */
#include "vulkan/passes/backward/optical_params.h"

#include <cstring>

namespace tarn::vulkan {
namespace {

// Offsets are in bytes and must be multiples of 4, as the division drops any remainder. Signed and
// float values are copied bit for bit, not converted.
class Writer {
public:
    explicit Writer(GpuOpticalParams& p) : p_(p) {}
    void u(uint32_t offset, uint32_t v) { p_[offset / 4] = v; }
    void i(uint32_t offset, int32_t v) { std::memcpy(&p_[offset / 4], &v, 4); }
    void f(uint32_t offset, float v) { std::memcpy(&p_[offset / 4], &v, 4); }
    void f3(uint32_t offset, float3 v) {
        f(offset, v.x);
        f(offset + 4, v.y);
        f(offset + 8, v.z);
    }

private:
    GpuOpticalParams& p_;
};

}  // namespace

GpuOpticalParams pack_optical_params(const OpticalParamsInputs& in) {
    // Zeroed first: the words at 208, 216 and 220 stay 0 until a batch is set, and those from 260
    // on are never written.
    GpuOpticalParams p{};
    Writer w(p);
    const backend::SensorData& s = in.sensor;
    w.i(0, s.width);
    w.i(4, s.height);
    w.i(8, in.bands);
    w.i(12, in.spp);
    w.f(16, s.ortho_width);
    w.f(20, s.ortho_height);
    w.f(24, s.fov);
    w.i(28, s.reserved0[0]);
    w.i(32, s.type);
    w.i(36, s.projection_type);
    w.u(40, in.terrain_following ? 1u : 0u);
    w.i(44, in.sky.directional_offset);
    for (uint32_t k = 0; k < 16; ++k) w.f(48 + 4 * k, s.camera_to_world[k]);
    // Three floats fill bytes 112 to 123, which leaves 124 for the count written next.
    w.f3(112, in.emitter.direction);
    w.u(124, in.primitive_temperature_count);
    w.f3(128, in.sky.sun_direction);
    w.u(140, in.primitive_emissivity_count);
    w.f(144, in.repetition.scene_x_size);
    w.f(148, in.repetition.scene_y_size);
    w.f(152, in.scene_max_z);
    w.i(156, in.repetition.num_repetitions);
    w.u(160, in.emission_mode);
    w.u(164, in.wavelength_index);
    w.u(168, in.primitive_temperatures ? 1u : 0u);
    w.i(172, in.fluorescence_matrix_set_id);
    w.u(176, in.primitive_sif_slots ? 1u : 0u);
    w.u(180, in.primitive_count);
    w.i(184, in.bands);
    // One bit per flag: instance thermal state with sided SIF gives 1 + 8 = 9.
    w.u(188, (in.instance_thermal ? 1u : 0u) | (in.instance_sif ? 2u : 0u) | (in.passive_observation ? 4u : 0u) |
                 (in.sided_sif ? 8u : 0u) | (in.primitive_emissivities ? 16u : 0u) |
                 (in.preassembled_sif ? 32u : 0u) | (in.instance_sif_grids ? 64u : 0u));
    w.i(192, in.emitter.spectral_offset);
    w.i(196, in.sky.uniform_offset);
    w.i(200, in.max_depth);
    w.i(204, in.sky.hosek_wilkie_offset);
    // The render's full sample count, which survives the batch updates that replace the word at
    // 12.
    w.u(212, static_cast<uint32_t>(in.spp));
    w.u(224, 5u);  // revision of this block's layout
    w.u(228, in.media);
    w.u(232, in.medium_ids);
    w.f(236, in.scene_min_z);
    const requests::ProductRequest& r = in.products;
    w.u(240, (r.standard_error ? 1u : 0u) | (r.event_aov ? 2u : 0u) | (r.scattering_order ? 4u : 0u));
    w.i(244, r.max_output_order);
    // Two more than the highest order: a maximum order of 3 gives 5, and 0 means the product is
    // off.
    w.u(248, r.scattering_order ? static_cast<uint32_t>(r.max_output_order) + 2u : 0u);
    w.u(252, r.scattering_order && in.homogeneous_medium ? 1u : 0u);
    w.f(256, in.scene_extent);
    return p;
}

// Must run before each upload; until then the word at 12 holds all samples and the row count is 0.
void set_optical_params_batch(GpuOpticalParams& params, const OpticalSubmission& s) noexcept {
    params[12 / 4] = static_cast<uint32_t>(s.passes);
    params[208 / 4] = static_cast<uint32_t>(s.first_pass);
    params[216 / 4] = static_cast<uint32_t>(s.first_row);
    params[220 / 4] = static_cast<uint32_t>(s.rows);
}

}  // namespace tarn::vulkan
