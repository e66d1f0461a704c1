// Thermal images of leaf crowns that emit from resident source fields: the
// Vulkan render reads the fields on the device (one bound as it is, two
// merged for the call) and agrees with the CPU module's image.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "../../../../common/turbid/turbid_field_fixtures.h"
#include "../../../lavapipe_device.h"
#include "../../../scene_fixture.h"
#include "tests/cpp/embree/resident_source_fixture.h"
#include "tests/cpp/scenes/turbid_backward_scenes.h"
#include "common/turbid/turbid_spectral_source.h"
#include "embree/embree_scene_manager.h"
#include "image_parity.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_field_buffers.h"

namespace {

using namespace tarn;
using backend::TurbidSceneResidency;

constexpr int32_t kWidth = 12, kHeight = 4;

float temperature(int crown) { return 300.0f + 50.0f * static_cast<float>(crown); }

// Black-body radiance at 10 um (W m^-2 sr^-1 nm^-1).
double planck_10um(double t) { return 1.191042972 / std::expm1(1438.7769 / t); }

// Leaf crowns of density 2 (spherical leaves: optical depth 1 at nadir) in
// the boxes [2k, 2k + 1] x [0, 1]^2 as instances k, black in the shortwave,
// seen from above at 10 um: columns 0-3 see the first, 8-11 the second.
template <class Scene>
void build_leaf_crowns(Scene& s, int crowns, bool sif = false) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.0f});
    s.set_thermal_mode(!sif, {sif ? 740.0f : 10000.0f});
    if (sif) s.set_sif_only_mode(true);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.set_optical_turbid_media({2.0f}, {0}, {1}, {0.0f}, {0});
    for (int k = 0; k < crowns; ++k) {
        const float x = 2.0f * static_cast<float>(k);
        s.add_instance(scene_test::add_box(s, {x, 0, 0}, {x + 1, 1, 1}, 0), 0, 0, 0, 1);
    }
    s.set_sensor(scene_test::nadir_camera(kWidth, kHeight, 1.5f, 0.5f, 3.0f, 1.0f));
    if (sif) {
        scene_test::require_turbid_fields(s);
    } else {
        scene_test::require_turbid_fields(s, "thermal_surface", scene_test::kThermalModels);
    }
    s.build();
}

// One domain per crown, its one owner's leaves spread over the crown's box,
// and an energy-balance state at the crown's own temperature (crowns
// 50 K apart: a field read for the wrong crown shows).
struct CrownDomains {
    TurbidSceneResidency host{"Embree"};
    std::vector<uint64_t> ids;
    std::vector<turbid::TurbidStateToken> states;

    bool sif;

    // Energy-balance states for thermal fields; with `sif`, static physiology
    // states whose yields differ between the crowns, absorbing in two bands.
    CrownDomains(int crowns, bool sif = false) : sif(sif) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int k = 0; k < crowns; ++k) {
            const uint64_t id = 20 + k, key = 60 + k;
            backend::TurbidDomainStorage::Resident r = test::make_resident(id, key, 1, 512, 1000 * k);
            r.accepted.sampling.max_samples_per_leaf_cell = 16;
            turbid::TurbidDomainComponent& c = r.components[0];
            c.model_id = 10 + k;  // owners of different crowns differ
            r.accepted.owners[0].model_id = c.model_id;
            for (turbid::TurbidLeafAreaSample& s : r.accepted.samples) {
                s.model_id = c.model_id;
                s.position = {2.0f * k + u(rng), u(rng), u(rng)};
                const float x = u(rng) - 0.5f, y = u(rng) - 0.5f, z = u(rng) - 0.5f;
                const float length = std::sqrt(x * x + y * y + z * z);
                s.normal = {x / length, y / length, z / length};
            }
            r.refresh_views();
            host.domains.relations.owners.push_back({70 + k, c.instance_id, c.model_id, c.medium_id, key});
            backend::TurbidScenePartRelation part;
            part.part_id = 700 + k;
            part.owner_id = 70 + k;
            part.medium_id = c.medium_id;
            part.domain_key = key;
            part.backend_instance_id = k;
            part.bounds_min = {2.0f * k, 0, 0};
            part.bounds_max = {2.0f * k + 1, 1, 1};
            test::add_box(host.domains.relations, part);
            host.domains.relations.parts.push_back(part);
            test::add_resident(host.domains, r);
            ids.push_back(id);
        }
        for (int k = 0; k < crowns; ++k) {
            const backend::TurbidDomainStorage::Resident& r = host.domains.resident(ids[k]);
            const std::size_t n = r.accepted.samples.size();
            backend::TurbidStateStorage next = host.states;
            next.publish(r, test::make_candidate(n));
            backend::TurbidStateCandidate c = test::make_candidate(
                n, sif ? turbid::TurbidWorkflowStage::kStaticPhysiology : turbid::TurbidWorkflowStage::kEnergyBalance, 1);
            c.sunlit[backend::TurbidStateField::kTemperature].assign(n, temperature(k));
            c.shaded[backend::TurbidStateField::kTemperature].assign(n, temperature(k));
            if (sif) {
                c.sunlit[backend::TurbidStateField::kPhiF].assign(n, 0.02f * (k + 1));
                c.shaded[backend::TurbidStateField::kPhiF].assign(n, 0.01f * (k + 1));
                backend::TurbidRadiationSpectrum& r = c.spectrum;
                r.wavelengths = {500, 600};
                r.band_widths = {10, 10};
                for (std::vector<float>* side : {&r.sunlit, &r.shaded, &r.sunlit_top, &r.sunlit_bottom, &r.shaded_top,
                                                 &r.shaded_bottom})
                    side->assign(2 * n, 1.0f);
            }
            states.push_back(next.publish(r, std::move(c)));
            backend::commit_turbid_states(host, std::move(next));
        }
    }

    // The first crown also shows a part of the second crown's domain, after
    // its own part.
    void show_second_domain_in_first_crown() {
        backend::TurbidSceneRelations& relations = host.domains.relations;
        backend::TurbidScenePartRelation part = relations.parts[1];
        part.part_id = 799;
        part.backend_instance_id = 0;
        part.bounds_min = {0, 0, 0};
        part.bounds_max = {1, 1, 1};
        test::add_box(relations, part);
        relations.parts.push_back(part);
    }

    // The domains, states and a thermal source field of each state (10 um,
    // emissivity 1) on `s`.
    template <class Scene>
    void install(Scene& s, const std::vector<float>& bands = {10000.0f}) const {
        s.commit_turbid_domains(backend::TurbidDomainStorage(host.domains), ids);
        s.commit_turbid_states(backend::TurbidStateStorage(host.states));
        const std::vector<float> emissivity(bands.size(), 1.0f);
        const std::vector<float> emission = {740}, excitation = {500, 600}, first = {1, 0.5f}, second = {0.5f, 1};
        for (const turbid::TurbidStateToken& state : states) {
            backend::TurbidFieldStage staged =
                sif ? backend::stage_turbid_sif_source(s.turbid_residency(),
                                                       {state, {emission.data(), {1}}, {excitation.data(), {2}},
                                                        {first.data(), {1, 2}}, {second.data(), {1, 2}}, -1.0, 1u << 24})
                    : backend::stage_turbid_thermal_source(s.turbid_residency(),
                                                           {state, {bands.data(), {bands.size()}},
                                                            {emissivity.data(), {bands.size()}}, 1u << 24});
            s.commit_turbid_fields(std::move(staged.fields));
        }
    }
};

class BackwardSourceFieldParity : public vulkan_test::LavapipeTest {
protected:
    // The CPU's and the device's images of `crowns` crowns emitting from the
    // fields of `domains`.
    static std::pair<backend::ImageResult, backend::ImageResult> render_crowns(const CrownDomains& domains, int crowns,
                                                                               bool sif = false) {
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        build_leaf_crowns(cpu_scene, crowns, sif);
        build_leaf_crowns(gpu_scene, crowns, sif);
        domains.install(cpu_scene);
        domains.install(gpu_scene);
        return {vulkan_test::render_cpu(cpu_scene, 32, 3),
                gpu_scene.simulate_backward(32, 3, requests::ProductRequest{true, false, false, 0})};
    }
};

// A crown's mean over its columns, with the standard error of that mean.
vulkan_test::BandMean crown_mean(const backend::ImageResult& r, int crown) {
    vulkan_test::BandMean m;
    double variance = 0.0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 8 * crown; x < 8 * crown + 4; ++x) {
            m.mean += r.radiance[static_cast<std::size_t>(y * kWidth + x)];
            variance += std::pow(static_cast<double>(r.standard_error[static_cast<std::size_t>(y * kWidth + x)]), 2);
        }
    }
    m.mean /= 4.0 * kHeight;
    m.standard_error = std::sqrt(variance) / (4.0 * kHeight);
    return m;
}

TEST_F(BackwardSourceFieldParity, CrownsEmitFromTheirResidentFieldsAsOnTheCpu) {
    for (const int crowns : {1, 2}) {
        SCOPED_TRACE(crowns);
        const CrownDomains domains(crowns);
        embree::EmbreeSceneManager cpu_scene;
        vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
        build_leaf_crowns(cpu_scene, crowns);
        build_leaf_crowns(gpu_scene, crowns);
        const requests::ProductRequest products{true, false, false, 0};
        const backend::ImageResult before = gpu_scene.simulate_backward(4, 3, products);
        domains.install(cpu_scene);
        domains.install(gpu_scene);
        const backend::ImageResult cpu = vulkan_test::render_cpu(cpu_scene, 32, 3);
        const backend::ImageResult gpu = gpu_scene.simulate_backward(32, 3, products);
        ASSERT_EQ(cpu.native_error_flags, 0);
        ASSERT_EQ(gpu.native_error_flags, 0);
        for (int k = 0; k < crowns; ++k) {
            const vulkan_test::BandMean c = crown_mean(cpu, k), g = crown_mean(gpu, k);
            // The crown's own B(10 um, T) through optical depth 1.
            EXPECT_LT(g.standard_error, 0.05 * g.mean) << k;
            EXPECT_NEAR(g.mean, planck_10um(temperature(k)) * (1.0 - std::exp(-1.0)), 4.0 * g.standard_error) << k;
            EXPECT_NEAR(g.mean, c.mean, 4.0 * std::hypot(c.standard_error, g.standard_error)) << k;
        }
        // Without fields the leaves have no temperature: nothing shows.
        for (const float v : before.radiance) EXPECT_EQ(v, 0.0f);
        const backend::ImageResult again = gpu_scene.simulate_backward(32, 3, products);
        EXPECT_EQ(again.radiance, gpu.radiance);
    }
}

// Fluorescence from SIF source fields, in the SIF-only mode, two crowns merged.
TEST_F(BackwardSourceFieldParity, CrownsFluoresceFromTheirResidentFieldsAsOnTheCpu) {
    const CrownDomains domains(2, true);
    const auto [cpu, gpu] = render_crowns(domains, 2, true);
    ASSERT_EQ(cpu.native_error_flags, 0);
    ASSERT_EQ(gpu.native_error_flags, 0);
    for (int k = 0; k < 2; ++k) {
        const vulkan_test::BandMean c = crown_mean(cpu, k), g = crown_mean(gpu, k);
        EXPECT_LT(g.standard_error, 0.05 * g.mean) << k;
        EXPECT_NEAR(g.mean, c.mean, 4.0 * std::hypot(c.standard_error, g.standard_error)) << k;
    }
    // The second crown's yield is twice the first's.
    EXPECT_GT(crown_mean(gpu, 1).mean, 1.5 * crown_mean(gpu, 0).mean);
}

// Which field and owner serve an instance is the CPU's choice: the owner of
// its first part. Two owners on one slab, the second's leaves 50 K cooler:
// the first's emission shows.
TEST_F(BackwardSourceFieldParity, ASlabOfTwoOwnersEmitsAsItsFirstPartsOwnerAsOnTheCpu) {
    test::SourceStateValues values;
    values.temperature = [](std::size_t i) { return i < 512 ? 300.0f : 250.0f; };
    embree::EmbreeSceneManager cpu_scene;
    vulkan::VulkanSceneManager gpu_scene(context(), vulkan_test::module_trace_shader());
    test::build_resident_source_slab(cpu_scene, 2);
    test::build_resident_source_slab(gpu_scene, 2);
    test::publish_thermal_source(cpu_scene, {10000.0f}, {1.0f}, values);
    test::publish_thermal_source(gpu_scene, {10000.0f}, {1.0f}, values);
    const backend::ImageResult cpu = vulkan_test::render_cpu(cpu_scene, 16, 4);
    const backend::ImageResult gpu = gpu_scene.simulate_backward(16, 4, requests::ProductRequest{true, false, false, 0});
    vulkan_test::expect_same_means(cpu, gpu);
}

// The first crown also shows a part of the second crown's domain, after its
// own part: its own field serves it, as on the CPU.
TEST_F(BackwardSourceFieldParity, ACrownOfTwoDomainsEmitsFromItsFirstPartsFieldAsOnTheCpu) {
    CrownDomains domains(2);
    domains.show_second_domain_in_first_crown();
    const auto [cpu, gpu] = render_crowns(domains, 2);
    ASSERT_EQ(cpu.native_error_flags, 0);
    ASSERT_EQ(gpu.native_error_flags, 0);
    for (int k = 0; k < 2; ++k) {
        const vulkan_test::BandMean c = crown_mean(cpu, k), g = crown_mean(gpu, k);
        EXPECT_NEAR(g.mean, planck_10um(temperature(k)) * (1.0 - std::exp(-1.0)), 4.0 * g.standard_error) << k;
        EXPECT_NEAR(g.mean, c.mean, 4.0 * std::hypot(c.standard_error, g.standard_error)) << k;
    }
}

// Each field's resident instance map is its share of that choice: the
// second crown's field does not claim the first crown, whose own part comes
// first.
TEST_F(BackwardSourceFieldParity, EachFieldsResidentInstanceMapHoldsOnlyTheInstancesItServes) {
    CrownDomains domains(2);
    domains.show_second_domain_in_first_crown();
    vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    build_leaf_crowns(s, 2);
    domains.install(s);
    const backend::TurbidFieldStorage& fields = s.turbid_residency().fields;
    const std::vector<std::vector<int32_t>> expected = {{0, -1}, {-1, 0}};
    for (int k = 0; k < 2; ++k) {
        const uint64_t id = fields.field_by_domain.at(domains.ids[static_cast<std::size_t>(k)]);
        const backend::TurbidFieldBufferEntry& entry = s.turbid_residency().field_buffers.at(id);
        ASSERT_EQ(entry.owner_map_words, 2u);
        std::vector<int32_t> map(2);
        static_cast<const vulkan::TurbidFieldBuffers&>(*entry.buffers)
            .slot(backend::TurbidFieldResidentBuffers::kOwnerMap)
            ->download(map.data(), map.size() * sizeof(int32_t));
        EXPECT_EQ(map, expected[static_cast<std::size_t>(k)]) << k;
    }
}

// A field of other bands than the image's cannot serve it: refused before
// any sample, the fields left resident.
TEST_F(BackwardSourceFieldParity, FieldBandsOtherThanTheImagesAreRefused) {
    const CrownDomains domains(1);
    vulkan::VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    build_leaf_crowns(s, 1);
    domains.install(s, {10000.0f, 11000.0f});
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            s.simulate_backward(1, 2, requests::ProductRequest{});
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Passive Turbid observation bands do not match the sensor. No fallback was performed.");
        }
    }
    EXPECT_EQ(s.turbid_residency().field_buffers.size(), 1u);
}

}  // namespace
