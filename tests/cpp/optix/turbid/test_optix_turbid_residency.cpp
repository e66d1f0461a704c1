// The shared turbid commits on an OptiX scene: the device mirrors they make
// on the emulated device, what a failure at any step leaves, and the field
// the device assembles against the host's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/turbid/turbid_field_lookup.h"
#include "common/turbid/turbid_state_residency.h"
#include "optix/kernels/turbid/turbid_field_kernels.h"
#include "tests/cpp/optix/scene/optix_scene_test.h"
#include "tests/cpp/optix/turbid/optix_turbid_scene.h"

namespace {

using namespace tarn;
using backend::TurbidFieldDeviceBin;
using backend::TurbidFieldResidentBuffers;
using test::OptixTurbidScene;

// Which shared commit a case runs. They build on each other: a state is committed for a domain,
// and a field from a state, so a case for a later commit first makes the earlier ones succeed.
enum class Commit { kDomains, kStates, kFields };

// What a scene shows of its turbid residency: records, buffers and catalog.
std::vector<uint64_t> snapshot(const OptixTurbidScene& scene) {
    // Buffer addresses stand beside the revisions and generation numbers, so a mirror thrown away
    // and rebuilt with equal contents still shows as a change. The residency counters are left out
    // on purpose of comparison: a failed commit may raise them, as the field assembly does with
    // three allocations and three frees, while the scene itself is unchanged.
    const backend::TurbidSceneResidency& t = scene.t();
    std::vector<uint64_t> out;
    // A domain listed by the diagnostics must have a buffer entry, as the map's at() throws
    // otherwise. A record left without its mirror therefore stops the test rather than passing as
    // an equal snapshot.
    for (const auto& r : backend::turbid_residency_diagnostics(t).domains) {
        out.insert(out.end(), {r.domain_id, r.resident_revision, r.buffer_generation_id,
                               reinterpret_cast<uint64_t>(t.domain_buffers.at(r.domain_id).get())});
    }
    for (const auto& [id, e] : t.state_buffers) {
        out.insert(out.end(), {id, e.state_revision, e.buffer_generation_id, reinterpret_cast<uint64_t>(e.buffers.get())});
    }
    for (const auto& r : backend::turbid_field_buffer_diagnostics(t)) {
        out.insert(out.end(), {r.field_id, r.field_revision, r.buffer_generation_id,
                               reinterpret_cast<uint64_t>(t.field_buffers.at(r.field_id).buffers.get())});
    }
    // The host stores and the catalog hash are added because a commit changes them as well as the
    // buffer tables; a rollback that restored just the buffers would still differ here.
    out.insert(out.end(), {t.states.states.size(), t.fields.fields.size(), t.catalog.snapshot_hash()});
    return out;
}

// Fixture for the failure tests. Preparing a scene is kept apart from running the commit under
// test, so that a failure can be armed between the two and hits that commit, not the ones that set
// the scene up.
class OptixTurbidResidency : public test::OptixSceneTest {
protected:
    // A scene holding what `commit` needs, and the commit itself.
    struct Case {
        std::unique_ptr<OptixTurbidScene> scene;
        // Holds a reference to the scene behind the pointer above. The scene lives on the heap, so
        // moving a Case leaves the reference valid, but this must not be called once the scene has
        // been reset.
        std::function<void()> run;
    };
    Case prepare(Commit commit) {
        Case c{std::make_unique<OptixTurbidScene>(*context_), {}};
        OptixTurbidScene& s = *c.scene;
        if (commit == Commit::kDomains) {
            c.run = [&s] { s.commit_domain(); };
            return c;
        }
        // The instances and the domain are committed here, outside the returned function, so their
        // allocations and copies are over before a test starts to count. A domain case returns
        // earlier and has neither.
        s.add_instances(3);
        s.commit_domain();
        if (commit == Commit::kStates) {
            c.run = [&s] { s.commit_state(); };
            return c;
        }
        // The token is captured by value because the local is gone when the commit runs. The state
        // it names is already resident by then, so the field commit is the sole work left to fail.
        const turbid::TurbidStateToken state = s.commit_state();
        c.run = [&s, state] { s.commit_field(state); };
        return c;
    }

    // Runs the commit to a failure with `message` (a prefix when `prefix`),
    // then checks that the scene shows what it showed before, holds no
    // buffer beyond its tables, and that the same commit then succeeds.
    void expect_clean_failure(Commit commit, const std::function<void(optix::SceneManager&)>& arm,
                              const std::string& message,
                              bool prefix, const std::string& label) {
        SCOPED_TRACE(label);
        Case c = prepare(commit);
        // The snapshot has to come before arming and after the preparation: it is the state that
        // the failed commit must give back, including the domain or state that it was to build on.
        const std::vector<uint64_t> before = snapshot(*c.scene);
        arm(c.scene->s);
        try {
            c.run();
            ADD_FAILURE() << "the commit succeeded";
        } catch (const std::exception& e) {
            // An injected stage failure has a fixed text and is compared whole. A device failure
            // ends in the error's own description, so just its start is compared: rfind with
            // position 0 tests for the prefix without searching further.
            if (prefix) {
                EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
            } else {
                EXPECT_EQ(std::string(e.what()), message);
            }
        }
        EXPECT_EQ(snapshot(*c.scene), before);
        // Equal snapshots alone would miss a buffer that was allocated and then lost without
        // reaching a table. Comparing the device's live allocations with those the scene's tables
        // account for catches that leak.
        EXPECT_EQ(cuda::emulation::live_allocations(), c.scene->held_buffers());
        cuda::emulation::reset();
        // The live count covers the whole emulated device, not one scene, so the first scene must
        // be gone before the second is compared with its own tables. The retry thus runs on a
        // freshly prepared scene; the field assembly test below retries on the scene that failed.
        c.scene.reset();
        Case again = prepare(commit);
        EXPECT_NO_THROW(again.run());
        EXPECT_EQ(cuda::emulation::live_allocations(), again.scene->held_buffers());
        again.scene.reset();
        cuda::emulation::reset();
    }
};

// The stage names are not listed here but recorded from a successful run of each commit, then
// failed one after another on new scenes. A stage added to a commit is covered without a change to
// this test.
TEST_F(OptixTurbidResidency, EveryArmedStageOfEveryCommitFailsCleanly) {
    for (const Commit commit : {Commit::kDomains, Commit::kStates, Commit::kFields}) {
        std::vector<std::string> stages;
        {
            Case c = prepare(commit);
            c.scene->s.record_turbid_commit_stages(&stages);
            c.run();
            // Recording is detached before the list is used, so that it holds the stages of this
            // one commit and nothing from later work on the scene.
            c.scene->s.record_turbid_commit_stages(nullptr);
        }
        cuda::emulation::reset();
        // Guards against an empty or cut recording: with no stages the loop below would run zero
        // times and the test would pass without checking anything.
        ASSERT_GE(stages.size(), 4u);
        for (const std::string& stage : stages) {
            expect_clean_failure(
                commit, [&stage](optix::SceneManager& s) { s.set_turbid_commit_failure(stage); },
                "Injected OptiX Turbid commit failure: " + stage, false, stage);
        }
    }
}

// A failure between the assembly's buffers and its kernels: the three
// buffers made so far are counted as made and freed.
TEST_F(OptixTurbidResidency, AFailedFieldAssemblyCountsWhatItReleased) {
    Case c = prepare(Commit::kFields);
    c.scene->s.set_turbid_commit_failure("field_assembly");
    try {
        c.run();
        FAIL() << "the armed stage did not fire";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Injected OptiX Turbid commit failure: field_assembly");
    }
    // Cells, bounds and bins were made and released again.
    EXPECT_EQ(c.scene->t().field_counters.allocation_count, 3u);
    // The counters are not rolled back with the commit: equal allocation and free counts show that
    // what was made was released, while the live count that follows confirms it on the device.
    EXPECT_EQ(c.scene->t().field_counters.free_count, 3u);
    EXPECT_EQ(cuda::emulation::live_allocations(), c.scene->held_buffers());
    // The same scene is used again without disarming, so an armed stage fires once and is then
    // spent. The retry must find nothing of the failed attempt in its way and end with a single
    // field entry.
    EXPECT_NO_THROW(c.run());
    EXPECT_EQ(c.scene->t().field_buffers.size(), 1u);
}

// Each row names the k-th allocation or copy of one commit and the step it must be reported as,
// which pins the order of the steps. For a field, allocations 1 to 3 are cells, bounds and bins, 4
// and 6 are scratch, and 7 is the instance map. Bins have an allocation row but no upload row,
// since the device fills them. Inserting an allocation or a copy shifts the later numbers.
TEST_F(OptixTurbidResidency, EveryDeviceFailureFailsWithItsStep) {
    const struct {
        Commit commit;
        bool copy;
        uint32_t k;
        const char* message;
    } rows[] = {
        {Commit::kDomains, false, 1, "CUDA: persistent Turbid sample buffer alloc - "},
        {Commit::kDomains, false, 2, "CUDA: persistent Turbid owner-offset buffer alloc - "},
        {Commit::kDomains, true, 1, "CUDA: persistent Turbid sample buffer upload - "},
        {Commit::kDomains, true, 2, "CUDA: persistent Turbid owner-offset buffer upload - "},
        {Commit::kStates, false, 1, "CUDA: persistent Turbid state SoA alloc - "},
        {Commit::kStates, false, 2, "CUDA: persistent Turbid convergence alloc - "},
        {Commit::kStates, true, 1, "CUDA: persistent Turbid state SoA upload - "},
        {Commit::kStates, true, 2, "CUDA: persistent Turbid convergence upload - "},
        {Commit::kFields, false, 1, "CUDA: persistent Turbid field cell allocation - "},
        {Commit::kFields, false, 2, "CUDA: persistent Turbid field bounds allocation - "},
        {Commit::kFields, false, 3, "CUDA: persistent Turbid field bin allocation - "},
        {Commit::kFields, false, 4, "CUDA Turbid field: scratch allocation failed: "},
        {Commit::kFields, false, 6, "CUDA Turbid field: scratch allocation failed: "},
        {Commit::kFields, false, 7, "CUDA: persistent Turbid field instance-map allocation - "},
        {Commit::kFields, true, 1, "CUDA: persistent Turbid field cell upload - "},
        {Commit::kFields, true, 2, "CUDA: persistent Turbid field bounds upload - "},
        {Commit::kFields, true, 3, "CUDA: persistent Turbid field instance-map upload - "},
    };
    for (const auto& row : rows) {
        // The failure is armed on the emulated device, not on the scene, so the argument is
        // unused. Counting starts at arming: for a state commit, k = 1 is the state array,
        // although the domain's two buffers were allocated earlier.
        const auto arm = [&row](optix::SceneManager&) {
            if (row.copy) {
                cuda::emulation::fail_copy(row.k);
            } else {
                cuda::emulation::fail_allocation(row.k);
            }
        };
        // The number is appended to the label because the two scratch rows share one message and
        // could not be told apart in a failure report.
        expect_clean_failure(row.commit, arm, row.message, true, row.message + std::to_string(row.k));
    }
}

// Recommitting equal stores must keep the existing mirrors, down to their addresses. The commit is
// still counted, so the domain's commit count goes from 1 to 2, while the field's generation count
// stays at 1 because nothing was rebuilt.
TEST_F(OptixTurbidResidency, CommittingTheSameStoresAgainAllocatesNothing) {
    OptixTurbidScene scene(*context_);
    scene.commit_domain();
    const turbid::TurbidStateToken state = scene.commit_state();
    scene.commit_field(state);
    const uint64_t allocations = cuda::emulation::counters().allocations;
    const std::vector<uint64_t> before = snapshot(scene);
    scene.s.commit_turbid_domains(backend::TurbidDomainStorage(scene.t().domains), {test::kFieldDomain});
    scene.s.commit_turbid_states(backend::TurbidStateStorage(scene.t().states));
    scene.s.commit_turbid_fields(backend::TurbidFieldStorage(scene.t().fields));
    EXPECT_EQ(cuda::emulation::counters().allocations, allocations);
    EXPECT_EQ(snapshot(scene), before);
    EXPECT_EQ(scene.t().domain_counters.commit_count, 2u);
    EXPECT_EQ(scene.t().field_counters.generation_count, 1u);

    // A changed domain drops the state and field and their buffers.
    backend::TurbidDomainStorage changed = OptixTurbidScene::domain_store(2, 4, 64);
    // The resident revision and both copies of the sampling revision, in the request and in the
    // accepted result, are moved together so that the store stays consistent and differs from the
    // committed one.
    changed.residents.at(test::kFieldDomainKey).resident_revision = 2;
    changed.residents.at(test::kFieldDomainKey).accepted.sampling_revision = 9;
    changed.residents.at(test::kFieldDomainKey).request.sampling_revision = 9;
    scene.s.commit_turbid_domains(std::move(changed), {test::kFieldDomain});
    // State and field were computed on the old samples, so they may not outlive them. What remains
    // is the new domain's sample and owner-offset buffers, hence the two held buffers.
    EXPECT_TRUE(scene.t().state_buffers.empty());
    EXPECT_TRUE(scene.t().field_buffers.empty());
    EXPECT_EQ(cuda::emulation::live_allocations(), scene.held_buffers());
    EXPECT_EQ(scene.held_buffers(), 2u);
}

// Downloads the bins of a committed field.
std::vector<TurbidFieldDeviceBin> device_bins(const optix::SceneManager& s, uint64_t field_id) {
    const backend::TurbidFieldBufferEntry* entry = s.turbid_field_buffers(field_id);
    const auto& mirror = static_cast<const optix::OptixTurbidFieldBuffers&>(*entry->buffers);
    // Bins lie cell after cell, so bin b of cell c is at c * kTurbidFieldBins + b. The cell count
    // is widened before the product so that it is not formed in 32 bits. The copy is checked with
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::vector<TurbidFieldDeviceBin> bins(uint64_t{entry->cell_count} * backend::kTurbidFieldBins);
    EXPECT_EQ(cuda::copy_to_host(bins.data(), reinterpret_cast<const void*>(mirror.address(TurbidFieldResidentBuffers::kBins)),
                                 bins.size() * sizeof(TurbidFieldDeviceBin)),
              cuda::kSuccess);
    return bins;
}

// The tolerance is relative above 1 and absolute below it: a host value of 50 allows a difference
// of 5e-5, one of 0.01 allows 1e-6. A NaN on either side fails, since the comparison with it is
// false.
void expect_relatively_near(double device, double host) {
    EXPECT_LE(std::fabs(device - host), 1e-6 * std::max(1.0, std::fabs(host))) << device << " vs " << host;
}

// Checks the device field twice: first its stored bins against the host field's, then the answers
// that both sides give to the same queries. Counts, weights and depths must be equal; means and
// looked-up values may differ by rounding.
TEST_F(OptixTurbidResidency, DeviceFieldHoldsTheHostFieldsBinsAndAnswersItsLookups) {
    OptixTurbidScene scene(*context_);
    scene.commit_domain(2, 400, 6);
    const turbid::TurbidStateToken state = scene.commit_state();
    const backend::TurbidFieldToken token = scene.commit_field(state);
    const backend::OwnedTurbidField& field = scene.t().fields.resolve(token, scene.t().domains, scene.t().states);
    ASSERT_GT(field.cells.size(), 20u);  // several levels below the roots
    const std::vector<TurbidFieldDeviceBin> bins = device_bins(scene.s, token.field_id);
    for (std::size_t c = 0; c < field.cells.size(); ++c) {
        for (int b = 0; b < backend::kTurbidFieldBins; ++b) {
            const backend::TurbidFieldBin& h = field.cells[c].bins[static_cast<std::size_t>(b)];
            const TurbidFieldDeviceBin& d = bins[c * backend::kTurbidFieldBins + static_cast<std::size_t>(b)];
            SCOPED_TRACE("cell " + std::to_string(c) + " bin " + std::to_string(b));
            // Counts must match exactly, and a mismatch ends the test at once: if a sample went to
            // another bin, the means that follow would compare different sets of samples.
            ASSERT_EQ(d.sample_count, h.bin_sample_count);
            EXPECT_EQ(d.weight, static_cast<float>(h.weight));
            // The host keeps weighted sums and the device keeps means, so the sums are divided by
            // the weight first; source_second is the mean of the squares. A bin of zero weight has
            // no mean, and dividing would give NaN, so it is compared by count and weight alone.
            if (h.weight > 0.0) {
                expect_relatively_near(d.source_mean, h.source_sum / h.weight);
                expect_relatively_near(d.direct_mean, h.direct_sum / h.weight);
                expect_relatively_near(d.diffuse_mean, h.diffuse_sum / h.weight);
                expect_relatively_near(d.source_second, h.source_square_sum / h.weight);
            }
        }
    }
    expect_relatively_near(scene.s.turbid_field_integrated_source(token), field.integrated_source);

    // Random points and directions: the CPU's owner, depths and values.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0.02f, 0.98f), signed_unit(-1.0f, 1.0f);
    const uint64_t n = 64;
    std::vector<float> positions, normals;
    for (uint64_t i = 0; i < n; ++i) {
        // The whole part of x alternates between 0 and 1, which puts the points in the two owners'
        // parts by turns: for i = 3, x lies between 1.02 and 1.98. The margin of 0.02 keeps points
        // off the faces, where rounding could change the owner. The fixed seed makes each run use
        // the same points.
        positions.insert(positions.end(), {static_cast<float>(i % 2) + unit(random), unit(random), unit(random)});
        normals.insert(normals.end(), {signed_unit(random), signed_unit(random), signed_unit(random) + 0.01f});
    }
    for (const backend::TurbidFieldSourceKind kind :
         {backend::TurbidFieldSourceKind::kSource, backend::TurbidFieldSourceKind::kDiffuse}) {
        const backend::TurbidFieldLookupResult host =
            backend::lookup_turbid_field(scene.t(), token, positions.data(), normals.data(), n, kind, {});
        const backend::TurbidFieldLookupResult device =
            scene.s.lookup_turbid_field(token, positions.data(), normals.data(), n, kind, {});
        EXPECT_EQ(device.matched_depth, host.matched_depth);
        EXPECT_EQ(device.fallback_depth, host.fallback_depth);
        for (uint64_t i = 0; i < n; ++i) expect_relatively_near(device.values[i], host.values[i]);
    }
    // The counter counts points, not calls, and the host lookups do not add to it: two kinds of
    // source at 64 points each give 128.
    EXPECT_EQ(scene.t().field_counters.device_lookup_count, 2 * n);
}

// Vertical normals of either sign share bin 0; the two horizontal ones along
// x lie half a turn apart in the horizontal ring.
TEST_F(OptixTurbidResidency, DeviceBinsFollowTheSharedOrientationRule) {
    OptixTurbidScene scene(*context_);
    const std::array<float, 3> normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}};
    scene.s.commit_turbid_domains(
        OptixTurbidScene::domain_store(1, 4, 64,
                                       [&](uint64_t, uint32_t k, turbid::TurbidLeafAreaSample& s) {
                                           s.normal = normals[k];
                                       }),
        {test::kFieldDomain});
    const backend::TurbidFieldToken token = scene.commit_field(scene.commit_state());
    // One owner with four samples, each given one of the normals above, yields a single cell, so
    // the whole download is that cell's 32 bins and the index in the list is the bin number.
    const std::vector<TurbidFieldDeviceBin> bins = device_bins(scene.s, token.field_id);
    ASSERT_EQ(bins.size(), 32u);
    std::vector<uint32_t> counts;
    for (const TurbidFieldDeviceBin& b : bins) counts.push_back(b.sample_count);
    std::vector<uint32_t> expected(32, 0);
    // The two vertical normals make the count of 2 in bin 0. The horizontal ones fall in bins 24
    // and 28: four steps apart is half a turn in a ring of eight. The counts add up to 4, one for
    // each sample.
    expected[0] = 2;
    expected[24] = 1;
    expected[28] = 1;
    EXPECT_EQ(counts, expected);
}

// The limits must be tested before any memory is reserved or any pointer read, which is why null
// pointers can be passed. At 32 bins a cell, 2^27 cells make 2^32 bins, beyond a 32-bit index;
// 2^31 samples are one more than the largest signed 32-bit value.
TEST_F(OptixTurbidResidency, FieldKernelsRefuseWhatTheyCannotIndexBeforeAllocating) {
    const struct {
        uint32_t samples, owners, cells;
        const char* message;
    } rows[] = {
        {1, 1, uint32_t{1} << 27, "OptiX Turbid field cell count exceeds native device indexing"},
        {1, 0, 1, "OptiX Turbid field samples need owners and cells"},
        {1, 1, 0, "OptiX Turbid field samples need owners and cells"},
        {uint32_t{1} << 31, 1, 1, "OptiX Turbid field sample count exceeds native device indexing"},  // one sort
    };
    cuda::emulation::fail_allocation(1);  // rather than reserve gigabytes for a count let through
    for (const auto& row : rows) {
        try {
            backend::assemble_turbid_field_optix(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, row.samples,
                                                 row.owners, row.cells, {});
            ADD_FAILURE() << "accepted: " << row.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    EXPECT_EQ(cuda::emulation::counters().allocations, 0u);
}

TEST_F(OptixTurbidResidency, StateSamplesAndViewsReadTheDeviceMirrors) {
    OptixTurbidScene scene(*context_);
    scene.commit_domain();
    const turbid::TurbidStateToken token = scene.commit_state();
    const backend::OwnedTurbidState& state = scene.t().states.resolve(token, scene.t().domains);
    // The samples are asked for out of order, and so the values must come back in the order of the
    // request, not of the store. The same holds for the fields: entry 0 is the temperature and
    // entry 1 the absorbed total.
    const backend::TurbidStateSampleValuesByField values = scene.s.diagnostic_turbid_state_samples(
        token, {7, 0}, {backend::TurbidStateField::kTemperature, backend::TurbidStateField::kAparTotal});
    EXPECT_EQ(values.p_sun, (std::vector<float>{state.p_sun[7], state.p_sun[0]}));
    ASSERT_EQ(values.fields.size(), 2u);
    EXPECT_EQ(values.fields[1].sunlit, (std::vector<float>{state.sunlit[backend::TurbidStateField::kAparTotal][7],
                                                           state.sunlit[backend::TurbidStateField::kAparTotal][0]}));
    EXPECT_EQ(values.fields[0].shaded, (std::vector<float>{state.shaded[backend::TurbidStateField::kTemperature][7],
                                                           state.shaded[backend::TurbidStateField::kTemperature][0]}));

    const uint64_t copies = cuda::emulation::counters().copies_to_host;
    // With eight samples, index 8 is one past the end. It follows a valid index, so the unchanged
    // copy count below shows that the whole request is checked before anything is downloaded.
    EXPECT_THROW(scene.s.diagnostic_turbid_state_samples(token, {0, 8}, {}), std::out_of_range);
    EXPECT_THROW(scene.s.diagnostic_turbid_state_samples(token, {0}, {static_cast<backend::TurbidStateField>(15)}),
                 std::out_of_range);
    EXPECT_EQ(cuda::emulation::counters().copies_to_host, copies);

    const optix::TurbidDomainDeviceView domain = scene.s.turbid_domain_device_view(test::kFieldDomain);
    EXPECT_EQ(domain.sample_count, 8u);
    EXPECT_EQ(domain.owner_count, 2u);
    EXPECT_NE(scene.s.turbid_state_device_view(token).state_array, 0u);

    const backend::TurbidFieldToken field = scene.commit_field(token);
    try {
        // Asking a field without spectra for them is an error, not an empty result, so a caller
        // cannot mistake missing spectra for zero ones.
        scene.s.diagnostic_turbid_field_spectra(field);
        FAIL() << "a plain field has spectra";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Resident OptiX TurbidField has no spectral source buffers. No fallback was performed.");
    }
}

}  // namespace

namespace {

// A store whose state for the domain is of `stage` and lives on the device.
backend::TurbidStateStorage device_state_store(const OptixTurbidScene& scene, turbid::TurbidWorkflowStage stage,
                                               turbid::TurbidStateToken& token) {
    // The store is first built as for a host state, which gives a valid token and revision; then
    // the host values are cleared and the flag set, so that the record says its values are on the
    // device alone. The arrays themselves are passed to the commit separately.
    backend::TurbidStateStorage next = scene.state_store(token, test::kFieldDomain, stage);
    backend::OwnedTurbidState& state = next.states.at(token.state_id);
    state.device_resident = true;
    state.p_sun.clear();
    state.sunlit = {};
    state.shaded = {};
    state.spectrum = {};
    return next;
}

// `count` device arrays the caller owns.
std::vector<uint64_t> device_arrays(std::size_t count) {
    // The contents are left unset, as the tests that use these arrays compare addresses and
    // counts, not values. Ownership stays with the caller until a commit has installed them.
    std::vector<uint64_t> arrays;
    for (std::size_t k = 0; k < count; ++k) {
        void* data = nullptr;
        EXPECT_EQ(cuda::allocate(&data, 1024), cuda::kSuccess);
        arrays.push_back(reinterpret_cast<uint64_t>(data));
    }
    return arrays;
}

// Ownership of the passed arrays moves at one point, when the commit succeeds. Before it a failure
// must leave them to the caller, or a retry would use freed memory; after it the scene must hold
// them, or they would leak.
TEST_F(OptixTurbidResidency, DeviceStateCommitsOwnTheirArraysOnlyOnceInstalled) {
    const auto radiation = [](OptixTurbidScene& scene, const std::vector<uint64_t>& a) {
        turbid::TurbidStateToken token;
        backend::TurbidStateStorage next = device_state_store(scene, turbid::TurbidWorkflowStage::kRadiation, token);
        scene.s.commit_device_turbid_radiation_state(std::move(next), token, a[0], a[1], a[2], a[3], 2);
        return token;
    };
    for (const char* stage : {"derived_prune_stage", "state_table_stage", "state_table_replace", "state_removal"}) {
        SCOPED_TRACE(stage);
        OptixTurbidScene scene(*context_);
        scene.commit_domain();
        const std::vector<uint64_t> arrays = device_arrays(4);
        const std::vector<uint64_t> before = snapshot(scene);
        scene.s.set_turbid_commit_failure(stage);
        try {
            radiation(scene, arrays);
            ADD_FAILURE() << "the armed stage did not fire";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Injected OptiX Turbid commit failure: ") + stage);
        }
        EXPECT_EQ(snapshot(scene), before);
        EXPECT_EQ(cuda::emulation::live_allocations(), scene.held_buffers() + 4);  // still the caller's
        // The same four addresses are committed again on the same scene. That works only if the
        // failed attempt released none of them. Afterwards the live count equals the held count
        // without the extra 4, so the scene has taken them over.
        const turbid::TurbidStateToken token = radiation(scene, arrays);
        EXPECT_EQ(cuda::emulation::live_allocations(), scene.held_buffers());
        const optix::TurbidStateDeviceView view = scene.s.turbid_state_device_view(token);
        // The view must give back the very addresses that were passed in: the arrays are installed
        // as they are and not copied.
        EXPECT_EQ((std::vector<uint64_t>{view.state_array, view.status_words, view.sunlit_spectra, view.shaded_spectra}),
                  arrays);
        EXPECT_EQ(view.spectral_band_count, 2u);
    }

    // Static physiology replaces the same state's values and keeps its spectra.
    OptixTurbidScene scene(*context_);
    scene.commit_domain();
    const std::vector<uint64_t> spectral = device_arrays(4);
    radiation(scene, spectral);
    const std::vector<uint64_t> values = device_arrays(2);
    turbid::TurbidStateToken token;
    backend::TurbidStateStorage next = device_state_store(scene, turbid::TurbidWorkflowStage::kStaticPhysiology, token);
    scene.s.commit_device_turbid_static_physiology_state(std::move(next), token, values[0], values[1]);
    const optix::TurbidStateDeviceView view = scene.s.turbid_state_device_view(token);
    // The new values take the first two places, while the spectra are still the arrays at index 2
    // and 3 of the radiation commit. The old values are released, and the spectra must not be
    // released with them.
    EXPECT_EQ((std::vector<uint64_t>{view.state_array, view.status_words, view.sunlit_spectra, view.shaded_spectra}),
              (std::vector<uint64_t>{values[0], values[1], spectral[2], spectral[3]}));
    const backend::TurbidStateResidencyCounters& c = scene.t().state_counters;
    // Arrays made by the caller count as allocations once installed: four for the radiation and
    // two for the physiology make 6. The two replaced value arrays are the 2 frees, and each of
    // the two commits adds one generation and one reduction.
    EXPECT_EQ((std::vector<uint64_t>{c.allocation_count, c.free_count, c.generation_count, c.device_reduction_count}),
              (std::vector<uint64_t>{6, 2, 2, 2}));
    EXPECT_EQ(cuda::emulation::live_allocations(), scene.held_buffers());
    EXPECT_EQ(scene.held_buffers(), 2u + 4u);  // the domain's two and the state's four
}

// The rows are a radiation state without bands, one with a null spectrum address, one whose values
// are still on the host, and a radiation state handed to the physiology commit on a scene that has
// no state yet. Each must be refused with the scene unchanged.
TEST_F(OptixTurbidResidency, DeviceStateCommitsRefuseWhatTheyCannotHold) {
    enum Make { kDeviceRadiation, kHostRadiation };
    const struct {
        Make make;
        bool static_physiology;
        uint32_t bands;
        bool null_spectrum;
        const char* message;
    } rows[] = {
        {kDeviceRadiation, false, 0, false, "invalid staged OptiX device radiation state"},
        {kDeviceRadiation, false, 2, true, "invalid staged OptiX device radiation state"},
        {kHostRadiation, false, 2, false, "invalid staged OptiX device radiation state"},
        {kDeviceRadiation, true, 0, false, "invalid staged device physiology/energy-balance state"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        OptixTurbidScene scene(*context_);
        scene.commit_domain();
        const std::vector<uint64_t> a = device_arrays(4);
        turbid::TurbidStateToken token;
        backend::TurbidStateStorage next =
            row.make == kDeviceRadiation ? device_state_store(scene, turbid::TurbidWorkflowStage::kRadiation, token)
                                         : scene.state_store(token);
        const std::vector<uint64_t> before = snapshot(scene);
        try {
            if (row.static_physiology) {
                scene.s.commit_device_turbid_static_physiology_state(std::move(next), token, a[0], a[1]);
            } else {
                scene.s.commit_device_turbid_radiation_state(std::move(next), token, a[0], a[1], a[2],
                                                             row.null_spectrum ? 0 : a[3], row.bands);
            }
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_EQ(snapshot(scene), before);
        EXPECT_EQ(cuda::emulation::live_allocations(), scene.held_buffers() + 4);
        // A refused commit leaves the arrays with the caller, so they are released here. Otherwise
        // they would add to the live count of the next row, which allows for just its own four.
        for (const uint64_t address : a) cuda::release(reinterpret_cast<void*>(address));
    }
}

}  // namespace

namespace {

// The owner of a device lookup is chosen as the processor's lookup chooses
// it, and a refused query reaches no kernel.
TEST_F(OptixTurbidResidency, DeviceLookupsChooseTheirOwnerFirst) {
    OptixTurbidScene scene(*context_);
    scene.commit_domain(2, 40, 8);
    const backend::TurbidFieldToken token = scene.commit_field(scene.commit_state());
    // Used in the alias column for a selector without an alias. The first row gives a real number
    // there, 100, and is refused although its owner and medium belong together.
    constexpr uint64_t kNone = ~uint64_t{0};
    const struct {
        std::array<float, 3> position;
        bool selected;
        // Owner 50 with medium 100 holds the part around x = 0.5, and owner 51 with medium 101 the
        // one around x = 1.5. The third row asks for owner 50 at x = 1.5 and must be refused: a
        // selected owner is not replaced by the one that contains the point. The last row shows
        // that a part includes its boundary.
        uint64_t owner, medium, alias;
        const char* message;  // null: answered as on the processor
    } rows[] = {
        {{0.5f, 0.5f, 0.5f}, true, 50, 100, 100, "Turbid field owner selection requires stable owner and medium IDs"},
        {{0.5f, 0.5f, 0.5f}, true, 99, 100, kNone, "Turbid field owner selector does not belong to this domain"},
        {{1.5f, 0.5f, 0.5f}, true, 50, 100, kNone, "Turbid field lookup lies outside the selected authoritative part union"},
        {{5.0f, 5.0f, 5.0f}, false, 0, 0, 0, "Turbid field lookup is outside every field owner"},
        {{1.5f, 0.5f, 0.5f}, true, 51, 101, kNone, nullptr},
        {{0.0f, 0.0f, 0.0f}, false, 0, 0, 0, nullptr},  // on a vertex of owner 0's part
    };
    const float normal[3] = {0.0f, 0.6f, 0.8f};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message != nullptr ? row.message : "answered");
        backend::TurbidFieldOwnerSelectors selectors;
        // The selectors are pointers to one entry for each point, here a single one, and refer
        // into the table, which outlives the call. Left null, they let the position choose the
        // owner.
        if (row.selected) selectors = {&row.owner, &row.medium, &row.alias};
        const uint64_t lookups = scene.t().field_counters.device_lookup_count;
        if (row.message != nullptr) {
            try {
                scene.s.lookup_turbid_field(token, row.position.data(), normal, 1, backend::TurbidFieldSourceKind::kSource,
                                            selectors);
                ADD_FAILURE() << "answered";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), row.message);
            }
            // An unchanged count shows that the refused point was not counted as looked up on the
            // device.
            EXPECT_EQ(scene.t().field_counters.device_lookup_count, lookups);
            continue;
        }
        const backend::TurbidFieldLookupResult device = scene.s.lookup_turbid_field(
            token, row.position.data(), normal, 1, backend::TurbidFieldSourceKind::kDirect, selectors);
        const backend::TurbidFieldLookupResult host = backend::lookup_turbid_field(
            scene.t(), token, row.position.data(), normal, 1, backend::TurbidFieldSourceKind::kDirect, selectors);
        EXPECT_EQ(device.matched_depth, host.matched_depth);
        EXPECT_EQ(device.fallback_depth, host.fallback_depth);
        expect_relatively_near(device.values[0], host.values[0]);
    }
    // Checked once after all the rows: neither an answered nor a refused lookup may leave
    // temporary device memory behind.
    EXPECT_EQ(cuda::emulation::live_allocations(), scene.held_buffers());
}

}  // namespace
