#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/cpp/scenes/backward_scenes.h"
#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../shader_directory.h"
#include "../../thrown_message.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::vulkan;
using tarn::EnergyPolicy;
using tarn::MaterialType;
using tarn::backend::EnergyBalanceResult;
using vulkan_test::thrown_message;

// The arguments of run_energy_balance_multiband_gpu, one band by default.
struct Multiband {
    int32_t n_bands = 1, n_samples = 4, max_depth = 4;
    std::vector<float> sun{1000.0f}, sky{0.0f}, table;
    tarn::float3 sun_direction{0.0f, 0.0f, 1.0f};
    bool two_sided = true;
    std::vector<float> albedos, reflectance, back_reflectance, transmittance;

    EnergyBalanceResult run(VulkanSceneManager& s) const {
        return s.run_energy_balance_multiband_gpu(n_bands, n_samples, max_depth, sun, sky, table, sun_direction.x,
                                                  sun_direction.y, sun_direction.z, two_sided, albedos, reflectance,
                                                  back_reflectance, transmittance);
    }
};

// One band: a 100 m square at z = 0 of a registered Lambertian model of
// reflectance `rho`, or, with `registered` false, of a plain material that
// takes the caller's optics.
void build_plate(VulkanSceneManager& s, float rho, bool registered, int32_t bands = 1) {
    s.set_num_bands(bands);
    s.upload_spectral_params(std::vector<float>(static_cast<std::size_t>(bands), rho));
    s.set_thermal_mode(false, std::vector<float>(static_cast<std::size_t>(bands), 550.0f));
    if (registered) {
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    } else {
        s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
    }
    s.add_instance(scene_test::add_rectangle(s, -50, -50, 50, 50, 0, 0), 0, 0, 0, 1);
    scene_test::require_constant_optical_fields(s);
    s.build();
}

class EnergyBalanceMultiband : public vulkan_test::LavapipeTest {};

// The checks of the request, in the order they run: each case also breaks
// every check after it, so a check run out of order is caught.
TEST_F(EnergyBalanceMultiband, ChecksRunInTheirOrder) {
    struct Case {
        const char* message;
        void (*apply)(bool& requirements, Multiband&);
    };
    const Case cases[] = {
        {"Field program requirement mismatch: native scene has no compiler Field requirements. No fallback was performed.",
         [](bool& requirements, Multiband&) { requirements = false; }},
        {"Vulkan energy balance n_bands must be positive (n_bands 0)", [](bool&, Multiband& m) { m.n_bands = 0; }},
        {"Vulkan energy balance max_depth must be positive (max_depth 0)", [](bool&, Multiband& m) { m.max_depth = 0; }},
        {"Vulkan energy balance sun and sky arrays must match n_bands (n_bands 1, sun values 1, sky values 2)", [](bool&, Multiband& m) { m.sky.push_back(1.0f); }},
        {"Vulkan directional sky must have n_bands * 16 * 32 values (n_bands 1, values 511)", [](bool&, Multiband& m) { m.table.assign(511, 0.0f); }},
        {"Vulkan energy balance albedos must have bands * n_primitives values (bands 1, n_primitives 2, values 3)", [](bool&, Multiband& m) { m.albedos.assign(3, 0.0f); }},
        {"Vulkan split optics must have bands * n_primitives values (n_bands 1, n_primitives 2, sw_reflectance values 2, "
         "sw_back_reflectance values 0, sw_transmittance values 0)",
         [](bool&, Multiband& m) { m.reflectance.assign(2, 0.2f); }},
    };
    for (std::size_t k = std::size(cases); k-- > 0;) {
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        s.set_num_bands(1);
        s.upload_spectral_params({0.2f});
        s.set_thermal_mode(false, {550.0f});
        s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, 0);
        s.add_instance(scene_test::add_rectangle(s, 0, 0, 1, 1, 0, 0), 0, 0, 0, 1);
        s.build();
        bool requirements = true;
        Multiband m;
        for (std::size_t j = std::size(cases); j-- > k;) cases[j].apply(requirements, m);
        if (requirements) scene_test::require_constant_optical_fields(s);
        const std::string message = k == 0 ? thrown_message<std::runtime_error>([&] { m.run(s); })
                                           : thrown_message<std::invalid_argument>([&] { m.run(s); });
        EXPECT_EQ(message, cases[k].message) << k;
        EXPECT_EQ(s.pipeline_creation_seconds() + s.dispatch_seconds(), 0.0) << k;
    }
}

// 33 bands run as passes of 32 and 1 band at offsets 0 and 32; a probe in
// place of the shader writes what identifies each band it was handed, and
// every result vector holds the 33 bands band-major as one pass would.
TEST_F(EnergyBalanceMultiband, ThirtyThreeBandsRunInTwoPassesLaidOutAsOne) {
    vulkan_test::ShaderDirectory shaders;
    shaders.put_probe("energy_balance_band_probe.spv", "energy_balance_radiation_constant.spv");
    VulkanSceneManager s(context(), shaders.trace_shader());
    build_plate(s, 0.2f, false, 33);
    const std::size_t n = 2, bands = 33;
    Multiband m;
    m.n_bands = 33;
    m.sun.resize(bands);
    m.sky.assign(bands, 1.0f);
    m.table.assign(bands * 512, 0.0f);
    m.albedos.resize(bands * n);
    for (std::size_t b = 0; b < bands; ++b) {
        m.sun[b] = 100.0f + static_cast<float>(b);
        m.table[b * 512] = 1000.0f + static_cast<float>(b);  // a radiance, distinct from the sun's
        for (std::size_t i = 0; i < n; ++i)  // distinct albedos within [0, 1]
            m.albedos[b * n + i] = (static_cast<float>(b) + 0.5f * static_cast<float>(i)) / 64.0f;
    }
    const EnergyBalanceResult r = m.run(s);
    ASSERT_EQ(r.top.size(), bands * n);
    ASSERT_EQ(r.bottom.size(), bands * n);
    for (std::size_t b = 0; b < bands; ++b)
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = b * n + i;
            EXPECT_EQ(r.top[at], static_cast<float>(b)) << at;
            EXPECT_EQ(r.direct_top[at], m.sun[b]) << at;
            EXPECT_EQ(r.bottom[at], m.albedos[at]) << at;
            EXPECT_EQ(r.direct_bottom[at], m.table[b * 512]) << at;
        }
    EXPECT_EQ(r.sunlit_fraction, std::vector<float>(n, 0.0f));  // the first pass's
    // Requirements without the partition quantity: no partitioned vectors, zero flags.
    EXPECT_TRUE(r.partitioned_top.empty() && r.partitioned_bottom.empty() && r.partitioned_direct_top.empty() &&
                r.partitioned_direct_bottom.empty());
    EXPECT_EQ(r.absorption_partition_valid, std::vector<uint8_t>(n, 0));
    EXPECT_TRUE(s.last_absorption_partition_valid().empty());
    EXPECT_EQ(r.execution.executor, "vulkan.ray_query.radiation_field_process");
    EXPECT_EQ(r.execution.field_program_profile, "constant");
    EXPECT_GE(r.execution.dispatch_seconds, 0.0);
}

// A Lambertian plate of reflectance 0.2 under a sun of 1000 at the zenith
// and no sky absorbs 800 on top, all of it direct and sunlit, and nothing
// below; the single band reports the 1000 arriving. The same through a
// registered model's closure and through the caller's albedo. Repeated calls
// give the same bits.
TEST_F(EnergyBalanceMultiband, LambertianPlateAbsorbsWhatItDoesNotReflect) {
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        build_plate(s, 0.2f, registered);
        Multiband m;
        if (!registered) m.albedos.assign(2, 0.2f);
        const EnergyBalanceResult r = m.run(s);
        ASSERT_EQ(r.top.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(r.top[i], 800.0f, 1e-2f);
            EXPECT_NEAR(r.direct_top[i], 800.0f, 1e-2f);
            EXPECT_EQ(r.bottom[i], 0.0f);
            EXPECT_EQ(r.direct_bottom[i], 0.0f);
            EXPECT_NEAR(r.sunlit_fraction[i], 1.0f, 1e-6f);
        }
        EXPECT_EQ(m.run(s).top, r.top);
        const EnergyBalanceFaces single = s.run_energy_balance_gpu(0, 4, 1000.0f, 0.0f, 0.0f, 0, 0, 1, false, {0.2f, 0.2f});
        for (const float v : single.first) EXPECT_NEAR(v, 1000.0f, 1e-2f);
    }
}

}  // namespace
