// Thermal and SIF source fields on a Vulkan scene: the commit assembles the
// field on the device and computes its spectra there over the cells it
// produced, equal to the CPU module's; a source built again on the same state
// reassembles the same cells; a failure at the source changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "../../common/turbid/turbid_field_fixtures.h"
#include "../lavapipe_device.h"
#include "../shader_directory.h"
#include "../thrown_message.h"
#include "../scene_fixture.h"
#include "common/turbid/turbid_spectral_source.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_field_buffers.h"

namespace {

using namespace tarn::backend;
using tarn::test::FieldScene;
using tarn::test::kFieldDomain;
using tarn::test::make_candidate;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;
using tarn::vulkan::VulkanSceneManager;

// Holds one domain and state twice, in a CPU scene and in a Vulkan scene, so that a test can run
// the same staging callable through on_host and on_device and compare the committed fields.
class TurbidFieldSources : public vulkan_test::LavapipeTest {
protected:
    // Two owners of 40 samples at seeded places and normals, at most 4 per
    // leaf; a static physiology state with uneven temperatures and yields
    // and absorbed spectra on two bands.
    FieldScene host{2, 40, 4};
    // Names the published state in both scenes. The staging callables capture it by reference, so
    // a test that publishes another state must assign the new token here.
    TurbidStateToken state;
    VulkanSceneManager device{context(), vulkan_test::module_trace_shader()};

    // The seed is fixed, so every run draws the same scene. The state is published on the host
    // first and the stores are then copied to the device; publishing separately on each side would
    // not guarantee equal tokens.
    void SetUp() override {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<tarn::turbid::TurbidLeafAreaSample>& samples = host.samples();
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The first 40 samples belong to the first owner and get x in 0 to 1; the others are
            // shifted by one, so the two owners stand side by side.
            const float o = i < 40 ? 0.0f : 1.0f;
            samples[i].position = {o + u(rng), u(rng), u(rng)};
            const float x = u(rng) - 0.5f, y = u(rng) - 0.5f, z = u(rng) - 0.5f;
            const float length = std::sqrt(x * x + y * y + z * z);
            samples[i].normal = {x / length, y / length, z / length};
            // Weights stay between 0.5 and 1.5, so no sample vanishes from the sums by having zero
            // weight.
            samples[i].weight = 0.5f + u(rng);
        }
        const std::size_t n = host.sample_count();
        TurbidStateCandidate c = make_candidate(n, TurbidWorkflowStage::kStaticPhysiology, 2);
        TurbidRadiationSpectrum& r = c.spectrum;
        r.wavelengths = {500, 600};
        r.band_widths = {10, 10};
        for (std::size_t i = 0; i < n; ++i) {
            c.p_sun[i] = u(rng);
            c.sunlit[TurbidStateField::kTemperature][i] = 290 + 20 * u(rng);
            c.shaded[TurbidStateField::kTemperature][i] = 285 + 10 * u(rng);
            c.sunlit[TurbidStateField::kPhiF][i] = 0.02f * u(rng);
            c.shaded[TurbidStateField::kPhiF][i] = 0.01f * u(rng);
            // All six spectra are drawn independently: the top and bottom values are not made to
            // add up to the sunlit or shaded ones.
            for (std::vector<float>* side : {&r.sunlit, &r.shaded, &r.sunlit_top, &r.sunlit_bottom, &r.shaded_top,
                                             &r.shaded_bottom}) {
                // Both bands of a sample are appended together, so the band index runs fastest.
                side->push_back(u(rng));
                side->push_back(u(rng));
            }
        }
        state = host.publish(std::move(c));
        // The same domain and states on the device, under the same tokens.
        device.commit_turbid_domains(TurbidDomainStorage(host.scene.domains), {kFieldDomain});
        device.commit_turbid_states(TurbidStateStorage(host.scene.states));
    }

    // Commits what the callable stages against the device scene and returns the committed field.
    // The staged token only supplies the field id; the token to resolve is taken from the stored
    // entry, since the commit assembles the field. The reference points into the scene's store, so
    // a test that builds again must copy what it still needs.
    template <class Stage>
    const OwnedTurbidField& on_device(Stage&& stage) {
        TurbidFieldStage staged = stage(device.turbid_residency());
        const TurbidFieldToken token = staged.token;
        device.commit_turbid_fields(std::move(staged.fields));
        const TurbidSceneResidency& t = device.turbid_residency();
        return t.fields.resolve(t.fields.fields.at(token.field_id).token(), t.domains, t.states);
    }

    // The CPU counterpart of on_device. Here the staged token itself still finds the field after
    // the commit.
    template <class Stage>
    const OwnedTurbidField& on_host(Stage&& stage) {
        TurbidFieldStage staged = stage(host.scene);
        commit_turbid_fields(host.scene, std::move(staged.fields));
        return host.field(staged.token);
    }
};

// The largest |a - b| / |b| over two spectra of one size (0 where both are 0).
double max_relative_difference(const std::vector<float>& a, const std::vector<float>& b) {
    // A failed EXPECT does not return, so the loop below is bounded by both sizes.
    EXPECT_EQ(a.size(), b.size());
    double worst = 0.0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        // Skipping equal values avoids 0 / 0 for empty bins. A zero in b against a nonzero a gives
        // infinity, which exceeds any tolerance.
        if (a[k] == b[k]) continue;
        worst = std::max(worst, std::fabs(double(a[k]) - double(b[k])) / std::fabs(double(b[k])));
    }
    return worst;
}

// Keeps the stored order, so comparing two results checks the order of the cells as well as which
// cells there are.
std::vector<uint64_t> sort_keys(const OwnedTurbidField& f) {
    std::vector<uint64_t> keys;
    for (const TurbidFieldCell& c : f.cells) keys.push_back(c.sort_key);
    return keys;
}

// Runs each source on both scenes, compares the cells first and then the spectra, which are only
// comparable when the cells agree.
TEST_F(TurbidFieldSources, ThermalAndSifSpectraEqualTheCpuModules) {
    const std::vector<float> thermal_bands = {8000, 10000, 12000}, emissivity = {0.97f, 0.95f, 0.9f};
    const std::vector<float> emission = {700, 750}, excitation = {500, 600};
    // Neither 2 by 2 matrix is symmetric and the two differ, so swapping rows with columns, or one
    // matrix with the other, changes the input.
    const std::vector<float> first = {1, 0, 0.5f, 0}, second = {0, 2, 0, 1};
    // The count is captured by value because the inner callable outlives this call. With 3 each
    // band takes its own emissivity; with 1 only the first value, 0.97, is passed.
    const auto thermal = [&](uint64_t emissivities) {
        return [&, emissivities](const TurbidSceneResidency& scene) {
            return stage_turbid_thermal_source(
                scene, {state, {thermal_bands.data(), {3}}, {emissivity.data(), {emissivities}}, 1u << 24});
        };
    };
    // The excitation bands, 500 and 600, are the wavelengths of the state's absorbed spectra.
    const auto sif = [&](double yield) {
        return [&, yield](const TurbidSceneResidency& scene) {
            return stage_turbid_sif_source(scene, {state, {emission.data(), {2}}, {excitation.data(), {2}},
                                                   {first.data(), {2, 2}}, {second.data(), {2, 2}}, yield, 1u << 24});
        };
    };
    struct Case {
        const char* name;
        std::function<TurbidFieldStage(const TurbidSceneResidency&)> stage;
        // Sums of products in double in the same order give the same floats;
        // Planck's exp in the shader is the device's own series.
        bool exact;
    };
    const std::vector<Case> cases = {
        {"thermal, an emissivity per band", thermal(3), false},
        {"thermal, one emissivity for every band", thermal(1), false},
        {"SIF, the state's yields", sif(-1.0), true},
        {"SIF, one yield for every leaf", sif(0.5), true},
    };
    for (const Case& c : cases) {
        const OwnedTurbidField& h = on_host(c.stage);
        const OwnedTurbidField& d = on_device(c.stage);
        EXPECT_EQ(d.topology_source, "vulkan.slang.device");
        // More than two cells for two owners means that at least one owner is split over several
        // cells.
        EXPECT_GT(d.cells.size(), 2u);
        EXPECT_EQ(sort_keys(d), sort_keys(h)) << c.name;
        // The host copies are the device's buffers read back.
        const auto& buffers = static_cast<const tarn::vulkan::TurbidFieldBuffers&>(
            *device.turbid_residency().field_buffers.at(d.field_id).buffers);
        // Sized from the front spectrum but compared with the back one, so the check also fails if
        // the two sides differ in length. The download takes bytes, four per float.
        std::vector<float> resident(d.spectral_source_front.size());
        buffers.slot(TurbidFieldResidentBuffers::kSourceBack)->download(resident.data(), resident.size() * 4);
        EXPECT_EQ(resident, d.spectral_source_back) << c.name;
        if (c.exact) {
            EXPECT_EQ(d.spectral_source_front, h.spectral_source_front) << c.name;
            EXPECT_EQ(d.spectral_source_back, h.spectral_source_back) << c.name;
        } else {
            // A relative 1e-6 is about eight steps between neighbouring floats just above 1, room
            // for a differing exponential and little else.
            EXPECT_LE(max_relative_difference(d.spectral_source_front, h.spectral_source_front), 1e-6) << c.name;
            EXPECT_LE(max_relative_difference(d.spectral_source_back, h.spectral_source_back), 1e-6) << c.name;
        }
    }
}

TEST_F(TurbidFieldSources, AFailureAtTheSourceLeavesTheFieldsAsTheyWere) {
    const std::vector<float> band = {10000}, emissivity = {0.9f};
    const auto thermal = [&](const TurbidSceneResidency& scene) {
        return stage_turbid_thermal_source(scene, {state, {band.data(), {1}}, {emissivity.data(), {1}}, 1u << 24});
    };
    // The failure is armed at the source stage, after the field's buffers have been made, so the
    // refusal has to undo real allocations.
    device.set_turbid_commit_failure("field_observation_source");
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { on_device(thermal); }),
              "Injected Vulkan Turbid commit failure: field_observation_source");
    // A reference and not a copy: the check after the second build reads the updated counter
    // through it.
    const TurbidFieldResidencyCounters& c = device.turbid_residency().field_counters;
    // Cells, bounds, bins and the two spectra made and freed; nothing assembled.
    EXPECT_EQ((std::vector<uint64_t>{c.allocation_count, c.upload_count, c.free_count, c.device_assembly_count,
                                     c.commit_count}),
              (std::vector<uint64_t>{5, 2, 5, 0, 0}));
    EXPECT_TRUE(device.turbid_residency().fields.fields.empty());
    EXPECT_TRUE(device.turbid_residency().field_buffers.empty());

    // The armed failure fires once, so the same build now succeeds without being disarmed.
    const OwnedTurbidField& built = on_device(thermal);
    EXPECT_EQ(built.field_revision, 2u);
    EXPECT_EQ(c.device_assembly_count, 1u);
}

// Alters one kernel in a private shader directory and leaves the assembly kernel intact, so the
// refusal names the source kernel. Putting the original bytes back must be enough for the same
// scene to commit.
TEST_F(TurbidFieldSources, OnlyThePinnedSourceKernelIsRun) {
    vulkan_test::ShaderDirectory shaders;
    shaders.put_module_shader("turbid_field_assemble.spv");
    shaders.put_module_shader("turbid_observation_source.spv");
    std::ifstream pinned(shaders.path("turbid_observation_source.spv"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(pinned)), std::istreambuf_iterator<char>());
    std::string changed = bytes;
    // Flipping one bit in the middle keeps the length and the magic, so the file is still well
    // formed and only its digest is wrong.
    changed[bytes.size() / 2] ^= 0x01;
    shaders.write("turbid_observation_source.spv", changed);

    // Needs a scene of its own, since the fixture's device uses the module's shaders and not this
    // directory.
    VulkanSceneManager scene(context(), shaders.trace_shader());
    scene.commit_turbid_domains(TurbidDomainStorage(host.scene.domains), {kFieldDomain});
    scene.commit_turbid_states(TurbidStateStorage(host.scene.states));
    const std::vector<float> band = {10000}, emissivity = {0.9f};
    const auto commit = [&] {
        TurbidFieldStage staged = stage_turbid_thermal_source(
            scene.turbid_residency(), {state, {band.data(), {1}}, {emissivity.data(), {1}}, 1u << 24});
        scene.commit_turbid_fields(std::move(staged.fields));
    };
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(commit),
              "Vulkan resident Turbid artifact 'turbid_observation_source' hash is stale or unpinned. No fallback "
              "was performed.");
    const TurbidFieldResidencyCounters& c = scene.turbid_residency().field_counters;
    // Whatever the refused commit allocated has been freed again.
    EXPECT_EQ(c.free_count, c.allocation_count);
    EXPECT_TRUE(scene.turbid_residency().fields.fields.empty());

    // The kernel must be read again after a refusal; a remembered failure would make this commit
    // throw.
    shaders.write("turbid_observation_source.spv", bytes);
    commit();
    EXPECT_EQ(c.commit_count, 1u);
}

TEST_F(TurbidFieldSources, ARepeatedThermalBuildReassemblesTheSameCellsAndScalesTheSpectra) {
    // A uniform 300 K at 10 um: every populated bin holds B(300 K), times the emissivity.
    std::vector<float> band = {10000}, emissivity = {1.0f};
    const std::size_t n = host.sample_count();
    // Replaces the fixture's uneven state. The new token goes into state, and the device receives
    // the stores again before anything is staged from it.
    TurbidStateCandidate c = make_candidate(n, TurbidWorkflowStage::kEnergyBalance, 2);
    // With both sides at 300 K the sunlit share has no effect on the emission, so the expected
    // value is the same for every filled bin.
    c.p_sun.assign(n, 0.5f);
    c.sunlit[TurbidStateField::kTemperature].assign(n, 300.0f);
    c.shaded[TurbidStateField::kTemperature].assign(n, 300.0f);
    state = host.publish(std::move(c));
    device.commit_turbid_states(TurbidStateStorage(host.scene.states));
    const auto thermal = [&](const TurbidSceneResidency& scene) {
        return stage_turbid_thermal_source(scene, {state, {band.data(), {1}}, {emissivity.data(), {1}}, 1u << 24});
    };
    // Copied, because the second build commits to the same scene and may replace the field that a
    // reference would point to.
    const OwnedTurbidField first = on_device(thermal);
    uint64_t populated = 0;
    for (const float v : first.spectral_source_front) {
        // Bins that no leaf falls into hold 0 and are left out of the check.
        if (v == 0.0f) continue;
        ++populated;
        // Planck's law at 10 um and 300 K: hc / (lambda k T) is about 4.796, its exponential less
        // one about 120.0, and 1.191e9 / 120.0 gives 9.924e6 W/m2/sr per metre, or 9.924e-3 per
        // nanometre.
        EXPECT_NEAR(v, 9.92403e-3, 1e-8);
    }
    // More filled bins than cells shows that at least one cell has leaves in several bins.
    EXPECT_GT(populated, first.cells.size());

    // The callable captured the vector by reference and asks for its data when it runs, so the
    // second build sees the new value.
    emissivity = {0.5f};
    const OwnedTurbidField& again = on_device(thermal);
    EXPECT_EQ(again.field_revision, first.field_revision + 1);
    EXPECT_EQ(sort_keys(again), sort_keys(first));
    ASSERT_EQ(again.spectral_source_front.size(), first.spectral_source_front.size());
    for (std::size_t k = 0; k < first.spectral_source_front.size(); ++k) {
        EXPECT_FLOAT_EQ(again.spectral_source_front[k], 0.5f * first.spectral_source_front[k]);
    }
    // Both builds ran the assembly: equal cells come from repeating it, not from keeping the first
    // field's cells.
    EXPECT_EQ(device.turbid_residency().field_counters.device_assembly_count, 2u);
}

}  // namespace
