// The turbid radiation on the device: the leaf transport over a committed
// domain's samples equals the transport from host arrays bit for bit, the
// assembly equals the shared host assembly bit for bit, and the process
// stages and commits through the shared driver, refusing as it should with
// the scene left as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../../common/turbid/processes/turbid_process_requests.h"
#include "../../common/turbid/turbid_store_fixtures.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "../turbid_scenes.h"
#include "committed_turbid_state.h"
#include "common/turbid/processes/turbid_radiation_process.h"
#include "common/turbid/processes/turbid_energy_balance_process.h"
#include "common/turbid/processes/turbid_radiation_transport.h"
#include "common/turbid/processes/turbid_static_physiology_process.h"
#include "common/turbid/turbid_state_packing.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/processes/vulkan_turbid_process_backend.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidRadiationRequest;
using backend::TurbidDomainStorage;
using backend::TurbidRadiationOwnerTransport;
using vulkan::Buffer;
using vulkan::TurbidLeafRRTGpuRequest;
using vulkan::TurbidLeafRRTResidentSamples;
using vulkan::VulkanSceneManager;

constexpr uint64_t kDomain = 7;
constexpr uint64_t kKey = 77;

// Floats are compared as their bit patterns: a float comparison would take 0.0 and -0.0 for equal
// and a NaN for unequal to itself.
std::vector<uint32_t> words(const std::vector<float>& values) { return vulkan_test::float_words(values); }

// SetUp edits the host-side resident, commits it to the scene and fills the request from it. The
// tests then read the committed domain through committed() and its device buffers through
// samples(), while fill() goes on using the fixture's own resident, so the two must describe the
// same samples.
class TurbidRadiationOnDevice : public vulkan_test::LavapipeTest {
protected:
    // The walk scene (slab on medium 0 as instance 1, box on medium 1 as
    // instance 2) and a domain of two owners: owner 0 in the slab, owner 1
    // in the box, its samples also in owner 0's medium.
    VulkanSceneManager scene{context(), vulkan_test::module_trace_shader()};
    // Two owners with 24 samples each give the 48 samples that the sizes in the tests below count
    // on; samples 0 to 23 belong to owner 0.
    TurbidDomainStorage::Resident resident = test::make_resident(kDomain, kKey, 2, 24);
    OwnedTurbidRadiationRequest request;

    // The resident has to be complete before it goes into the store, and the request is filled
    // last because it is derived from the resident.
    void SetUp() override {
        vulkan_test::build_turbid_walk_scene(scene);
        // This gives the scene two band wavelengths. The resident transport asks for one per band,
        // so n_bands in settings() has to stay within them.
        scene.set_thermal_mode(false, {450.0f, 550.0f});
        // The fixed seed gives the same samples on every run, so a failure can be repeated.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::size_t k = 0; k < resident.accepted.samples.size(); ++k) {
            turbid::TurbidLeafAreaSample& s = resident.accepted.samples[k];
            // Owner 0's samples spread over x and y from 0 to 10 and z from 1 to 3, owner 1's over
            // x and y from 2 to 5 and z from 2 to 4.
            s.position = k < 24 ? std::array<float, 3>{10 * u(rng), 10 * u(rng), 1 + 2 * u(rng)}
                                : std::array<float, 3>{2 + 3 * u(rng), 2 + 3 * u(rng), 2 + 2 * u(rng)};
            // The components lie between -0.5 and 0.5, so the normals point to all sides; dividing
            // by the length makes them unit vectors.
            const float x = u(rng) - 0.5f, y = u(rng) - 0.5f, z = u(rng) - 0.5f;
            const float length = std::sqrt(x * x + y * y + z * z);
            s.normal = {x / length, y / length, z / length};
            // Weights run from 0.25 to 1.25: no sample drops out with a zero weight, and unequal
            // weights make a plain mean differ from a weighted one.
            s.weight = 0.25f + u(rng);
        }
        // Offsets hold one entry more than there are owners. Owner 0 has the empty range [0, 0)
        // and owner 1 the range [0, 1), whose single entry is the extra medium its samples lie in.
        resident.overlap_offsets = {0, 0, 1};
        resident.overlap_medium_ids = {100};
        // The views are refreshed after the last edit of the vectors and before the resident is
        // stored, since assigning to a vector may move its elements.
        resident.refresh_views();
        TurbidDomainStorage store;
        test::add_resident(store, resident);
        scene.commit_turbid_domains(std::move(store), {kDomain});
        fill(request);
    }

    // Refills the request from the fixture's resident for the given bands, then points owner 0 at
    // instance 1 (the slab) and owner 1 at instance 2 (the box). The view is set after these
    // edits; a caller that changes an owned vector later has to call set_view again, as the
    // assembly test does.
    void fill(OwnedTurbidRadiationRequest& r, const std::vector<float>& wavelengths = {450.0f, 550.0f}) {
        test::fill_radiation_request(r, resident, wavelengths);
        for (std::size_t j = 0; j < r.owners.size(); ++j)
            r.owners[j].transport_instance_id = static_cast<int32_t>(j + 1);
        r.set_view();
    }

    const TurbidDomainStorage::Resident& committed() const { return scene.turbid_domains().resident(kDomain); }

    // The result only borrows: it points at the scene's domain buffers and at `t`, so `t` must
    // outlive each run that uses it, and a later change to `t` is seen through it. The count 48 is
    // 2 owners x 24 samples.
    TurbidLeafRRTResidentSamples samples(const TurbidRadiationOwnerTransport& t) const {
        const vulkan::TurbidDomainBuffers* d = scene.turbid_domain_buffers(kDomain);
        TurbidLeafRRTResidentSamples out;
        out.domain_samples = d->samples.get();
        out.domain_owners = d->owner_offsets.get();
        out.transport = &t;
        out.n_samples = 48;
        out.n_owners = 2;
        return out;
    }

    // Puts the values in a host-visible buffer that the caller owns. A samples struct keeps only
    // its address, so the buffer has to stay alive until the run is over.
    Buffer device_values(const std::vector<float>& values) const {
        Buffer b(context(), values.size() * sizeof(float), vulkan::kWorkspaceUsage,
                 vulkan::kHostVisibleMemory.required, vulkan::kHostVisibleMemory.preferred);
        b.upload(values.data(), values.size() * sizeof(float));
        return b;
    }

    // The shared settings of the resident and the host-array runs: two bands, so two sun values,
    // and a sun direction of unit length (0.36 + 0.64 = 1). The sky radiance comes from the
    // prepared owners.
    static TurbidLeafRRTGpuRequest settings(const TurbidRadiationOwnerTransport& t) {
        TurbidLeafRRTGpuRequest r;
        r.n_bands = 2;
        r.rays_per_sample = 4;
        r.max_depth = 4;
        r.sun_irradiance = {1.5f, 1.2f};
        r.sky_diffuse_radiance = t.sky_diffuse_radiance;
        r.sun_dir_x = 0.0f;
        r.sun_dir_y = 0.6f;
        r.sun_dir_z = 0.8f;
        // Both ways into the transport must draw the same rays, or their results could not agree
        // bit for bit, so the seed word is fixed here.
        r.seed_word = vulkan::turbid_radiation_seed_word(42);
        return r;
    }

    // Returned by value, so a `before` taken from it keeps its numbers while later commits move
    // the scene's counters on.
    backend::TurbidStateResidencyCounters state_counters() const { return scene.turbid_residency().state_counters; }

    // The whole process through the shared driver, the request filled for
    // `wavelengths`.
    void run_process(const std::vector<float>& wavelengths = {450.0f, 550.0f}, uint64_t seed = 99) {
        run_process_on(scene, wavelengths, seed);
    }
    // Takes the scene as an argument so that a test can run the process on one other than the
    // fixture's. The request is always filled from the fixture's resident, so that scene must hold
    // the same domain.
    void run_process_on(VulkanSceneManager& on, const std::vector<float>& wavelengths = {450.0f, 550.0f},
                        uint64_t seed = 99) {
        vulkan::VulkanTurbidProcessBackend b(on, "turbid");
        // The first callback stands for parsing a caller's request, the second runs each step in
        // place and the last does nothing with what it is given.
        backend::run_turbid_radiation_process(
            b, kDomain,
            {[&](const TurbidDomainStorage::Resident&, OwnedTurbidRadiationRequest& parsed) {
                 // The resident passed in is ignored in favour of the fixture's. fill ends with
                 // set_view, so the seed is written into the view after it.
                 fill(parsed, wavelengths);
                 parsed.view.seed = seed;
             },
             backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
    }
};

TEST_F(TurbidRadiationOnDevice, TheSeedWordIsTheFoldedSplitMixFinaliser) {
    // Seed 42 pins the shifts, multipliers and fold through one known word. Seed 0 stays 0 because
    // xor-shifts and multiplications map zero to zero.
    EXPECT_EQ(vulkan::turbid_radiation_seed_word(42), 0x732b9c05u);
    EXPECT_EQ(vulkan::turbid_radiation_seed_word(0), 0u);
}

// One run lets the device spread the owner tables over the samples, the other gets the same tables
// expanded on the host as arrays. With equal settings the two must agree in each bit, and the
// expanded tables are compared as well, so a mismatch can be traced to the expansion or to the
// tracing.
TEST_F(TurbidRadiationOnDevice, ResidentTransportEqualsTheHostArraysTransportBitForBit) {
    const TurbidRadiationOwnerTransport owners =
        backend::prepare_turbid_radiation_owners(committed(), request, scene.optical_turbid_media().size());
    const TurbidLeafRRTGpuRequest s = settings(owners);
    const vulkan::TurbidLeafRRTDeviceResult device = scene.run_turbid_leaf_rrt_gpu_resident(s, samples(owners));
    // Each absorbed or direct table holds a value per sample and band, 48 x 2 = 96, while the
    // sunlit probability has one value per sample.
    const uint64_t n = 48, cells = 2 * n;
    // The results are copied out before anything else runs, because a later call writes into the
    // same slots, as the end of this test checks.
    const std::vector<float> top = vulkan::download_values<float>(*device.absorbed_top, cells);
    const std::vector<float> bottom = vulkan::download_values<float>(*device.absorbed_bottom, cells);
    const std::vector<float> direct_top = vulkan::download_values<float>(*device.direct_top, cells);
    const std::vector<float> direct_bottom = vulkan::download_values<float>(*device.direct_bottom, cells);
    const std::vector<float> sunlit = vulkan::download_values<float>(*device.sunlit_probability, n);

    // The tables phase 0 spread over the samples are the host's expansion.
    const backend::TurbidRadiationTransportInput in = backend::expand_turbid_radiation_owners(committed(), owners);
    vulkan::TurbidRadiationAssembly& a = scene.turbid_radiation_assembly();
    // The offsets have n + 1 = 49 entries, the last one closing the final sample's range; the
    // lengths of the two active lists come from the host's expansion.
    EXPECT_EQ(vulkan::download_values<int32_t>(a.slot(4), n + 1), in.active_medium_offsets);
    EXPECT_EQ(vulkan::download_values<int32_t>(a.slot(5), in.active_medium_ids.size()), in.active_medium_ids);
    EXPECT_EQ(vulkan::download_values<int32_t>(a.slot(6), in.active_instance_ids.size()), in.active_instance_ids);
    EXPECT_EQ(vulkan::download_values<int32_t>(a.slot(3), n), in.instance_ids);

    // Copying the settings keeps bands, rays, depth, sun, sky and seed word equal, so only the
    // source of the sample and medium tables differs.
    TurbidLeafRRTGpuRequest host = s;
    host.positions = in.positions;
    host.normals = in.normals;
    host.medium_ids = in.medium_ids;
    host.instance_ids = in.instance_ids;
    host.active_medium_offsets = in.active_medium_offsets;
    host.active_medium_ids = in.active_medium_ids;
    host.active_instance_ids = in.active_instance_ids;
    host.medium_reflectance = in.medium_reflectance;
    host.medium_back_reflectance = in.medium_back_reflectance;
    host.medium_transmittance = in.medium_transmittance;
    const backend::TurbidLeafRRTResult expected = scene.run_turbid_leaf_rrt_gpu(host);
    // Two results of nothing but zeros would agree as well, so one value is required to be
    // positive.
    EXPECT_GT(expected.absorbed_top[0], 0.0f);
    EXPECT_EQ(words(top), words(expected.absorbed_top));
    EXPECT_EQ(words(bottom), words(expected.absorbed_bottom));
    EXPECT_EQ(words(direct_top), words(expected.direct_top));
    EXPECT_EQ(words(direct_bottom), words(expected.direct_bottom));
    EXPECT_EQ(words(sunlit), words(expected.sunlit_probability));

    // A second call reuses the slots it returned.
    const vulkan::TurbidLeafRRTDeviceResult again = scene.run_turbid_leaf_rrt_gpu_resident(s, samples(owners));
    // The pointer shows that the same Buffer object came back; the handle shows that the object
    // was not given a new Vulkan buffer in between.
    EXPECT_EQ(again.absorbed_top, device.absorbed_top);
    EXPECT_EQ(again.absorbed_top->buffer, device.absorbed_top->buffer);
    EXPECT_EQ(again.sunlit_probability->buffer, device.sunlit_probability->buffer);
}

// Each row changes one thing in an otherwise valid call and expects the exact message, so the rows
// also pin which check speaks first when a change could trip several.
TEST_F(TurbidRadiationOnDevice, ResidentTransportRefusesBeforeAnyWork) {
    const TurbidRadiationOwnerTransport owners =
        backend::prepare_turbid_radiation_owners(committed(), request, scene.optical_turbid_media().size());
    const std::string stale = "Vulkan Turbid radiation owner material-to-medium mapping is stale or inconsistent";
    const std::string longwave = "Vulkan thermal turbid leaf RRT requires per-instance longwave source and emissivity";
    // Per-instance values on the device: enough for the scene's 4 instances, and too few.
    const Buffer four = device_values(std::vector<float>(4, 1.0f)), two = device_values(std::vector<float>(2, 1.0f));
    using Samples = TurbidLeafRRTResidentSamples;
    // The changes work on copies made anew for each row. The rows for thermal tables capture the
    // two buffers above by reference, so those must live as long as this table.
    const struct {
        const char* what;
        std::function<void(TurbidLeafRRTGpuRequest&, TurbidRadiationOwnerTransport&, Samples&)> change;
        std::string message;
    } cases[] = {
        {"129 bands", [](auto& s, auto&, auto&) { s.n_bands = 129; },
         "Vulkan turbid leaf RRT supports 1 to 128 bands (n_bands 129)"},
        {"no owners", [](auto&, auto&, Samples& d) { d.n_owners = 0; },
         "Vulkan turbid leaf RRT requires samples and owners"},
        {"instance outside the table", [](auto&, auto& t, auto&) { t.owner_instance_ids[1] = 4; },
         "Vulkan Turbid radiation owner instance is not resident (owner 1, transport_instance_id 4, instances 4)"},
        {"another medium", [](auto&, auto& t, auto&) { t.owner_medium_ids[0] = 1; },
         stale + " (owner 0, transport_instance_id 1, material 1, transport_medium_id 1)"},
        {"mesh without a medium", [](auto&, auto& t, auto&) { t.owner_instance_ids[0] = 0; },
         stale + " (owner 0, transport_instance_id 0, material 0, transport_medium_id 0)"},
        {"none where the map says none",
         [](auto&, auto& t, auto&) {
             // Instance 0 has material 0, which has no medium. The claim of -1 agrees with the
             // map, so this row passes the checks and runs the transport.
             t.owner_instance_ids[0] = 0;
             t.owner_medium_ids[0] = -1;
         },
         "no error"},
        {"thermal without instance longwave", [](auto& s, auto&, auto&) { s.thermal_mode = true; }, longwave},
        {"thermal with one device instance table",
         [&](auto& s, auto&, Samples& d) {
             s.thermal_mode = true;
             // Instance radiance alone is not enough: the emissivity table is still absent here,
             // and the request's own vectors are empty too.
             d.instance_lw_radiance = &four;
         },
         longwave},
        {"thermal with device instance tables too short",
         [&](auto& s, auto&, Samples& d) {
             s.thermal_mode = true;
             d.instance_lw_radiance = &four;
             // Both tables are present now, but this one holds 2 values where the scene has 4
             // instances, so the size check is reached.
             d.instance_emissivity = &two;
         },
         "Vulkan resident instance longwave buffers are too small"},
        {"too few scene wavelengths",
         [](auto& s, auto&, auto&) {
             // Sun and sky grow to three values along with the bands, which leaves the scene's two
             // wavelengths as the only mismatch.
             s.n_bands = 3;
             s.sun_irradiance.assign(3, 1.0f);
             s.sky_diffuse_radiance.assign(3, 0.1f);
         },
         "Vulkan resident turbid leaf RRT requires one wavelength per band (n_bands 3, band wavelengths 2): give "
         "the scene n_bands band wavelengths (nm) with set_thermal_mode(False, wavelengths)"},
    };
    for (const auto& c : cases) {
        TurbidLeafRRTGpuRequest s = settings(owners);
        TurbidRadiationOwnerTransport t = owners;
        // Built from the row's own `t` and not from `owners`, because the struct stores its
        // address and the change must show through it.
        Samples d = samples(t);
        c.change(s, t, d);
        // The medium optics follow the band count the case sets.
        t.medium_reflectance.assign(3 * static_cast<std::size_t>(s.n_bands), 0.1f);
        t.medium_back_reflectance = t.medium_reflectance;
        t.medium_transmittance = t.medium_reflectance;
        EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>(
                      [&] { scene.run_turbid_leaf_rrt_gpu_resident(s, d); }),
                  c.message)
            << c.what;
    }
}

// The joint stage's form: longwave inputs already on the device stand for
// the request's instance vectors and the scene's primitive state.
// Both entries of the leaf transport refuse what the processor's refuses:
// a diffuse material reflecting more than it receives (the spectral table
// changed after the build).
TEST_F(TurbidRadiationOnDevice, DiffuseOpticsBreakingEnergyAreRefusedBeforeAnyBuffer) {
    const TurbidRadiationOwnerTransport owners =
        backend::prepare_turbid_radiation_owners(committed(), request, scene.optical_turbid_media().size());
    std::vector<float> params = scene.spectral_params();
    // A reflectance of 1.5 lies outside [0, 1]. The owners were prepared before this change, so
    // the refusal has to come from the transport call itself.
    params[0] = 1.5f;
    scene.upload_spectral_params(params);
    const std::string message = "material 0 band 0 reflectance and transmittance must each be in [0, 1]; give "
                                "add_material energy_policy=1 to divide them by their larger sum, or lower them "
                                "in the spectral table";
    EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>(
                  [&] { scene.run_turbid_leaf_rrt_gpu_resident(settings(owners), samples(owners)); }),
              message);
    // One sample in the slab with one active medium: the smallest set of arrays that agree with
    // each other, which leaves the spectral table as the only thing to refuse.
    TurbidLeafRRTGpuRequest host = settings(owners);
    host.positions = {5.0f, 5.0f, 2.0f};
    host.normals = {0.0f, 0.0f, 1.0f};
    host.medium_ids = {0};
    host.instance_ids = {1};
    host.active_medium_offsets = {0, 1};
    host.active_medium_ids = {0};
    host.active_instance_ids = {1};
    host.medium_reflectance = owners.medium_reflectance;
    host.medium_back_reflectance = owners.medium_back_reflectance;
    host.medium_transmittance = owners.medium_transmittance;
    EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>([&] { scene.run_turbid_leaf_rrt_gpu(host); }),
              message);
}

// The reference run takes the longwave inputs from the request's vectors and the scene's primitive
// state. The second run takes them from four device buffers after the scene's temperatures have
// changed, and must still give the reference bits.
TEST_F(TurbidRadiationOnDevice, LongwaveInputsOnTheDeviceEqualTheHostValues) {
    const TurbidRadiationOwnerTransport owners =
        backend::prepare_turbid_radiation_owners(committed(), request, scene.optical_turbid_media().size());
    TurbidLeafRRTGpuRequest s = settings(owners);
    s.n_bands = 1;
    // The sun is zero and the sky is one uniform value, so the single band carries no direct
    // sunlight.
    s.sun_irradiance = {0.0f};
    s.sky_diffuse_radiance = {300.0f};
    s.thermal_mode = true;
    // Both tables are indexed by instance. Only instance 2, the box, has a source, so an index off
    // by one would put it on another instance.
    const std::vector<float> lw = {0.0f, 0.0f, 120.0f, 0.0f}, e = {0.9f, 0.95f, 0.97f, 0.8f};
    std::vector<float> t(static_cast<std::size_t>(scene.n_primitives())), pe(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Temperatures repeat every 7 primitives and emissivities every 5, so a pair returns only
        // after 35. Primitive 8, for example, gets 285 and 0.93, and a shifted table would show.
        t[i] = 280.0f + static_cast<float>(i % 7) * 5.0f;
        pe[i] = 0.9f + 0.01f * static_cast<float>(i % 5);
    }
    // With one band the absorbed table has 48 values, one per sample. They are downloaded inside
    // the helper, before the next run can reuse the slot.
    const auto run = [&](const TurbidLeafRRTGpuRequest& r, const TurbidLeafRRTResidentSamples& d) {
        const vulkan::TurbidLeafRRTDeviceResult out = scene.run_turbid_leaf_rrt_gpu_resident(r, d);
        return words(vulkan::download_values<float>(*out.absorbed_top, 48));
    };
    // Only this copy receives the instance vectors. `s` keeps them empty, so the last run has no
    // instance values but those on the device.
    TurbidLeafRRTGpuRequest host = s;
    host.instance_lw_radiance = lw;
    host.instance_emissivity = e;
    scene.set_primitive_temperatures(t);
    scene.set_primitive_emissivities(pe);
    const std::vector<uint32_t> expected = run(host, samples(owners));

    // The scene's own state changed: only the device tables can give the same answer.
    const Buffer lw_table = device_values(lw), e_table = device_values(e), t_table = device_values(t);
    const Buffer pe_table = device_values(pe);
    // The device table was uploaded from `t` just above, so this shift has to come after it: the
    // buffer keeps the old temperatures and the scene gets the new ones.
    for (float& v : t) v += 40.0f;
    scene.set_primitive_temperatures(t);
    TurbidLeafRRTResidentSamples d = samples(owners);
    d.instance_lw_radiance = &lw_table;
    d.instance_emissivity = &e_table;
    d.temperatures = &t_table;
    d.emissivities = &pe_table;
    // This shows that the temperature shift reaches the result. Without it the equality on the
    // next line could hold even if the device tables were ignored.
    EXPECT_NE(run(host, samples(owners)), expected);
    EXPECT_EQ(run(s, d), expected);
}

// Values that meet every branch of the assembly: probabilities outside
// [0, 1], faces whose direct part exceeds their total, a band outside PAR.
TEST_F(TurbidRadiationOnDevice, AssemblyEqualsTheSharedHostAssemblyBitForBit) {
    OwnedTurbidRadiationRequest r;
    fill(r, {450.0f, 750.0f});
    // Four different values, so that reading the wrong entry changes the result. The view is set
    // again because fill made it before this edit.
    r.absorption_driver_fraction = {0.8f, 0.7f, 0.6f, 0.5f};
    r.set_view();
    const uint64_t n = 48, bands = 2, cells = n * bands;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    std::vector<float> out[5];
    for (int k = 0; k < 4; ++k)
        for (uint64_t e = 0; e < cells; ++e) out[k].push_back(3.0f * (u(rng) + 0.2f) / (k < 2 ? 1.0f : 2.0f));
    for (uint64_t e = 0; e < n; ++e) out[4].push_back(u(rng));
    vulkan::TurbidRadiationAssembly& a = scene.turbid_radiation_assembly();
    // No transport runs here. The made-up tables go straight into slots 7 to 11, in the order top,
    // bottom, direct top, direct bottom and sunlit probability, where the assembly reads them.
    // Sizes are in bytes: 96 floats are 384 bytes, the 48 probabilities 192.
    for (uint32_t k = 0; k < 5; ++k) a.grow(7 + k, out[k].size() * 4).upload(out[k].data(), out[k].size() * 4);
    const backend::TurbidRadiationTrace device = vulkan::assemble_turbid_radiation_on_device(scene, committed(), r);

    // The view only points into `out`, in the same order as the slots, so `out` must stay
    // unchanged until the host assembly has run.
    backend::TurbidLeafRRTNativeResultView view{turbid::span_of(out[0]), turbid::span_of(out[1]),
                                                turbid::span_of(out[2]), turbid::span_of(out[3]),
                                                turbid::span_of(out[4]), n, bands};
    backend::TurbidStateCandidate host = backend::assemble_turbid_radiation_state(committed(), r, view);
    EXPECT_EQ(words(device.state.p_sun), words(host.p_sun));
    for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
        EXPECT_EQ(words(device.state.sunlit.fields[f]), words(host.sunlit.fields[f])) << f;
        EXPECT_EQ(words(device.state.shaded.fields[f]), words(host.shaded.fields[f])) << f;
    }
    EXPECT_EQ(device.state.sunlit.converged, host.sunlit.converged);
    EXPECT_EQ(device.state.shaded.converged, host.shaded.converged);
    const backend::TurbidRadiationSpectrum &d = device.state.spectrum, &h = host.spectrum;
    EXPECT_EQ(words(d.sunlit), words(h.sunlit));
    EXPECT_EQ(words(d.shaded), words(h.shaded));
    EXPECT_EQ(words(d.sunlit_top), words(h.sunlit_top));
    EXPECT_EQ(words(d.sunlit_bottom), words(h.sunlit_bottom));
    EXPECT_EQ(words(d.shaded_top), words(h.shaded_top));
    EXPECT_EQ(words(d.shaded_bottom), words(h.shaded_bottom));
    EXPECT_EQ(d.wavelengths, h.wavelengths);
    // Absorbed PAR must be positive somewhere, so that the comparisons above did not just match
    // zeros.
    EXPECT_GT(host.sunlit[backend::TurbidStateField::kApar][0], 0.0f);

    // The groups are the host's summaries of the published state, rounded to float once.
    backend::TurbidStateStorage states;
    // Publishing moves the host state away, so the field and spectrum comparisons have to stand
    // above this line; `h` refers into that state too.
    const turbid::TurbidStateToken token = states.publish(committed(), std::move(host));
    const auto expected =
        backend::aggregate_turbid_radiation_groups(states.resolve(token, scene.turbid_domains()), committed());
    // These two stop the test on failure, because the loop dereferences the groups and indexes
    // them by the host's count.
    ASSERT_TRUE(device.groups.has_value());
    ASSERT_EQ(device.groups->size(), expected.size());
    // The host sums in double while the device's groups hold float precision, so the expected
    // value goes through float and back before an exact comparison.
    const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    for (std::size_t j = 0; j < expected.size(); ++j) {
        const backend::TurbidRadiationGroupResult &g = (*device.groups)[j], &e = expected[j];
        EXPECT_EQ(g.instance_id, e.instance_id);
        EXPECT_EQ(g.model_id, e.model_id);
        EXPECT_EQ(g.support, e.support);
        EXPECT_EQ(g.leaf_area, f(e.leaf_area));
        EXPECT_EQ(g.p_sun, f(e.p_sun));
        for (std::size_t b = 0; b < bands; ++b) {
            EXPECT_EQ(g.absorbed_sw_direct[b], f(e.absorbed_sw_direct[b])) << j << " " << b;
            EXPECT_EQ(g.absorbed_sw_diffuse[b], f(e.absorbed_sw_diffuse[b])) << j << " " << b;
            EXPECT_EQ(g.absorbed_sw_expected[b], f(e.absorbed_sw_expected[b])) << j << " " << b;
        }
    }
}

// Takes a first commit as the base, then checks in turn two refused runs, an unchanged run and a
// revised run against its revision and counters.
TEST_F(TurbidRadiationOnDevice, CommitsKeepTheStateAndRefusalsLeaveTheSceneAsItWas) {
    run_process();
    const uint64_t state_id = scene.turbid_residency().states.domain_index.at(kDomain);
    const backend::OwnedTurbidState& first = scene.turbid_residency().states.states.at(state_id);
    // The revision is copied as a number, because the reference above it follows whatever the
    // store holds for this state later.
    const uint64_t revision = first.token.state_revision;
    const backend::TurbidStateResidencyCounters before = state_counters();

    // 129 bands also exceed the transport's limit of 128, but the message shows that the
    // comparison with the scene's 2 bands comes first.
    std::vector<float> wide(129);
    for (std::size_t b = 0; b < wide.size(); ++b) wide[b] = 400.0f + static_cast<float>(b);
    EXPECT_EQ(vulkan_test::thrown_message<std::invalid_argument>([&] { run_process(wide); }),
              "n_bands must not exceed the scene's band count (n_bands 129, scene bands 2)");
    // The armed failure fires once: the next run commits without anything being disarmed.
    scene.set_turbid_commit_failure("state_table_replace");
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { run_process(); }),
              "Injected Vulkan Turbid commit failure: state_table_replace");
    EXPECT_EQ(scene.turbid_residency().states.states.at(state_id).token.state_revision, revision);
    EXPECT_EQ(state_counters().commit_count, before.commit_count);
    EXPECT_EQ(state_counters().aggregate_download_count, before.aggregate_download_count);

    // The same request again finds the same state; another seed revises it.
    run_process();
    EXPECT_EQ(scene.turbid_residency().states.states.at(state_id).token.state_revision, revision);
    // A destroyed assembly pipeline is made again.
    scene.destroy_turbid_radiation_assemble_pipeline();
    // Only the seed differs from the earlier runs, 100 instead of 99, and that is enough to change
    // the traced values and so the state.
    run_process({450.0f, 550.0f}, 100);
    EXPECT_NE(scene.turbid_radiation_assembly().pipelines().pipeline(), VK_NULL_HANDLE);
    const backend::OwnedTurbidState& second = scene.turbid_residency().states.states.at(state_id);
    // A revision keeps the domain's state id and raises only the revision number, so a holder of
    // the id still finds the state.
    EXPECT_EQ(scene.turbid_residency().states.domain_index.at(kDomain), state_id);
    EXPECT_EQ(second.token.state_revision, revision + 1);
    // Both successful runs count as commits and as group downloads, the unchanged one too; the two
    // refused runs add nothing.
    EXPECT_EQ(state_counters().commit_count, before.commit_count + 2);
    EXPECT_EQ(state_counters().aggregate_download_count, before.aggregate_download_count + 2);
    // Each commit installs the state's four staged Buffers; the replaced
    // state's four are freed.
    EXPECT_EQ(state_counters().allocation_count, before.allocation_count + 4);
    EXPECT_EQ(state_counters().free_count, before.free_count + 4);
    EXPECT_NE(scene.turbid_state_buffers(state_id), nullptr);
}

// Follows one state through radiation, static physiology and energy balance. Each stage works from
// the token of the one before, replaces the values and flags, and passes the two spectra on as the
// same Buffer objects.
TEST_F(TurbidRadiationOnDevice, StagedBuffersAreInstalledWithoutUploadAndPhysiologyKeepsTheSpectra) {
    const backend::TurbidStateResidencyCounters before = state_counters();
    run_process();
    const uint64_t state_id = scene.turbid_residency().states.domain_index.at(kDomain);
    const backend::OwnedTurbidState& host = scene.turbid_residency().states.states.at(state_id);
    EXPECT_FALSE(host.device_resident);  // the store keeps the values too, tokens as on the CPU
    // This is a copy of the entry, and its shared pointers keep the radiation buffers alive after
    // they are replaced. A new buffer therefore cannot land at an old address and make the pointer
    // comparisons below pass or fail by chance.
    const vulkan::TurbidStateBuffers radiation = *scene.turbid_state_buffers(state_id);
    ASSERT_TRUE(radiation.values && radiation.flags && radiation.direct_spectrum && radiation.diffuse_spectrum);
    EXPECT_EQ(radiation.band_count, 2u);
    const uint64_t n = host.sample_ids.size();
    // The device holds the values as kTurbidStatePlanes planes of n floats; packing the host state
    // the same way lets both be compared in one piece.
    EXPECT_EQ(words(vulkan::download_values<float>(*radiation.values, backend::kTurbidStatePlanes * n)),
              words(backend::pack_turbid_state_planes(host)));
    EXPECT_EQ(vulkan::download_values<uint32_t>(*radiation.flags, n), backend::pack_turbid_state_flags(host));
    const backend::TurbidStateResidencyCounters radiated = state_counters();
    // The four are values, flags and the two spectra. With the upload count unchanged, they were
    // taken over as the process staged them and not filled from the host.
    EXPECT_EQ(radiated.allocation_count, before.allocation_count + 4);
    EXPECT_EQ(radiated.upload_count, before.upload_count);
    EXPECT_EQ(radiated.device_reduction_count, before.device_reduction_count + 1);
    EXPECT_EQ(radiated.generation_count, before.generation_count + 1);

    // The static physiology's state takes the radiation state's place and
    // shares its spectra; only the replaced values and flags go.
    vulkan::VulkanTurbidStaticPhysiologyBackend b(scene, "turbid");
    backend::run_turbid_static_physiology_process(
        b, kDomain,
        {[&](const TurbidDomainStorage::Resident& r, backend::OwnedTurbidStaticPhysiologyRequest& parsed) {
             // The request names the radiation state by its token. The token is read through a
             // reference into the store, which still holds that state while the request is filled.
             test::fill_static_physiology_request(parsed, r, host.token);
             parsed.set_view();
             // The fingerprint is computed from the view, so it must follow set_view and any edit
             // of the request.
             parsed.view.environment_fingerprint = backend::turbid_static_physiology_fingerprint(parsed.view);
         },
         backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
    const backend::OwnedTurbidState& physiology = scene.turbid_residency().states.states.at(state_id);
    EXPECT_EQ(physiology.token.stage, turbid::TurbidWorkflowStage::kStaticPhysiology);
    const vulkan::TurbidStateBuffers& kept = *scene.turbid_state_buffers(state_id);
    EXPECT_NE(kept.values, radiation.values);
    EXPECT_EQ(kept.direct_spectrum, radiation.direct_spectrum);
    EXPECT_EQ(kept.diffuse_spectrum, radiation.diffuse_spectrum);
    EXPECT_EQ(kept.band_count, 2u);
    EXPECT_EQ(words(vulkan::download_values<float>(*kept.values, backend::kTurbidStatePlanes * n)),
              words(backend::pack_turbid_state_planes(physiology)));
    const backend::TurbidStateResidencyCounters physiological = state_counters();
    // Two new buffers come in and two go out, the values and the flags. The shared spectra count
    // in neither number, and the freed count rises although this test's copy still holds the old
    // buffers.
    EXPECT_EQ(physiological.allocation_count, radiated.allocation_count + 2);
    EXPECT_EQ(physiological.free_count, radiated.free_count + 2);
    EXPECT_EQ(physiological.upload_count, radiated.upload_count);

    // The energy balance's state, written on the device, keeps them too.
    scene.set_thermal_mode(true, {10000.0f, 12000.0f});
    vulkan::VulkanTurbidEnergyBalanceBackend e(scene, "turbid");
    backend::run_turbid_energy_balance_process(
        e, kDomain,
        {[&](const TurbidDomainStorage::Resident& r, backend::OwnedTurbidEnergyBalanceRequest& parsed) {
             test::fill_energy_balance_request(parsed, r, physiology.token);
             for (int32_t j = 0; j < 2; ++j) {  // owner j in medium j, instance j + 1
                 parsed.owner_parameters[j].transport_medium_id = j;
                 parsed.owner_parameters[j].transport_instance_id = j + 1;
             }
             // Two iterations and two rays are enough, as the checks below look at the stage, the
             // buffers and the counters and not at how far the balance has converged.
             parsed.max_iterations = 2;
             parsed.rays_per_sample = 2;
             parsed.set_view();
         },
         backend::run_step_in_place, [](const auto&, const auto&, const auto&) {}});
    EXPECT_EQ(scene.turbid_residency().states.states.at(state_id).token.stage,
              turbid::TurbidWorkflowStage::kEnergyBalance);
    const vulkan::TurbidStateBuffers& balanced = *scene.turbid_state_buffers(state_id);
    EXPECT_EQ(balanced.direct_spectrum, radiation.direct_spectrum);
    EXPECT_EQ(balanced.band_count, 2u);
    EXPECT_EQ(state_counters().free_count, physiological.free_count + 2);
    EXPECT_EQ(state_counters().allocation_count, physiological.allocation_count + 2);
    EXPECT_EQ(state_counters().upload_count, physiological.upload_count);
}

// Each row stages a complete new radiation state and makes its commit fail, either through an
// armed failure or by damaging the staged state. Afterwards the store, the device entry and the
// counters must be as before, and the staged buffers must be gone.
TEST_F(TurbidRadiationOnDevice, ARefusedCommitChangesNothingAndReleasesTheStagedBuffers) {
    run_process();
    const uint64_t state_id = scene.turbid_residency().states.domain_index.at(kDomain);
    const auto counters = [&] { return vulkan_test::state_residency_counts(scene); };
    // A row uses either `armed` or `edit`: a null `armed` means the staged state is damaged
    // instead, and an empty `edit` leaves it whole.
    struct Row {
        const char* armed;  // a commit failure, or none
        std::function<void(backend::StagedTurbidRadiation&)> edit;
        std::string message;
    };
    std::vector<Row> rows;
    for (const char* stage : vulkan_test::kArmedCommitStages)
        rows.push_back({stage, {}, std::string("Injected Vulkan Turbid commit failure: ") + stage});
    const std::vector<Row> edited = {
        {nullptr, [](backend::StagedTurbidRadiation& s) { s.device.band_count = 0; },
         "invalid staged Vulkan device radiation state"},
        {nullptr,
         [](backend::StagedTurbidRadiation& s) {
             // The backend's handle is of a more general type, so it is cast to the Vulkan
             // buffers. Dropping one spectrum leaves the set incomplete while the band count still
             // says that spectra exist.
             static_cast<vulkan::TurbidStateBuffers&>(*s.device.buffers).diffuse_spectrum.reset();
         },
         "invalid staged Vulkan device radiation state"},
    };
    rows.insert(rows.end(), edited.begin(), edited.end());
    uint64_t seed = 500;
    for (const Row& row : rows) {
        // The stored states are copied for comparison, while the device entry is kept as an
        // address, because a refused commit must leave that very entry in place.
        const backend::TurbidStateStorage stored = scene.turbid_residency().states;
        const vulkan::TurbidStateBuffers* entry = scene.turbid_state_buffers(state_id);
        const std::vector<uint64_t> counted = counters();
        vulkan::VulkanTurbidProcessBackend b(scene, "turbid");
        // A new seed per row, starting at 501, makes the staged state differ from the committed
        // one, so the commit has a real change to refuse.
        request.view.seed = ++seed;
        backend::StagedTurbidRadiation staged = backend::stage_turbid_radiation(b, committed(), request);
        const auto& made = static_cast<const vulkan::TurbidStateBuffers&>(*staged.device.buffers);
        // Weak pointers watch the buffers without keeping them alive. They are taken before the
        // state is moved into the commit, after which `made` must not be used, and neither edit
        // touches the two buffers they watch.
        const std::weak_ptr<Buffer> values = made.values, spectrum = made.direct_spectrum;
        if (row.edit) row.edit(staged);
        // Armed only after staging, so that the failure belongs to the commit below.
        if (row.armed != nullptr) scene.set_turbid_commit_failure(row.armed);
        EXPECT_EQ(vulkan_test::thrown_message<std::exception>([&] {
                      b.commit_staged_turbid_states(std::move(staged.states), std::move(staged.device));
                  }),
                  row.message);
        // Both have expired once the exception has been caught, so nothing in the scene or the
        // backend still holds the staged buffers.
        EXPECT_TRUE(values.expired() && spectrum.expired()) << row.message;
        EXPECT_EQ(scene.turbid_residency().states.domain_index, stored.domain_index) << row.message;
        EXPECT_EQ(scene.turbid_residency().states.states.at(state_id).token, stored.states.at(state_id).token);
        EXPECT_EQ(scene.turbid_state_buffers(state_id), entry) << row.message;
        EXPECT_EQ(counters(), counted) << row.message;
    }
    const uint64_t commits = state_counters().commit_count;
    // After all the refusals an ordinary run still commits, and exactly once: no armed failure is
    // left behind.
    run_process({450.0f, 550.0f}, 1000);
    EXPECT_EQ(state_counters().commit_count, commits + 1);
}

// This scene is built and holds a committed domain, but its only object is a box with a plain
// diffuse material. The process must refuse it for the missing media and leave no state behind.
TEST_F(TurbidRadiationOnDevice, ASceneWithoutMediaIsRefusedFirst) {
    VulkanSceneManager bare{context(), vulkan_test::module_trace_shader()};
    bare.set_num_bands(2);
    bare.upload_spectral_params({0.3f, 0.3f});
    vulkan_test::add_lambertian_materials(bare, 1);
    bare.add_instance(vulkan_test::add_box(bare, {0, 0, 0}, {1, 1, 1}, 0), 0, 0, 0, 1);
    bare.build();
    TurbidDomainStorage store;
    test::add_resident(store, resident);
    // Committing the domain succeeds without any medium, so the refusal below comes from the
    // radiation process and not from a missing domain.
    bare.commit_turbid_domains(std::move(store), {kDomain});
    EXPECT_EQ(vulkan_test::thrown_message<std::runtime_error>([&] { run_process_on(bare); }),
              "Vulkan Turbid radiation requires a built optical scene. No fallback was performed.");
    EXPECT_TRUE(bare.turbid_residency().states.states.empty());
}

}  // namespace
