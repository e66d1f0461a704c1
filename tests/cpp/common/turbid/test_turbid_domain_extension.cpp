/*
 * Extends a compiled domain to a larger sample budget and checks that the samples accepted earlier
 * stay in front within each owner's range. The helpers compile a domain of two owners at budget 2
 * and derive a configuration that differs in its budget alone. The tests wrap the prefix sampler,
 * once to record the request it gets and once to spoil its result before the extension checks it.
 */
#include "common/turbid/turbid_domain_extension.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_domain_compile.h"
#include "sampling/boundary_fixtures.h"
#include "turbid_sampler_double.h"

namespace {

using namespace tarn::backend;
using tarn::test::cube_mesh;
using tarn::test::prefix_sampler;
using tarn::test::runtime_failure;
using tarn::test::SamplingRequestFixture;
using tarn::turbid::TurbidSamplingConfig;

// A store with one domain of two cube owners, budget 2, drawn by the prefix
// sampler; returns its identifier.
uint64_t two_owner_domain(TurbidDomainStorage& store) {
    SamplingRequestFixture f(tarn::test::joined(cube_mesh(), cube_mesh(2, 3)));
    f.components = {tarn::test::component_for(cube_mesh(), 1, 1, 101),
                    tarn::test::component_for(cube_mesh(2, 3), 1, 2, 102)};
    // Each cube has 8 vertices and 12 triangles, so the second owner starts at vertex 8 and
    // triangle 12 of the joined mesh.
    f.set_offsets({{0, 8, 16}, {0, 12, 24}});
    f.sampling.sample_budget = 2;
    f.sampling_revision = 3;
    tarn::turbid::TurbidSamplingDebugRequest request = f.request();
    request.domain_key = 40;
    // 1024 candidates for each sample of the budget. The extension to budget 5 has to raise this
    // to 5 * 1024.
    request.candidate_limit = 2 * 1024;
    return compile_turbid_domain(store, request, prefix_sampler).domain_id;
}

TurbidSamplingConfig with_budget(const TurbidDomainStorage& store, uint64_t id, uint32_t budget) {
    // Starts from the resident's own configuration, so nothing but the budget can cause a
    // difference.
    TurbidSamplingConfig c = store.resident(id).request.sampling;
    c.sample_budget = budget;
    return c;
}

TEST(TurbidDomainExtension, AppendsUnderTheNewBudgetsCandidateLimit) {
    TurbidDomainStorage store;
    const uint64_t id = two_owner_domain(store);
    // A copy, because the extension replaces the resident's samples.
    const std::vector<tarn::turbid::TurbidLeafAreaSample> before = store.resident(id).accepted.samples;
    std::vector<uint32_t> limits;
    const TurbidDomainSampler recording = [&](const tarn::turbid::TurbidSamplingDebugRequest& r) {
        limits.push_back(r.candidate_limit);
        return prefix_sampler(r);
    };
    const TurbidDomainHandle h = extend_turbid_samples(store, id, with_budget(store, id, 5), recording);
    // One entry means the sampler ran once, and its limit follows the new budget, not the old
    // 2048.
    EXPECT_EQ(limits, std::vector<uint32_t>{5 * 1024});
    EXPECT_EQ(h.sample_count, 10u);
    EXPECT_EQ(h.sampling_revision, 4u);
    EXPECT_EQ(h.extension_count, 1u);
    EXPECT_EQ(h.resident_revision, 2u);
    const TurbidDomainStorage::Resident& r = store.resident(id);
    EXPECT_EQ(r.accepted.owner_offsets, (std::vector<uint64_t>{0, 5, 10}));
    // Owner 2's first sample stood at index 2 under budget 2 and stands at index 5 under budget 5.
    // The prefix is kept per owner, not over the whole array.
    EXPECT_EQ(r.accepted.samples[5].sample_id, before[2].sample_id);
    EXPECT_EQ(r.request.sampling.sample_budget, 5u);
    EXPECT_EQ(r.executor, "test.prefix_sampler");
}

TEST(TurbidDomainExtension, RefusesSamplersThatDoNotKeepThePrefixes) {
    using Edit = std::function<void(TurbidSamplingDebugResult&)>;
    // At budget 4 the owners start at indices 0 and 4, so sample 5 is owner 2's second one and
    // belongs to the accepted prefix.
    const struct {
        const char* name;
        Edit edit;
        std::string message;
    } cases[] = {
        {"owner dropped",
         [](TurbidSamplingDebugResult& r) {
             // The offsets shrink along with the owners, so the result still agrees with itself
             // and the owner comparison is what fails.
             r.owners.pop_back();
             r.owner_offsets.pop_back();
         },
         "Turbid owner set changed during extension"},
        {"sample moved", [](TurbidSamplingDebugResult& r) { r.samples[5].position[2] = 0.25f; },
         "Native Turbid extension changed an accepted sample prefix. No fallback was performed."},
        {"normal flipped", [](TurbidSamplingDebugResult& r) { r.samples[0].normal[2] = -1; },
         "Native Turbid extension changed an accepted sample prefix. No fallback was performed."},
        {"range shorter", [](TurbidSamplingDebugResult& r) { r.owner_offsets[1] = 1; }, "Turbid accepted prefix shrank"},
        {"weights and labels changed",
         [](TurbidSamplingDebugResult& r) {
             // Weights and property labels are not compared with the accepted prefix, so this
             // extension goes through.
             r.samples[0].weight = 9;
             r.samples[0].property_ids = {9, 9, 9, 9};
         },
         ""},
    };
    for (const auto& c : cases) {
        TurbidDomainStorage store;
        const uint64_t id = two_owner_domain(store);
        const TurbidDomainSampler faulty = [&](const tarn::turbid::TurbidSamplingDebugRequest& r) {
            TurbidSamplingDebugResult result = prefix_sampler(r);
            c.edit(result);
            return result;
        };
        EXPECT_EQ(runtime_failure([&] { extend_turbid_samples(store, id, with_budget(store, id, 4), faulty); }),
                  c.message)
            << c.name;
    }
}

}  // namespace
