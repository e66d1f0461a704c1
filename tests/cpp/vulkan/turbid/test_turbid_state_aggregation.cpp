// The device reduction of a resident turbid state against the processor's
// aggregation, bit for bit, and the single-sample reads of its buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../../common/turbid/turbid_store_fixtures.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../shader_directory.h"
#include "../thrown_message.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::make_candidate;
using tarn::test::make_resident;
using tarn::turbid::TurbidStateToken;
using Field = TurbidStateField;

class TurbidStateAggregation : public vulkan_test::LavapipeTest {
protected:
    // Domain 9 of three owners of four samples, whose first owner's samples
    // have unit weights (the others uneven ones) and temperatures 300.0,
    // 300.1, 300.0, 300.1 in both branches; a state of uneven values on it.
    struct Scene {
        explicit Scene(tarn::vulkan::VulkanContext& context) : s(context, vulkan_test::module_trace_shader()) {
            TurbidDomainStorage::Resident r = make_resident(9, 109, 3, 4);
            for (std::size_t i = 0; i < r.accepted.samples.size(); ++i) {
                tarn::turbid::TurbidLeafAreaSample& sample = r.accepted.samples[i];
                // Owner 0 holds samples 0 to 3 with weight 1; from there the weights cycle, for
                // example 0.1 for sample 5 and 0.84 for sample 7 (7 % 5 = 2).
                sample.weight = i < 4 ? 1.0f : 0.1f + 0.37f * static_cast<float>(i % 5);
            }
            r.refresh_views();
            TurbidDomainStorage store;
            add_resident(store, r);
            // The domain has to be resident before a state can be published on it, so this commit
            // comes first.
            s.commit_turbid_domains(std::move(store), {9});

            TurbidStateCandidate c = make_candidate(12, tarn::turbid::TurbidWorkflowStage::kRadiation, 3);
            for (std::size_t i = 0; i < 12; ++i) {
                // Samples 3 and 5 take the two ends of the range, 0 and 1, and lie in different
                // owners; the others run from 0.1 to 0.683.
                c.p_sun[i] = i == 3 ? 0.0f : i == 5 ? 1.0f : 0.1f + 0.053f * static_cast<float>(i);
                for (std::size_t f = 0; f < kTurbidStateFieldCount; ++f) {
                    // Sunlit values rise with the field and jump about with the sample, shaded
                    // ones fall with the field and rise with the sample, so a reduction that mixed
                    // up branches, fields or samples would give other results.
                    c.sunlit.fields[f][i] = 1.3f * static_cast<float>(f) + 0.711f * static_cast<float>(i * i % 7);
                    c.shaded.fields[f][i] = -0.9f * static_cast<float>(f) + 0.173f * static_cast<float>(i);
                }
                // Sunlit misses convergence at samples 0, 3, 6 and 9, shaded at 0, 4 and 8, so all
                // four pairings of the two masks occur.
                c.sunlit.converged[i] = i % 3 != 0;
                c.shaded.converged[i] = i % 4 != 0;
            }
            const std::size_t temperature = static_cast<std::size_t>(Field::kTemperature);
            for (auto* branch : {&c.sunlit, &c.shaded}) {
                // Overwrites what the loop above put there, so it has to run after it.
                for (std::size_t i = 0; i < 4; ++i) branch->fields[temperature][i] = i % 2 == 0 ? 300.0f : 300.1f;
            }
            TurbidStateStorage states = s.turbid_residency().states;
            token = states.publish(s.turbid_residency().domains.resident(9), std::move(c));
            s.commit_turbid_states(std::move(states));
        }

        tarn::vulkan::VulkanSceneManager s;
        TurbidStateToken token;
    };
};

TEST_F(TurbidStateAggregation, EqualsTheProcessorsBitForBit) {
    Scene scene(context());
    const TurbidSceneResidency& t = scene.s.turbid_residency();
    // kApar is asked for twice, with another field between: results come back by position, repeats
    // included, as the checks against fields[j] require.
    const std::vector<Field> fields = {Field::kApar, Field::kTemperature, Field::kApar, Field::kAparTotal};
    const std::vector<TurbidAggregationGroup> host = aggregate_turbid_state_host(t.states, scene.token, t.domains, fields);
    const std::vector<TurbidAggregationGroup> device = scene.s.aggregate_turbid_state(scene.token, fields);
    ASSERT_EQ(device.size(), host.size());
    for (std::size_t k = 0; k < host.size(); ++k) {
        EXPECT_EQ(device[k].instance_id, host[k].instance_id);
        EXPECT_EQ(device[k].model_id, host[k].model_id);
        EXPECT_EQ(device[k].leaf_area, host[k].leaf_area) << k;
        EXPECT_EQ(device[k].support, host[k].support) << k;
        EXPECT_EQ(device[k].converged, host[k].converged) << k;
        EXPECT_EQ(device[k].p_sun, host[k].p_sun) << k;
        ASSERT_EQ(device[k].fields.size(), fields.size());
        for (std::size_t j = 0; j < fields.size(); ++j) {
            const TurbidFieldMoments& d = device[k].fields[j].second;
            const TurbidFieldMoments& h = host[k].fields[j].second;
            EXPECT_EQ(device[k].fields[j].first, fields[j]);
            EXPECT_EQ(d.mean, h.mean) << k << " " << j;
            EXPECT_EQ(d.sunlit_mean, h.sunlit_mean) << k << " " << j;
            EXPECT_EQ(d.shaded_mean, h.shaded_mean) << k << " " << j;
            EXPECT_EQ(d.second_moment, h.second_moment) << k << " " << j;
            EXPECT_EQ(d.variance, h.variance) << k << " " << j;
        }
    }
    EXPECT_EQ(t.state_counters.device_reduction_count, 0u);  // the unit counts it once its call succeeded

    // Owner 0's temperatures, 300.0 and 300.1 in equal shares: variance
    // 0.0025, where moments rounded to float would leave 0.0126.
    EXPECT_NEAR(device[0].fields[1].second.variance, 0.0025, 1e-6);
}

TEST_F(TurbidStateAggregation, SampleReadsCoverTheStateAndNothingPastIt) {
    Scene scene(context());
    const OwnedTurbidState& state = scene.s.turbid_residency().states.states.at(scene.token.state_id);
    // The last sample, the first and the last again: the reads keep the order asked for and repeat
    // duplicates.
    const TurbidStateSampleValuesByField values =
        scene.s.diagnostic_turbid_state_samples(scene.token, {11, 0, 11}, {Field::kTemperature, Field::kGs});
    EXPECT_EQ(values.p_sun, (std::vector<float>{state.p_sun[11], state.p_sun[0], state.p_sun[11]}));
    ASSERT_EQ(values.fields.size(), 2u);
    for (const auto& f : values.fields) {
        // Looked up by the field each result names, so the check does not lean on the order of the
        // fields.
        const std::vector<float>& sunlit = state.sunlit[f.field];
        const std::vector<float>& shaded = state.shaded[f.field];
        EXPECT_EQ(f.sunlit, (std::vector<float>{sunlit[11], sunlit[0], sunlit[11]}));
        EXPECT_EQ(f.shaded, (std::vector<float>{shaded[11], shaded[0], shaded[11]}));
    }
    // Index 12 would read the next channel's first value.
    EXPECT_EQ(vulkan_test::thrown_message<std::out_of_range>(
                  [&] { scene.s.diagnostic_turbid_state_samples(scene.token, {0, 12}, {Field::kTemperature}); }),
              "Turbid diagnostic sample index is outside the state");
    // The first call succeeded and still adds nothing: sample reads are not counted as reductions.
    EXPECT_EQ(scene.s.turbid_residency().state_counters.device_reduction_count, 0u);
}

TEST_F(TurbidStateAggregation, TheKernelIsTakenOnlyWhenPinnedAndATakenOneIsRetriedAfterAFailure) {
    vulkan_test::ShaderDirectory shaders;
    tarn::vulkan::VulkanSceneManager s(context(), shaders.trace_shader());
    const std::string module_kernel = std::string(TARN_MODULE_SHADER_DIRECTORY) + "/turbid_state.spv";
    // The unnamed stream lives to the end of this statement, long enough for its buffer to be read
    // out.
    std::string stale((std::istreambuf_iterator<char>(std::ifstream(module_kernel, std::ios::binary).rdbuf())),
                      std::istreambuf_iterator<char>());
    // One flipped bit keeps the length, so what tells this file from the pinned one is its
    // contents.
    stale[stale.size() - 1] ^= 0x01;
    const std::string kernel = "Vulkan resident Turbid artifact 'turbid_state'";
    const auto reduce = [&] { return s.test_turbid_weighted_reduction({1, 2, 3}, {1, 1, 2}); };
    struct Case {
        const char* name;
        bool stale_file;  // false: no file
        std::string message;
    };
    // The order matters, as all attempts share one manager and directory: no file, then the
    // altered one, then the module's own.
    for (const Case& c : {Case{"missing", false, kernel + " is missing. No fallback was performed."},
                          Case{"one changed byte", true,
                               kernel + " hash is stale or unpinned. No fallback was performed."}}) {
        if (c.stale_file) shaders.write("turbid_state.spv", stale);
        EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>(reduce), c.message) << c.name;
        const tarn::vulkan::PassPipelines& p = s.turbid_state_pipeline();
        // A refused kernel leaves no half-built pipeline objects behind.
        EXPECT_EQ(p.set_layout(), VK_NULL_HANDLE) << c.name;
        EXPECT_EQ(p.layout(), VK_NULL_HANDLE) << c.name;
        EXPECT_EQ(p.pipeline(), VK_NULL_HANDLE) << c.name;
    }
    // Puts the module's own kernel under the name of the altered file; the same manager then
    // succeeds, so the earlier refusals were not remembered.
    shaders.put_module_shader("turbid_state.spv");
    const TurbidFieldMoments m = reduce();
    // Total weight 4: mean (1 + 2 + 6) / 4 = 2.25, second moment (1 + 4 + 18) / 4 = 5.75, variance
    // 5.75 - 5.0625 = 0.6875. All three are exact in binary, so plain equality works.
    EXPECT_EQ(std::vector<double>({m.mean, m.second_moment, m.variance}), std::vector<double>({2.25, 5.75, 0.6875}));
    EXPECT_NE(s.turbid_state_pipeline().pipeline(), VK_NULL_HANDLE);
}

}  // namespace
