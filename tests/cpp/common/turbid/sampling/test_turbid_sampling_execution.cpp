/*
 * Drives the sampling executor with a fake candidate generator, so that acceptance, refusal and
 * counting can be predicted record by record. The executor asks for batches starting at a given
 * index and goes through the records in index order until the budget is met, a record is refused
 * or the candidate limit is used up. FakeGenerator writes valid records first and then lets a case
 * spoil chosen ones. Failures are compared by their exact message, which also fixes which check
 * comes first.
 */
#include "common/turbid/sampling/turbid_sampling_execution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boundary_fixtures.h"

namespace {

using namespace tarn::test;
using tarn::backend::execute_turbid_sampling_debug;
using tarn::backend::PreparedTurbidSamplingOwner;
using tarn::backend::TurbidSamplingCandidate;
using tarn::backend::TurbidSamplingDebugResult;

const TurbidSamplingDebugResult::PrivateExecutionIdentity kIdentity{tarn::backend::ExecutionBackend::vulkan,
                                                                    "test.fake.turbid_sampling", true};

// A generator that accepts every candidate at the cube's centre, then lets
// `change` edit record j.
struct FakeGenerator {
    // Receives the absolute candidate index, not the position in the batch, and runs after the
    // record is complete, so it can override any field.
    std::function<void(uint32_t index, TurbidSamplingCandidate&)> change = [](uint32_t, TurbidSamplingCandidate&) {};
    // A pointer lets the const call operator count, and a copy of the generator still adds to the
    // same counter. Null means that nobody is counting.
    int* calls = nullptr;

    void operator()(const PreparedTurbidSamplingOwner&, uint32_t first, std::vector<TurbidSamplingCandidate>& batch) const {
        if (calls != nullptr) ++*calls;
        for (uint32_t j = 0; j < batch.size(); ++j) {
            TurbidSamplingCandidate& c = batch[j];
            c.candidate_index = first + j;
            c.position = {0.5f, 0.5f, 0.5f};
            c.normal = {0, 0, 1};
            c.status = 1;
            change(first + j, c);
        }
    }
};

// Gives the message of the exception, or an empty string when the run succeeds, so a table row can
// expect success with "".
std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(TurbidSamplingExecution, TakesAcceptedCandidatesInIndexOrder) {
    SamplingRequestFixture f(cube_mesh());
    f.components[0].object_to_world = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0};
    f.components[0].bounds_max = {2, 3, 4};
    f.components[0].property_ids = {5, 6, 7, 8};
    // The first batch holds 4 * 8 = 32 candidates. With odd ones rejected, the eighth acceptance
    // is index 14, yet all 32 count as tested. The generator's fixed point (0.5, 0.5, 0.5) is no
    // longer the centre of the 2 x 3 x 4 box but is still inside it.
    f.sampling.sample_budget = 8;
    FakeGenerator odd_rejected;
    odd_rejected.change = [](uint32_t index, TurbidSamplingCandidate& c) { c.status = index % 2 == 0; };
    const TurbidSamplingDebugResult r = execute_turbid_sampling_debug(f.request(), kIdentity, odd_rejected);

    ASSERT_EQ(r.samples.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        // The owner tag fills the upper 32 bits and the candidate index the lower 32, so rejected
        // candidates leave gaps: sample 3 carries index 6.
        EXPECT_EQ(r.samples[i].sample_id, (uint64_t{0x43e0b941u} << 32) | (2 * i));
        EXPECT_FLOAT_EQ(r.samples[i].weight, 24.0f / 8);
        EXPECT_EQ(r.samples[i].property_ids[2], 7u);
    }
    EXPECT_EQ(r.candidates_tested, std::vector<uint32_t>{32});  // the whole first batch of 4 x budget
    EXPECT_EQ(r.owner_offsets, (std::vector<uint64_t>{0, 8}));
    EXPECT_EQ(r.identity.executor, kIdentity.executor);
    EXPECT_EQ(r.identity.backend, tarn::backend::ExecutionBackend::vulkan);
}

TEST(TurbidSamplingExecution, RefusesBrokenCandidatesAndShortOwners) {
    const std::string no_fallback = ". No fallback was performed.";
    const std::string outside = "Turbid downloaded accepted candidate is outside the closed boundary" + no_fallback;
    const std::string status = "Turbid downloaded candidate status is outside the native ABI" + no_fallback;
    const std::string too_low =
        "Turbid boundary acceptance was too low for the checked candidate limit" + no_fallback;
    using Change = std::function<void(uint32_t, TurbidSamplingCandidate&)>;
    // Limits a change to one candidate and leaves the others valid. The returned lambda outlives
    // this call, so it has to hold target and change by value.
    const auto at = [](uint32_t target, Change change) {
        return [target, change](uint32_t index, TurbidSamplingCandidate& c) {
            if (index == target) change(index, c);
        };
    };
    const auto outside_at = [&](uint32_t target) {
        return at(target, [](uint32_t, TurbidSamplingCandidate& c) { c.position = {2, 2, 2}; });
    };
    const auto status_at = [&](uint32_t target, uint32_t s) {
        return at(target, [s](uint32_t, TurbidSamplingCandidate& c) { c.status = s; });
    };
    struct Case {
        const char* what;
        Change change;
        uint32_t candidate_limit;
        std::string message;
    };
    // Two rows spoil records 1 and 2 of the same batch in opposite ways, and the lower index
    // decides the message, so checks may not be grouped by kind over a batch. Record 64 may be
    // broken because indices 0 to 63 already fill the budget of 64. With a limit of 100 and every
    // second candidate rejected, only 50 are accepted, which is short of that budget.
    const std::vector<Case> cases = {
        {"index out of sequence", at(0, [](uint32_t, TurbidSamplingCandidate& c) { c.candidate_index = 1; }), 0,
         "Turbid downloaded candidate index is not sequential/in range" + no_fallback},
        {"status 3", status_at(2, 3), 0, status},
        {"status 2 after accepted ones", status_at(3, 2), 0,
         "Turbid de Wit LAD transform exhausted its checked attempts" + no_fallback},
        {"non-finite position",
         at(1, [](uint32_t, TurbidSamplingCandidate& c) { c.position.y = std::nanf(""); }), 0,
         "Turbid downloaded candidate contains non-finite data" + no_fallback},
        {"normal of length 2", at(1, [](uint32_t, TurbidSamplingCandidate& c) { c.normal = {0, 0, 2}; }), 0,
         "Turbid downloaded accepted candidate normal is not unit length" + no_fallback},
        {"accepted outside the boundary", outside_at(5), 0, outside},
        {"outside before a bad status",
         [&](uint32_t i, TurbidSamplingCandidate& c) { outside_at(1)(i, c), status_at(2, 3)(i, c); }, 0, outside},
        {"bad status before an outside one",
         [&](uint32_t i, TurbidSamplingCandidate& c) { status_at(1, 3)(i, c), outside_at(2)(i, c); }, 0, status},
        {"a broken record after the budget is met", status_at(64, 3), 0, ""},
        {"every candidate rejected", [](uint32_t, TurbidSamplingCandidate& c) { c.status = 0; }, 0, too_low},
        {"half rejected within a limit of 100",
         [](uint32_t i, TurbidSamplingCandidate& c) { c.status = i % 2; }, 100, too_low},
    };
    for (const Case& c : cases) {
        SamplingRequestFixture f(cube_mesh());
        // Zero leaves the limit to be derived from the budget; it does not mean that no candidates
        // are allowed.
        f.candidate_limit = c.candidate_limit;
        FakeGenerator generator;
        generator.change = c.change;
        EXPECT_EQ(failure_of([&] { execute_turbid_sampling_debug(f.request(), kIdentity, generator); }), c.message)
            << c.what;
    }
}

TEST(TurbidSamplingExecution, EmptyBatchesCountAsExamined) {
    SamplingRequestFixture f(cube_mesh());
    // Batches of 256, 256, 256 and 232 use up the limit in four calls. The requested size has to
    // count as progress, because counting the records returned would never reach the limit when
    // every batch comes back empty.
    f.candidate_limit = 1000;
    int calls = 0;
    const auto nothing = [&](const PreparedTurbidSamplingOwner&, uint32_t, std::vector<TurbidSamplingCandidate>& b) {
        ++calls;
        b.clear();
    };
    EXPECT_EQ(failure_of([&] { execute_turbid_sampling_debug(f.request(), kIdentity, nothing); }),
              "Turbid boundary acceptance was too low for the checked candidate limit. No fallback was performed.");
    EXPECT_EQ(calls, 4);  // batches of 256 up to the limit of 1000
}

TEST(TurbidSamplingExecution, RefusesBeforeAnyCandidate) {
    struct Case {
        const char* what;
        std::function<SamplingRequestFixture()> fixture;
        TurbidSamplingDebugResult::PrivateExecutionIdentity identity;
        std::string message;
        // Calls expected of the generator before the failure. The oversized request stops during
        // preparation with 0, whereas the empty executor name is reported only after one batch has
        // been generated.
        int calls;
    };
    const auto owners_past_native_indexing = [] {
        // 513 owners of the whole cube, each with the largest budget: past 2^31 - 1 samples.
        SamplingRequestFixture f(cube_mesh());
        f.components.clear();
        // 513 is the smallest count that fails: 512 * 4194303 = 2147483136 still fits below 2^31 -
        // 1, and one more owner gives 2151677439. The model ids differ so that the duplicate owner
        // check does not fire instead.
        for (uint64_t k = 0; k < 513; ++k) f.components.push_back(component_for(f.mesh, 1, 10 + k, 100 + k));
        f.sampling.sample_budget = 4194303;
        return f;
    };
    const std::vector<Case> cases = {
        {"a sample set past native indexing", owners_past_native_indexing, kIdentity,
         "Turbid accepted samples exceeds native device indexing", 0},
        {"an identity without executor", [] { return SamplingRequestFixture(cube_mesh()); },
         {tarn::backend::ExecutionBackend::embree, "", true}, "Turbid native sampling execution identity is invalid", 1},
    };
    for (const Case& c : cases) {
        SamplingRequestFixture f = c.fixture();
        int calls = 0;
        FakeGenerator generator;
        generator.calls = &calls;
        EXPECT_EQ(failure_of([&] { execute_turbid_sampling_debug(f.request(), c.identity, generator); }), c.message)
            << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

}  // namespace
