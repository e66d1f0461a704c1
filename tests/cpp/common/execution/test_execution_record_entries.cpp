/*
 * Pins the ordered list of keyed, typed entries that execution_record_entries makes from an
 * ExecutionRecord. Most tests fill a record, flatten it and compare the keys with a list joined
 * from up to three groups: identity, then field program, then timings. Values are read by
 * position, so the order of the entries is part of what is checked. The last two tests cast plain
 * integers to the workflow and backend enums, to pin the text of the named codes and the exception
 * for unnamed ones.
 */
#include "common/execution/execution_record_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarn::backend::ExecutionBackend;
using tarn::backend::ExecutionRecord;
using tarn::backend::ExecutionRecordEntry;
using tarn::backend::ExecutionValueKind;
using tarn::backend::ExecutionWorkflow;
using tarn::backend::execution_record_entries;

// As long as a SHA-256 in hex. The source digest below repeats another letter, so swapping the two
// fields would fail the test.
const std::string kSha(64, 'a');

// Leaves both times at their defaults, which the first test relies on to mean "not measured".
ExecutionRecord backward_record() {
    ExecutionRecord r;
    r.backend = ExecutionBackend::embree;
    r.workflow = ExecutionWorkflow::optical_backward;
    r.executor = "embree.cpu.optical_backward";
    r.native = true;
    r.field_program_profile = "sampled";
    r.field_program_key = "embree:optical_surface:mesh:sampled:2500:v1";
    r.field_program_requirements = kSha;
    r.field_program_source_sha256 = std::string(64, 'b');
    return r;
}

// Building strings makes the later comparison one of content and order.
std::vector<std::string> keys(const std::vector<ExecutionRecordEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.emplace_back(e.key);
    return out;
}

// Identity fills indexes 0 to 3, so the next group starts at 4: the field program if published,
// otherwise the timings.
const std::vector<std::string> kIdentity = {"backend", "workflow", "executor", "native"};
const std::vector<std::string> kFieldProgram = {"field_program_profile", "field_program_key",
                                                "field_program_requirements", "field_program_source_sha256"};
const std::vector<std::string> kTimings = {"pipeline_create_jit_seconds", "dispatch_seconds"};

// The first list is taken by value, so the shared constants stay as they are and calls can be
// nested.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ExecutionRecordEntries, BackwardImagePublishesIdentityAndFieldProgramButNoTimings) {
    const ExecutionRecord r = backward_record();
    const auto entries = execution_record_entries(r);
    // Fatal on a mismatch, because the lines below index up to entries[7] and would read past the
    // end of a shorter list.
    ASSERT_EQ(keys(entries), join(kIdentity, kFieldProgram));
    const std::vector<std::string> texts = {"embree", "optical_backward", "embree.cpu.optical_backward"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(entries[i].kind, ExecutionValueKind::text);
        EXPECT_EQ(entries[i].text, texts[i]);
    }
    EXPECT_EQ(entries[3].kind, ExecutionValueKind::flag);
    EXPECT_TRUE(entries[3].flag);
    EXPECT_EQ(entries[4].text, "sampled");
    EXPECT_EQ(entries[5].text, r.field_program_key);
    EXPECT_EQ(entries[6].text, kSha);
    EXPECT_EQ(entries[7].text, r.field_program_source_sha256);
}

TEST(ExecutionRecordEntries, OptionalGroupsFollowTheProfileAndBothTimes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::string profile, key;
        double pipeline, dispatch;
        std::vector<std::string> expected;
    };
    // A negative time means not measured, while 0.0 counts as a time. The timings come as a pair:
    // a dispatch of 3.0 with a pipeline of -1.0 yields neither. The NaN rows matter because NaN <
    // 0 is false, so a plain test for negative times would let them through.
    const std::vector<Case> cases = {
        {"four-component: no contract, no timings", "", "", -1.0, -1.0, kIdentity},
        {"lidar: contract and both timings", "constant", "k", 0.0, 1.25, join(join(kIdentity, kFieldProgram), kTimings)},
        {"zero times are reported", "", "", 0.0, 0.0, join(kIdentity, kTimings)},
        {"multiband: dispatch alone publishes neither", "constant", "k", -1.0, 3.0, join(kIdentity, kFieldProgram)},
        {"pipeline alone publishes neither", "", "", 2.5, -1.0, kIdentity},
        {"NaN pipeline publishes neither", "", "", nan, 1.0, kIdentity},
        {"NaN dispatch publishes neither", "", "", 1.0, nan, kIdentity},
        {"a key without a profile publishes no field-program entry", "", "k", -1.0, -1.0, kIdentity},
    };
    for (const Case& c : cases) {
        // The two digests stay set in each case, so the rows with an empty profile also show that
        // a filled digest does not bring the group back.
        ExecutionRecord r = backward_record();
        r.field_program_profile = c.profile;
        r.field_program_key = c.key;
        r.pipeline_create_jit_seconds = c.pipeline;
        r.dispatch_seconds = c.dispatch;
        const auto entries = execution_record_entries(r);
        EXPECT_EQ(keys(entries), c.expected) << c.name;
        // Timings, when present, are the last two entries, pipeline before dispatch. The size test
        // keeps size() - 2 from wrapping around.
        if (entries.size() >= 2 && entries.back().kind == ExecutionValueKind::seconds) {
            EXPECT_EQ(entries[entries.size() - 2].seconds, c.pipeline) << c.name;
            EXPECT_EQ(entries.back().seconds, c.dispatch) << c.name;
        }
    }
}

// The key and both digests are left at their defaults here, and still appear as empty texts at
// indexes 5 to 7.
TEST(ExecutionRecordEntries, ProfileAlonePublishesTheOtherThreeEvenWhenEmpty) {
    ExecutionRecord r;
    r.field_program_profile = "state";
    const auto entries = execution_record_entries(r);
    ASSERT_EQ(keys(entries), join(kIdentity, kFieldProgram));
    EXPECT_EQ(entries[4].text, "state");
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(entries[i].text, "");
    EXPECT_FALSE(entries[3].flag);
}

TEST(ExecutionRecordEntries, PublishesEveryNamedWorkflowAndBackend) {
    // The index is the enum's numeric code, so the order is fixed. Code 11 has no name; its
    // nullptr keeps the later names in place, with "sif_process_finalization" at 12.
    const char* const workflows[] = {
        "optical_backward", "optical_forward", "optical_flux", "optical_brf", "radiation_field_process",
        "physiology_solver", "photosynthesis_process_static", "absorbed_par_extraction",
        "photosynthesis_process_dynamic", "photosynthesis_process", "energy_balance_process", nullptr,
        "sif_process_finalization", "sif_source_assembly", "lidar_point_cloud", "lidar_waveform",
        "passive_microwave", "active_microwave", "four_component_classification"};
    // The bound must equal the length of the table. The backend keeps its default, which has to be
    // a named one or the call would throw.
    for (int code = 0; code < 19; ++code) {
        if (workflows[code] == nullptr) continue;
        ExecutionRecord r;
        r.workflow = static_cast<ExecutionWorkflow>(code);
        EXPECT_EQ(execution_record_entries(r)[1].text, workflows[code]) << code;
    }
    const char* const backends[] = {"optix", "vulkan", "embree"};
    for (int code = 0; code < 3; ++code) {
        ExecutionRecord r;
        r.backend = static_cast<ExecutionBackend>(code);
        EXPECT_EQ(execution_record_entries(r)[0].text, backends[code]) << code;
    }
}

TEST(ExecutionRecordEntries, RefusesUnnamedCodesBackendFirst) {
    struct Case {
        int backend, workflow;
        const char* message;
    };
    // 19 is the first workflow code past the named ones, and 3 the first such backend. The row {3,
    // 11} is wrong in both and expects the backend message, which pins the order of the checks.
    const Case cases[] = {
        {2, 11, "unknown native workflow identity"},  {2, 19, "unknown native workflow identity"},
        {2, 255, "unknown native workflow identity"}, {3, 0, "unknown native backend identity"},
        {255, 0, "unknown native backend identity"},  {3, 11, "unknown native backend identity"},
    };
    for (const Case& c : cases) {
        ExecutionRecord r;
        r.backend = static_cast<ExecutionBackend>(c.backend);
        r.workflow = static_cast<ExecutionWorkflow>(c.workflow);
        // Caught by hand so that the message can be compared too; ADD_FAILURE lets the remaining
        // cases run.
        try {
            execution_record_entries(r);
            ADD_FAILURE() << "accepted backend " << c.backend << " workflow " << c.workflow;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.backend << " " << c.workflow;
        }
    }
}

}  // namespace
