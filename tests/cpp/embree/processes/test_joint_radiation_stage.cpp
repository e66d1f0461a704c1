#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../../common/failure_message.h"
#include "../../common/process/joint_request_fixture.h"
#include "../../common/turbid/turbid_store_fixtures.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/joint_radiation_stage.h"
#include "joint_staging_fixture.h"

namespace {

using namespace tarn;
using backend::JointThermalSourcePublication;
using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;
using embree::EmbreeSceneManager;
using requests::LeafRRTRequest;
using embree::TurbidLeafRRTResult;

constexpr float kPi = 3.14159265f;
using test::kDomain;
using test::make_scene;

// One triangle in the open: every ray from it escapes to the sky.
void make_open_triangle(EmbreeSceneManager& s) {
    s.set_num_bands(1);
    s.upload_spectral_params({0.3f});
    s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.add_instance(s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 0, {}), 0, 0, 0, 1);
    s.build();
}

// What the stage handed the integrator, and the incident longwave it gets
// back: top = first_top + sample index, bottom = 1 on every sample.
struct RrtCall {
    int32_t samples = 0, rays = 0, depth = 0;
    bool thermal = false, sun = true;
    float sky = 0.0f;
    std::vector<int32_t> medium_ids, instance_ids, active_offsets, active_media, active_instances;
    std::vector<float> reflectance, back_reflectance, instance_radiance, primitive_temperature;
};

struct RecordingRrt {
    std::vector<RrtCall> calls;
    float first_top = 10.0f;
    int32_t short_by = 0;

    embree::TurbidLeafRRTCall function() {
        return [this](const EmbreeSceneManager& scene, const LeafRRTRequest& q) {
            const auto media = scene.optical_turbid_media().size();
            const auto instances = static_cast<std::size_t>(scene.num_instances());
            RrtCall c;
            c.samples = q.n_leaf_samples();
            c.rays = q.rays_per_sample;
            c.depth = q.max_depth;
            c.thermal = q.thermal_mode;
            c.sun = q.sun_irradiance.given();
            c.sky = q.sky_diffuse_radiance.data[0];
            const auto n = static_cast<std::size_t>(q.n_leaf_samples());
            c.medium_ids.assign(q.medium_ids.data, q.medium_ids.data + n);
            c.instance_ids.assign(q.instance_ids.data, q.instance_ids.data + n);
            c.active_offsets.assign(q.active_medium_offsets.data, q.active_medium_offsets.data + n + 1);
            const auto active = static_cast<std::size_t>(q.active_medium_ids.size);
            c.active_media.assign(q.active_medium_ids.data, q.active_medium_ids.data + active);
            c.active_instances.assign(q.active_instance_ids.data, q.active_instance_ids.data + active);
            c.reflectance.assign(q.medium_reflectance.data, q.medium_reflectance.data + media);
            c.back_reflectance.assign(q.medium_back_reflectance.data, q.medium_back_reflectance.data + media);
            c.instance_radiance.assign(q.instance_lw_radiance.data, q.instance_lw_radiance.data + instances);
            c.primitive_temperature.assign(q.primitive_temperatures, q.primitive_temperatures + q.n_primitive_values);
            calls.push_back(c);
            TurbidLeafRRTResult r;
            for (std::size_t k = 0; k + short_by < n; ++k) {
                r.absorbed_top.push_back(first_top + static_cast<float>(k));
                r.absorbed_bottom.push_back(1.0f);
            }
            return r;
        };
    }
};

// A request's state as a solve starts it, and its staged publication.
struct Stage {
    OwnedJointThermoPhysiologyRequest request;
    JointThermoPhysiologyState state;
    JointThermalSourcePublication publication;

    explicit Stage(OwnedJointThermoPhysiologyRequest r)
        : request(std::move(r)), state(backend::initial_joint_state(request)) {}

    void run(const EmbreeSceneManager& scene, embree::TurbidLeafRRTCall rrt) {
        embree::stage_joint_radiation({scene, request, state, publication, std::move(rrt)});
    }
};

// Turbid owner elements of the resident domain: owner o on instance o, medium 0.
OwnedJointThermoPhysiologyRequest turbid_owners(std::vector<uint32_t> owners) {
    std::vector<physiology::JointElementDescriptor> elements;
    for (std::size_t i = 0; i < owners.size(); ++i)
        elements.push_back(test::joint_surface(20 + i, physiology::kJointTurbidOwner, owners[i]));
    OwnedJointThermoPhysiologyRequest r = test::joint_request(elements);
    for (std::size_t i = 0; i < owners.size(); ++i) {
        r.domain_ids[i] = kDomain;
        r.transport_medium_ids[i] = 0;
        r.transport_instance_ids[i] = static_cast<int32_t>(owners[i]);
    }
    return r;
}

// Under an isotropic sky, a one-sided surface takes in pi L_sky on its top
// face and a two-sided one as much again on its bottom; the terrain element
// over the same primitive likewise, with its own emissivity, and its source
// wins on the primitive.
TEST(JointRadiationStage, OpenTriangleAbsorbsTheSkyAllRound) {
    EmbreeSceneManager scene;
    make_open_triangle(scene);
    for (float sides : {1.0f, 2.0f}) {
        OwnedJointThermoPhysiologyRequest r =
            test::joint_request({test::joint_surface(1, physiology::kJointMeshPrimitive, 0),
                                 test::joint_prescribed(2, physiology::kJointTerrain, 0)});
        r.terrain_primitive_indices = {0};
        r.emissivity = {0.9f, 0.8f};
        r.sidedness = {sides, sides};
        r.initial_temperature_sunlit[1] = r.initial_temperature_shaded[1] = 280.0f;
        Stage s(std::move(r));
        int calls = 0;
        s.run(scene, [&](const EmbreeSceneManager& sc, const LeafRRTRequest& q) {
            ++calls;
            return embree::run_turbid_leaf_rrt_in_process_cpu(sc, q);
        });
        const float sky = kPi * 350.0f;
        EXPECT_EQ(calls, 1);
        EXPECT_NEAR(s.state.absorbed_longwave[0], 0.9f * sides * sky, 1e-5f * sky) << sides;
        EXPECT_NEAR(s.state.absorbed_longwave[1], 0.8f * sides * sky, 1e-5f * sky) << sides;
        EXPECT_EQ(s.state.primitive_temperature, std::vector<float>{280.0f});
        EXPECT_EQ(s.state.primitive_emissivity, std::vector<float>{0.8f});
    }
}

// Sources where no element sets them: the air temperature, emissivities
// 0.96 and 0.98, a sunlit fraction of 1. An element's primitive carries its
// radiative temperature, its instance its branches; the publication copies them.
TEST(JointRadiationStage, SourcesDefaultWhereNoElementSetsThem) {
    EmbreeSceneManager scene;
    make_scene(scene);
    OwnedJointThermoPhysiologyRequest r = turbid_owners({0, 1});
    r.element_table.push_back(test::joint_prescribed(9, physiology::kJointMeshPrimitive, 1));
    r.view_owned_elements();
    for (const backend::JointFloatArray& a : backend::kJointFloatArrays) (r.*a.member).push_back((r.*a.member)[0]);
    r.domain_ids.push_back(0);
    r.transport_medium_ids.push_back(-1);
    r.transport_instance_ids.push_back(-1);
    r.initial_temperature_sunlit[2] = 300.0f;
    r.initial_temperature_shaded[2] = 290.0f;
    r.sunlit_fraction[2] = 0.5f;
    r.emissivity[2] = 0.9f;
    r.transport_instance_ids[1] = 0;  // both owners on instance 0: the last one wins
    r.emissivity[1] = 0.95f;
    r.air_temperature = 288.0f;
    Stage s(std::move(r));
    RecordingRrt rrt;
    s.run(scene, rrt.function());

    const float trad = static_cast<float>(std::pow(0.5 * std::pow(300.0, 4) + 0.5 * std::pow(290.0, 4), 0.25));
    EXPECT_EQ(s.state.primitive_temperature, (std::vector<float>{288.0f, trad}));
    EXPECT_EQ(s.state.primitive_emissivity, (std::vector<float>{0.96f, 0.9f}));
    EXPECT_EQ(s.state.instance_temperature, (std::vector<float>{295.0f, 288.0f}));
    EXPECT_EQ(s.state.instance_emissivity, (std::vector<float>{0.95f, 0.98f}));
    const JointThermalSourcePublication& p = s.publication;
    EXPECT_EQ(p.primitive_temperature, s.state.primitive_temperature);
    EXPECT_EQ(p.primitive_emissivity, s.state.primitive_emissivity);
    EXPECT_EQ(p.instance_temperature_sunlit, (std::vector<float>{297.0f, 288.0f}));
    EXPECT_EQ(p.instance_temperature_shaded, (std::vector<float>{293.0f, 288.0f}));
    EXPECT_EQ(p.instance_sunlit_fraction, (std::vector<float>{0.6f, 1.0f}));
    EXPECT_EQ(p.instance_emissivity, s.state.instance_emissivity);
    ASSERT_EQ(rrt.calls.size(), 2u);
    EXPECT_EQ(rrt.calls[0].primitive_temperature, s.state.primitive_temperature);
}

// The instance radiance of turbid vegetation: its sunlit and shaded
// emission mixed by the sunlit fraction, with the instance's emissivity, per
// steradian; it reaches both passes.
TEST(JointRadiationStage, TurbidInstancesRadiateTheirMixedEmission) {
    EmbreeSceneManager scene;
    make_scene(scene);
    OwnedJointThermoPhysiologyRequest r = turbid_owners({0, 1});
    r.initial_temperature_sunlit = {300.0f, 300.0f};
    r.initial_temperature_shaded = {290.0f, 290.0f};
    r.sunlit_fraction = {0.5f, 0.5f};
    r.emissivity = {0.98f, 0.98f};
    Stage s(std::move(r));
    RecordingRrt rrt;
    s.run(scene, rrt.function());
    ASSERT_EQ(rrt.calls.size(), 2u);
    for (const RrtCall& c : rrt.calls) {
        EXPECT_NEAR(c.instance_radiance[0], 134.1912f, 1e-3f);
        EXPECT_EQ(c.instance_radiance[1], c.instance_radiance[0]);
    }
    s.state.sunlit_fraction[1] = 1.0f;
    const std::vector<float> radiance = embree::joint_turbid_thermal_emission(s.request, s.state);
    EXPECT_NEAR(radiance[1], 0.98f * 5.670374419e-8f * std::pow(300.0f, 4.0f) / kPi, 1e-3f);
    // Leaves emit only where both temperatures emit: none at 0 K or below or NaN, even in the shade of a
    // fully sunlit crown; at the hottest that emits, the law's value.
    const struct {
        float sunlit, shaded;
        double radiance;
    } cases[] = {{300.0f, -290.0f, 0.0}, {300.0f, 0.0f, 0.0}, {std::nanf(""), 290.0f, 0.0},
                 {1e9f, 1e9f, 0.98 * 5.670374419e-8 * 1e36 / 3.141592653589793}};
    for (const auto& c : cases) {
        s.state.temperature_sunlit[1] = c.sunlit;
        s.state.temperature_shaded[1] = c.shaded;
        EXPECT_NEAR(embree::joint_turbid_thermal_emission(s.request, s.state)[1], c.radiance, c.radiance * 1e-6)
            << c.sunlit << " K sunlit, " << c.shaded << " K shaded";
    }
}

// The mesh pass: one sample per primitive, at its centroid, in no medium; a
// mesh element takes its top face (and bottom face with two sides) times its
// emissivity, a terrain element the area-weighted mean over its primitives.
TEST(JointRadiationStage, MeshPassWeighsTerrainByArea) {
    EmbreeSceneManager scene;
    make_scene(scene);
    OwnedJointThermoPhysiologyRequest r = test::joint_request(
        {test::joint_surface(1, physiology::kJointMeshPrimitive, 1),
         test::joint_surface(2, physiology::kJointTerrain, 0), test::joint_surface(3, physiology::kJointTerrain, 0)});
    r.terrain_primitive_indices = {0, 1};
    r.emissivity = {0.5f, 0.5f, 1.0f};
    r.sidedness = {2.0f, 1.0f, 2.0f};
    Stage s(std::move(r));
    RecordingRrt rrt;  // top 10 and 11, bottom 1
    s.run(scene, rrt.function());
    ASSERT_EQ(rrt.calls.size(), 1u);
    const RrtCall& c = rrt.calls[0];
    EXPECT_EQ(c.samples, 2);
    EXPECT_EQ(c.medium_ids, (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(c.active_offsets, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(c.thermal && !c.sun);
    EXPECT_EQ(c.sky, 350.0f);
    EXPECT_EQ(c.rays, 4);
    EXPECT_EQ(c.depth, 3);
    EXPECT_FLOAT_EQ(s.state.absorbed_longwave[0], 0.5f * (11.0f + 1.0f));
    EXPECT_FLOAT_EQ(s.state.absorbed_longwave[1], 0.5f * (0.5f * 10.0f + 2.0f * 11.0f) / 2.5f);
    EXPECT_FLOAT_EQ(s.state.absorbed_longwave[2], (0.5f * 11.0f + 2.0f * 12.0f) / 2.5f);

    s.request.terrain_primitive_indices.clear();
    s.run(scene, rrt.function());
    EXPECT_EQ(s.state.absorbed_longwave[1], 0.0f);
    EXPECT_EQ(s.state.absorbed_longwave[2], 0.0f);
}

// A turbid pass per domain over its samples in owner order: each sample in
// its owner's medium and instance, the leaf reflectance 1 - emissivity, and
// every owner the leaf-area weighted mean of both faces times its emissivity.
TEST(JointRadiationStage, TurbidPassWeighsSamplesByLeafArea) {
    EmbreeSceneManager scene;
    make_scene(scene);
    OwnedJointThermoPhysiologyRequest r = turbid_owners({1, 0});  // element 0 is owner 1
    r.emissivity = {0.9f, 0.8f};
    Stage s(std::move(r));
    RecordingRrt rrt;
    rrt.first_top = 1.0f;  // top 1 to 4, bottom 1
    s.run(scene, rrt.function());
    ASSERT_EQ(rrt.calls.size(), 2u);
    EXPECT_EQ(rrt.calls[0].reflectance, std::vector<float>{1.0f - 0.8f});
    const RrtCall& c = rrt.calls[1];
    EXPECT_EQ(c.samples, 4);
    EXPECT_EQ(c.medium_ids, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(c.instance_ids, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(c.active_offsets, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(c.active_instances, (std::vector<int32_t>{0, 0, 1, 1}));
    EXPECT_EQ(c.back_reflectance, c.reflectance);
    // Owner 0: samples of weights 1 and 2 with 1 + 2 and 1 + 3; owner 1: weights 3, 4 with 1 + 4, 1 + 5.
    EXPECT_FLOAT_EQ(s.state.absorbed_longwave[1], 0.8f * (1.0f * 2.0f + 2.0f * 3.0f) / 3.0f);
    EXPECT_FLOAT_EQ(s.state.absorbed_longwave[0], 0.9f * (3.0f * 4.0f + 4.0f * 5.0f) / 7.0f);
}

TEST(JointRadiationStage, ElementsOutsideTheSceneAreRefused) {
    EmbreeSceneManager scene;
    make_scene(scene);
    struct Case {
        std::function<void(OwnedJointThermoPhysiologyRequest&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {[](auto& r) { r.element_table.push_back(test::joint_surface(9, physiology::kJointMeshPrimitive, 2)); },
         "joint Mesh primitive index is outside the scene"},
        {[](auto& r) {
             r.element_table.push_back(test::joint_surface(9, physiology::kJointTerrain, 0));
             r.terrain_primitive_indices = {1, 2};
         },
         "joint terrain primitive index is outside the scene"},
        {[](auto& r) { r.transport_instance_ids[1] = 2; }, "joint Turbid transport instance is outside the scene"},
        {[](auto& r) { r.transport_instance_ids[1] = -1; }, "joint Turbid transport instance is outside the scene"},
        {[](auto& r) { r.transport_medium_ids[1] = -1; }, "joint Turbid medium is outside the optical table"},
        {[](auto& r) { r.transport_medium_ids[1] = 1; }, "joint Turbid medium is outside the optical table"},
        {[](auto& r) {
             r.domain_ids = {8, 8};
         },
         "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed."},
        {[](auto& r) { r.element_table[1].local_index = 0; }, "joint Turbid owner index is invalid or duplicated"},
        {[](auto& r) { r.element_table[1].local_index = 2; }, "joint Turbid owner index is invalid or duplicated"},
        {[](auto& r) { r.domain_ids[1] = 0; }, "joint request does not cover every resident Turbid owner"},
    };
    for (const Case& c : cases) {
        OwnedJointThermoPhysiologyRequest r = turbid_owners({0, 1});
        c.edit(r);
        const std::size_t n = r.element_table.size();
        for (const backend::JointFloatArray& a : backend::kJointFloatArrays) (r.*a.member).resize(n, 1.0f);
        r.domain_ids.resize(n, 0);
        r.transport_medium_ids.resize(n, -1);
        r.transport_instance_ids.resize(n, -1);
        r.view_owned_elements();
        Stage s(std::move(r));
        RecordingRrt rrt;
        EXPECT_EQ(test::failure([&] { s.run(scene, rrt.function()); }), c.message);
    }
    Stage s(turbid_owners({0, 1}));
    RecordingRrt rrt;
    rrt.short_by = 1;
    EXPECT_EQ(test::runtime_failure([&] { s.run(scene, rrt.function()); }),
              "native leaf RRT result length does not match samples");
}

}  // namespace
