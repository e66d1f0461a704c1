// The turbid leaf radiative-transfer driver in the twin: the CPU run's
// results from host samples and from a committed domain's resident
// samples, and its refusals in order before anything reaches the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/materials/registered_surface_ids.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/turbid_leaf_rrt.h"
#include "optix/device/cuda_emulation.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/embree/thermal_canopy_fixture.h"
#include "tests/cpp/optix/emulation/thermal_canopy_twin.h"
#include "tests/cpp/optix/turbid/optix_turbid_scene.h"

namespace {

using namespace tarn;
using Params = optix::Simulator::TurbidLeafRRTParams;

// Twelve leaf samples in and around the canopy slab (medium 0 of instance
// 1), none with active media.
struct LeafSamples {
    // Both hold flat x, y, z triples, three floats for each sample, so twelve samples fill 36
    // values.
    std::vector<float> positions, normals;
    // The offsets start with a single 0 and gain one entry per sample, which makes them one longer
    // than the sample count. Sample k's active media are the entries from offsets[k] up to
    // offsets[k + 1]; equal neighbours mean an empty list.
    std::vector<int32_t> media, keys, offsets{0}, active_media, active_keys;
    // Static storage, because the request holds views of these arrays. Each has one value for each
    // of the two bands.
    static constexpr float sun[2] = {800.0f, 600.0f}, sky[2] = {30.0f, 40.0f};
    // One value per instance id, 0 to 5, as in the emissivities below. An id of 6 is therefore the
    // first one past these tables.
    static constexpr float longwave[6] = {0.0f, 350.0f, 0.0f, 20.0f, 0.0f, 0.0f};
    static constexpr float emissivity[6] = {0.9f, 0.95f, 0.9f, 1, 1, 1};
    // One medium by two bands. The same 0.3 serves as front reflectance, back reflectance and
    // transmittance, so a leaf scatters 0.6 and absorbs 0.4 of what it intercepts.
    std::vector<float> optics = std::vector<float>(2, 0.3f);

    LeafSamples() {
        for (int k = 0; k < 12; ++k) {
            // From k = 0 to 11 the samples run diagonally, from (0, 9, 0.6) to (8.8, 1.3, 2.36).
            positions.insert(positions.end(), {0.8f * k, 9.0f - 0.7f * k, 0.6f + 0.16f * k});
            // These normals are not of unit length. The constant 0.2 keeps each of them away from
            // zero, and z turns negative from k = 7 (1 - 1.05 = -0.05), so the last five samples
            // face downward.
            normals.insert(normals.end(), {std::sin(0.5f * k), 0.2f, 1.0f - 0.15f * k});
            media.push_back(0);
            keys.push_back(test::kCanopySlabInstance);
            offsets.push_back(0);
        }
    }
    // The request only views this object's arrays, so the LeafSamples must outlive every run that
    // uses it and its vectors must not be reallocated in between. Values changed in place after
    // this call are seen by the run, which the refusal cases rely on.
    requests::LeafRRTRequest request(bool thermal) const {
        // The media array alone sets the sample count. Positions, normals, keys and offsets must
        // already match it, since the views below take their lengths from n and not from their own
        // vectors.
        const int64_t n = static_cast<int64_t>(media.size());
        requests::LeafRRTRequest q;
        q.positions = requests::matrix_view(positions.data(), n, 3);
        q.normals = requests::matrix_view(normals.data(), n, 3);
        q.medium_ids = requests::vector_view(media.data(), n);
        q.instance_ids = requests::vector_view(keys.data(), n);
        q.active_medium_offsets = requests::vector_view(offsets.data(), n + 1);
        q.active_medium_ids = requests::vector_view(active_media.data(), static_cast<int64_t>(active_media.size()));
        q.active_instance_ids = requests::vector_view(active_keys.data(), static_cast<int64_t>(active_keys.size()));
        q.n_bands = 2;
        q.rays_per_sample = 6;
        q.max_depth = 8;
        // The two 32-bit halves differ, so a run that dropped either half would not give the
        // folded value the first test expects.
        q.seed = 0x123456789ABCDEF0ull;
        q.sun_direction = {0.3f, 0.1f, 0.9f};
        q.num_threads = 2;
        q.sky_diffuse_radiance = requests::vector_view(sky, 2);
        q.medium_reflectance = q.medium_back_reflectance = q.medium_transmittance = requests::matrix_view(optics.data(), 1, 2);
        // Sky radiance and leaf optics are set in both modes. Longwave adds the instance tables
        // and leaves the sun unset; shortwave does the reverse.
        if (thermal) {
            q.thermal_mode = true;
            q.instance_lw_radiance = requests::vector_view(longwave, 6);
            q.instance_emissivity = requests::vector_view(emissivity, 6);
        } else {
            q.sun_irradiance = requests::vector_view(sun, 2);
        }
        return q;
    }
};

// Holds what the tests share: wrapping a request into driver parameters and comparing two results
// face by face. The scenes, the simulator and the CUDA context come from the base fixture.
class TurbidLeafRRTDriver : public test::ThermalCanopyTwin {
protected:
    // Only the request is filled in. The resident part keeps its defaults, so the samples come
    // from the host arrays unless a test sets it afterwards.
    static Params params_of(const requests::LeafRRTRequest& q) {
        Params p;
        p.request = q;
        return p;
    }
    // The allowed difference is relative to the expected value plus a fixed 1e-6, so at 1e-4 an
    // expected 200 accepts about 0.02 either way. A relative tolerance of 0 still leaves the 1e-6,
    // which also keeps expected zeros comparable.
    static void expect_same(const backend::TurbidLeafRRTResult& got, const backend::TurbidLeafRRTResult& expected,
                            float relative) {
        // The order of the members must match the second array, because a failure is reported only
        // by the index k, 0 to 4, and the element.
        const std::vector<float>* a[5] = {&got.absorbed_top, &got.absorbed_bottom, &got.direct_top,
                                          &got.direct_bottom, &got.sunlit_probability};
        const std::vector<float>* b[5] = {&expected.absorbed_top, &expected.absorbed_bottom, &expected.direct_top,
                                          &expected.direct_bottom, &expected.sunlit_probability};
        for (int k = 0; k < 5; ++k) {
            // The sizes are checked first because the loop indexes both arrays by the length of
            // the first. A mismatch leaves this helper, not the calling test.
            ASSERT_EQ(a[k]->size(), b[k]->size()) << k;
            for (std::size_t i = 0; i < a[k]->size(); ++i)
                EXPECT_NEAR((*a[k])[i], (*b[k])[i], relative * std::fabs((*b[k])[i]) + 1e-6f) << k << " " << i;
        }
    }
};

// Shortwave and longwave: every face, direct part and sunlit probability
// the CPU's, the record the leaf run's, the seed folded into the launch as
// the CPU folds it.
TEST_F(TurbidLeafRRTDriver, GivesTheCpusLeavesAndFoldsTheSeed) {
    const LeafSamples leaves;
    for (const bool thermal : {false, true}) {
        SCOPED_TRACE(thermal ? "longwave" : "shortwave");
        const requests::LeafRRTRequest q = leaves.request(thermal);
        const backend::TurbidLeafRRTResult cpu = embree::run_turbid_leaf_rrt_cpu(cpu_, q);
        const backend::TurbidLeafRRTResult got = simulator().run_turbid_leaf_rrt(*scene_, params_of(q));
        expect_same(got, cpu, 1e-4f);
        // Two runs that both returned zeros would agree, so each top face must also have absorbed
        // something.
        for (float v : got.absorbed_top) EXPECT_GT(v, 0.0f);
        EXPECT_EQ(got.execution.executor, "optix.cuda.turbid_leaf_rrt");
        EXPECT_EQ(got.execution.backend, backend::ExecutionBackend::optix);
        EXPECT_EQ(got.execution.workflow, backend::ExecutionWorkflow::radiation_field_process);
        EXPECT_TRUE(got.execution.native);
        EXPECT_EQ(got.execution.dispatch_seconds, -1.0);
        int32_t folded = 0;
        // Reads the seed back from the launch parameters the run left on the device. The byte
        // offset 1024 is tied to the layout of that block and has to move with it.
        cuda::copy_to_host(&folded, static_cast<const char*>(simulator().buffers().params) + 1024, sizeof(folded));
        // The seed's halves 0x12345678 and 0x9ABCDEF0 combine by exclusive or to 0x88888888; with
        // the top bit cleared this is 0x08888888, or 143165576, which fits a non-negative int32.
        EXPECT_EQ(folded, 143165576);
    }
}

// A leaf of the slab on its top face: the rays of its upper face start
// outside the slab, on the device as on the CPU.
TEST_F(TurbidLeafRRTDriver, LeafOnTheSlabsTopFaceGivesTheCpusFaces) {
    // Every per-sample array is replaced by a single entry, so that they stay in step; the optics
    // keep their defaults. The offsets need two entries even for one sample with an empty active
    // list.
    LeafSamples leaf;
    leaf.positions = {4.3f, 7.7f, 2.5f};
    leaf.normals = {0.0f, 0.0f, 1.0f};
    leaf.media = {0};
    leaf.keys = {test::kCanopySlabInstance};
    leaf.offsets = {0, 0};
    for (const bool thermal : {false, true}) {
        SCOPED_TRACE(thermal ? "longwave" : "shortwave");
        const requests::LeafRRTRequest q = leaf.request(thermal);
        expect_same(simulator().run_turbid_leaf_rrt(*scene_, params_of(q)), embree::run_turbid_leaf_rrt_cpu(cpu_, q),
                    1e-4f);
    }
}

// Null instance ids are -1 for every sample: the result of explicit -1s,
// over the arrays the first run grew. So is an id the scene lacks, as a
// sample's key or in its active list, and in longwave it gives no instance
// radiance and the default emissivity.
TEST_F(TurbidLeafRRTDriver, NullAndUnknownInstanceIdsAreMinusOne) {
    for (const bool thermal : {false, true}) {
        SCOPED_TRACE(thermal ? "longwave" : "shortwave");
        LeafSamples leaves;
        leaves.keys.assign(leaves.keys.size(), -1);
        // Only the twelfth sample gets an active list: the offsets become twelve zeros and a 1,
        // pointing at the single entry of medium 0 with instance -1.
        leaves.offsets.back() = 1;
        leaves.active_media = {0};
        leaves.active_keys = {-1};
        const requests::LeafRRTRequest explicit_ids = leaves.request(thermal);
        requests::LeafRRTRequest null_ids = explicit_ids;
        // Clearing the view in a copy leaves the other views on the same arrays, so the two
        // requests differ in nothing but the missing ids.
        null_ids.instance_ids = {};
        const backend::TurbidLeafRRTResult a = simulator().run_turbid_leaf_rrt(*scene_, params_of(explicit_ids));
        // Counted after the first run has grown its arrays. The second run has the same sizes and
        // must reuse them, so the count may not change.
        const std::size_t live = cuda::emulation::live_allocations();
        expect_same(simulator().run_turbid_leaf_rrt(*scene_, params_of(null_ids)), a, 0.0f);
        EXPECT_EQ(cuda::emulation::live_allocations(), live);
        LeafSamples unknown = leaves;
        // Even samples take 6, one past the instance tables, and odd samples take -2, below the -1
        // that stands for none, so both ends of the range are covered.
        for (std::size_t k = 0; k < unknown.keys.size(); ++k) unknown.keys[k] = k % 2 == 0 ? 6 : -2;
        unknown.active_keys = {6};
        expect_same(simulator().run_turbid_leaf_rrt(*scene_, params_of(unknown.request(thermal))), a, 0.0f);
    }
}

// A committed domain's samples, expanded on the device with their owners'
// lists, give exactly what the same samples give from the host.
TEST_F(TurbidLeafRRTDriver, ResidentSamplesGiveWhatTheSameHostSamplesGive) {
    // Owner 0 (medium 0 of the slab, active in itself) and owner 1 (no
    // active media), four samples each.
    scene_->commit_turbid_domains(test::OptixTurbidScene::domain_store(2, 4, 64), {test::kFieldDomain});
    // The view is taken after the commit, since it describes the samples that the commit made
    // resident.
    const optix::TurbidDomainDeviceView view = scene_->turbid_domain_device_view(test::kFieldDomain);
    // The accepted samples of the same domain, read on the host to build the equivalent explicit
    // request below.
    const turbid::TurbidLeafAreaSampleSet& set = scene_->turbid_residency().domains.resident(test::kFieldDomain).accepted;
    const std::vector<int32_t> owner_media{0, 0}, owner_keys{test::kCanopySlabInstance, -1};
    // Owner 0 has one active entry and owner 1 none, hence {0, 1, 1}. The expanded offsets count
    // the entries once they are repeated for each sample: 4 samples times 1 entry gives 4, and
    // owner 1 adds nothing, hence {0, 4, 4}.
    const std::vector<int32_t> owner_offsets{0, 1, 1}, expanded{0, 4, 4};
    const std::vector<int32_t> owner_active_media{0}, owner_active_keys{test::kCanopySlabInstance};

    LeafSamples host;
    // The default twelve samples are dropped and the offsets go back to their leading 0; the
    // optics remain, so both runs use the same leaf properties.
    host.positions.clear(), host.normals.clear(), host.media.clear(), host.keys.clear();
    host.offsets = {0};
    for (uint64_t o = 0; o < 2; ++o) {
        // Samples are taken owner by owner in stored order, because the results are compared
        // element by element with those of the resident run.
        for (uint64_t k = set.owner_offsets[o]; k < set.owner_offsets[o + 1]; ++k) {
            host.positions.insert(host.positions.end(), set.samples[k].position.begin(), set.samples[k].position.end());
            host.normals.insert(host.normals.end(), set.samples[k].normal.begin(), set.samples[k].normal.end());
            host.media.push_back(owner_media[o]);
            host.keys.push_back(owner_keys[o]);
            if (o == 0) host.active_media.push_back(0), host.active_keys.push_back(test::kCanopySlabInstance);
            // Written after the sample's own entries, so it marks their end. The finished offsets
            // are 0, 1, 2, 3, 4, 4, 4, 4, 4, the per-sample form of the expanded offsets above.
            host.offsets.push_back(static_cast<int32_t>(host.active_media.size()));
        }
    }
    // Two owners of four samples each. The resident description below states 8 and 2 as literals
    // and depends on this count.
    ASSERT_EQ(host.media.size(), 8u);
    const requests::LeafRRTRequest q = host.request(false);
    const backend::TurbidLeafRRTResult from_host = simulator().run_turbid_leaf_rrt(*scene_, params_of(q));

    Params resident = params_of(q);
    // The copied request still views the host samples. All seven per-sample and active-list views
    // are cleared, so the run has only the resident samples to work from.
    resident.request.positions = resident.request.normals = {};
    resident.request.medium_ids = resident.request.instance_ids = resident.request.active_medium_offsets = {};
    resident.request.active_medium_ids = resident.request.active_instance_ids = {};
    // Filled by position: the device samples and owner offsets, the sample and owner counts, then
    // host arrays with each owner's medium and key, the active offsets, the expanded offsets, and
    // the active media and keys. The host vectors must live until the run returns.
    resident.resident = {view.samples,           view.owner_offsets,        8, 2, owner_media.data(),
                         owner_keys.data(),      owner_offsets.data(),      expanded.data(),
                         owner_active_media.data(), owner_active_keys.data()};
    const backend::TurbidLeafRRTResult from_device = simulator().run_turbid_leaf_rrt(*scene_, resident);
    expect_same(from_device, from_host, 0.0f);
    EXPECT_GT(*std::max_element(from_host.absorbed_top.begin(), from_host.absorbed_top.end()), 0.0f);
}

// A committed domain's owners whose media or instances the scene lacks
// (past its tables, or below -1) are owners of none: the result of -1s,
// finite, in both modes.
TEST_F(TurbidLeafRRTDriver, ResidentOwnersOutsideTheSceneAreOwnersOfNone) {
    scene_->commit_turbid_domains(test::OptixTurbidScene::domain_store(2, 4, 64), {test::kFieldDomain});
    const optix::TurbidDomainDeviceView view = scene_->turbid_domain_device_view(test::kFieldDomain);
    // Each owner has exactly one active entry here, so the expanded offsets grow by four samples
    // for each owner: 0, 4, 8.
    const std::vector<int32_t> owner_offsets{0, 1, 2}, expanded{0, 4, 8};
    const LeafSamples light;  // the request's bands, light and optics
    // The media and keys passed in serve both as the owners' own and as their active lists. They
    // may be temporaries, because the run finishes and returns its result by value within the same
    // expression.
    const auto run = [&](bool thermal, const std::vector<int32_t>& media, const std::vector<int32_t>& keys) {
        Params p = params_of(light.request(thermal));
        p.request.positions = p.request.normals = {};
        p.request.medium_ids = p.request.instance_ids = p.request.active_medium_offsets = {};
        p.request.active_medium_ids = p.request.active_instance_ids = {};
        // Each owner active in itself alone.
        p.resident = {view.samples,  view.owner_offsets,   8,           2,           media.data(),
                      keys.data(),   owner_offsets.data(), expanded.data(), media.data(), keys.data()};
        return simulator().run_turbid_leaf_rrt(*scene_, p);
    };
    for (const bool thermal : {false, true}) {
        SCOPED_TRACE(thermal ? "longwave" : "shortwave");
        const backend::TurbidLeafRRTResult none = run(thermal, {-1, -1}, {-1, -1});
        // Checked before the maximum is taken, since a NaN would make the comparisons inside
        // max_element meaningless.
        for (const float v : none.absorbed_top) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(*std::max_element(none.absorbed_top.begin(), none.absorbed_top.end()), 0.0f);
        // Medium 1 is one past the scene's single medium and key 6 one past its instances, while
        // -7 and 1 << 30 lie far outside on either side. Using either as an index would read
        // beyond a table.
        expect_same(run(thermal, {1, -7}, {6, 1 << 30}), none, 0.0f);
    }
}

// Declared ahead because the allocation test uses it before its definition below.
std::string refusal(const std::function<void()>& call);

// Every allocation of a run failing in turn, after a smaller run grew the
// arrays part-way: the CUDA step and the runtime's text; the next run on
// the same simulator gives the full result, and once the simulator is
// released nothing is left on the device.
TEST_F(TurbidLeafRRTDriver, AllocationFailuresLeaveNothingBehind) {
    const LeafSamples leaves;
    const requests::LeafRRTRequest q = leaves.request(true);
    // Five samples viewed at the start of the same arrays: 5 x 3 = 15 values for positions and
    // normals, and 5 + 1 = 6 offsets. Both shape and size are changed so that each view stays
    // consistent, and the shortened offsets still end at 0, matching the empty active lists.
    requests::LeafRRTRequest smaller = q;
    smaller.positions.shape[0] = smaller.normals.shape[0] = 5;
    smaller.positions.size = smaller.normals.size = 15;
    smaller.medium_ids.size = smaller.instance_ids.size = smaller.medium_ids.shape[0] = smaller.instance_ids.shape[0] = 5;
    smaller.active_medium_offsets.size = smaller.active_medium_offsets.shape[0] = 6;
    const backend::TurbidLeafRRTResult expected = simulator().run_turbid_leaf_rrt(*scene_, params_of(q));
    // The simulator is released before counting, so that the baseline excludes its own allocations
    // and can be compared with the count after each later release.
    simulator_.reset();
    const std::size_t before = cuda::emulation::live_allocations();
    int failures = 0;
    // Each turn lets the full run fail at its k-th allocation. The loop ends at the first k the
    // run never reaches, which means every allocation before it has been tried.
    for (uint32_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        // Runs on a fresh simulator and before the failure is armed, so k counts allocations of
        // the full run, which then has to enlarge arrays that already exist.
        simulator().run_turbid_leaf_rrt(*scene_, params_of(smaller));
        cuda::emulation::fail_allocation(k);
        const std::string got = refusal([&] { simulator().run_turbid_leaf_rrt(*scene_, params_of(q)); });
        // Moves the failure out of reach; otherwise it could strike the recovery run below.
        cuda::emulation::fail_allocation(1u << 30);
        if (got == "no refusal") break;
        ++failures;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The 16 on the next line is the length of the expected ending, with its leading
        // space.
        EXPECT_EQ(got.rfind("CUDA: ", 0), 0u) << got;
        EXPECT_EQ(got.substr(got.size() - 16), " - out of memory") << got;
        // The recovery run uses the simulator that has just failed, before it is released, so
        // leftovers of the failed growth would show in the result.
        expect_same(simulator().run_turbid_leaf_rrt(*scene_, params_of(q)), expected, 0.0f);
        simulator_.reset();
        EXPECT_EQ(cuda::emulation::live_allocations(), before);
        // Bounds the loop in case a run never succeeds.
        ASSERT_LT(k, 100u);
    }
    // Without this, a run that met no failure at all would leave the loop at k = 1 and pass.
    EXPECT_GT(failures, 10);
}

// Returns the text of whatever standard exception the call throws. The out_of_range handler must
// come first, since the general one would catch it too, and its prefix lets a test tell that type
// from the rest.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no refusal";
}

// The driver's refusals in order; those before the device work leave the
// scene's record and the device as they were.
TEST_F(TurbidLeafRRTDriver, RefusesInOrder) {
    // Declared outside the table because several edits capture it by reference and change its
    // arrays after the request has taken views of them.
    LeafSamples leaves;
    // A directional sky for two bands needs 2 x 16 x 32 = 1024 values. One table is a value short;
    // the other has the right count and is viewed as 32 by 32 to fail on shape alone.
    const std::vector<float> short_table(2 * 512 - 1, 1.0f), table(2 * 512, 1.0f);
    const char* span = "active_medium_offsets offsets must span the referenced buffer";
    // The count refusal names the counts below 1.
    const std::string counts = "run_turbid_leaf_rrt: sample, band, ray, and depth counts must be positive";
    struct Case {
        const char* name;
        std::function<void(Params&)> edit;
        std::string message;
        bool before_device;
    };
    // Edits either change the parameters or overwrite elements of the leaf arrays, never their
    // lengths. For example, offsets[12] is the last of 13 entries, and setting it to 1 claims an
    // active entry that the empty lists do not have.
    const Case cases[] = {
        {"no samples", [](Params& p) { p.request.positions = requests::matrix_view<float>(nullptr, 0, 3); },
         counts + " (samples 0)", true},
        {"no bands", [](Params& p) { p.request.n_bands = 0; }, counts + " (n_bands 0)", true},
        {"no rays", [](Params& p) { p.request.rays_per_sample = 0; }, counts + " (rays_per_sample 0)", true},
        {"no depth, negative rays", [](Params& p) { p.request.max_depth = 0, p.request.rays_per_sample = -2; },
         counts + " (rays_per_sample -2, max_depth 0)", true},
        {"resident without owners", [](Params& p) { p.resident.samples = 64; p.resident.n_samples = 4; },
         "run_turbid_leaf_rrt: positions, normals, and medium_ids are required", true},
        {"offsets not from 0", [&](Params&) { leaves.offsets[0] = 1; }, span, true},
        {"offsets decreasing", [&](Params&) { leaves.offsets[3] = -1; },
         "active_medium_offsets offsets are non-monotonic or out of range", true},
        {"offsets past the entries", [&](Params&) { leaves.offsets[12] = 1; }, span, true},
        {"medium past the scene", [&](Params&) { leaves.media[2] = 1; },
         "out_of_range: optical turbid medium id 1 is outside [0, 1)", true},
        {"table one short", [&](Params& p) { p.request.sky_directional_table = requests::vector_view(short_table.data(), 1023); },
         "run_turbid_leaf_rrt: directional sky must have n_bands * 16 * 32 values", false},
        {"table of another shape", [&](Params& p) { p.request.sky_directional_table = requests::matrix_view(table.data(), 32, 32); },
         "sky_directional_table must have shape [n_bands, 16, 32]", false},
        {"zero normal", [&](Params&) { leaves.normals[5] = leaves.normals[4] = leaves.normals[3] = 0.0f; },
         "normals must be finite and non-zero", false},
        {"no medium optics", [](Params& p) { p.request.medium_transmittance = {}; },
         "run_turbid_leaf_rrt: per-medium front reflectance, back reflectance, and transmittance are required", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's edit. It must come before the request is made, because
        // assigning new vectors would leave older views pointing at released storage.
        leaves = LeafSamples();
        Params p = params_of(leaves.request(false));
        c.edit(p);
        // Both snapshots are taken after the edit and right before the call, so any difference
        // comes from the refused run itself.
        const std::size_t live = cuda::emulation::live_allocations();
        const optix::SceneData before = scene_->get_scene_data();
        EXPECT_EQ(refusal([&] { simulator().run_turbid_leaf_rrt(*scene_, p); }), c.message);
        const optix::SceneData after = scene_->get_scene_data();
        // The record is compared byte by byte in all cases, including those refused later, whereas
        // the allocation and launch checks apply only to refusals before the device work.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
        if (c.before_device) {
            EXPECT_EQ(cuda::emulation::live_allocations(), live);
            EXPECT_TRUE(cuda::emulation::launches().empty());
        }
    }
    // A scene without optical turbid media fails after the input check.
    optix::SceneManager bare(*context_);
    bare.set_num_bands(1);
    bare.upload_spectral_params({0.5f});
    bare.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    bare.add_instance(test::add_square_mesh(bare, 0.0f, 1.0f, 0), 0, 0, 0, 1);
    // The leaf arrays are valid here, as the last case changed only its parameters. The same call
    // is made before and after the build, so the first message shows that the build check comes
    // ahead of the one for media.
    EXPECT_EQ(refusal([&] { simulator().run_turbid_leaf_rrt_device(bare, params_of(leaves.request(false))); }),
              "Scene not built. Call scene.build() first.");
    bare.build();
    EXPECT_EQ(refusal([&] { simulator().run_turbid_leaf_rrt_device(bare, params_of(leaves.request(false))); }),
              "run_turbid_leaf_rrt: scene has no optical turbid media");
}

}  // namespace
