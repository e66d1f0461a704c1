// The turbid state kernels on the emulated device against the processor's
// assembly and aggregation, bit for bit, and the refusals that come before
// any device work.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_radiation_state.h"
#include "common/turbid/turbid_host_aggregation.h"
#include "common/turbid/turbid_state_storage.h"
#include "optix/device/cuda_emulation.h"
#include "optix/kernels/turbid/turbid_state.h"
#include "tests/cpp/common/turbid/processes/turbid_process_requests.h"
#include "tests/cpp/common/turbid/turbid_store_fixtures.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/kernels/turbid/turbid_device_state.h"

namespace {

using namespace tarn;
using backend::TurbidStateField;
using test::address;
using test::on_device;
using test::on_host;
using test::same_bits;

// Drives the radiation assembly, group aggregation, sample unpacking, sample reads and self-test
// of the device code, and checks each against processor results or values worked out by hand.
// RadiationCase holds one set of inputs and can run it both ways, so the two sides differ only in
// where the arithmetic happens. Device state travels as one float array of 32 planes of n samples:
// plane 0 is the sunlit probability, planes 1 to 15 the sunlit fields, 16 to 30 the shaded fields
// and 31 the weights. Where aggregates are compared, the processor needs its candidate published
// in a state store and resolved by token first, while the device works straight from uploaded
// arrays.
class TurbidStateKernels : public test::EmulatedDeviceTest {};

// Three owners of four samples of uneven weights; band-major transport
// results with sunlit probabilities outside [0, 1] and remainders that clamp.
struct RadiationCase {
    backend::TurbidDomainStorage::Resident resident = test::make_resident(1, 10, 3, 4);
    std::vector<float> wavelengths;
    std::vector<float> top, bottom, direct_top, direct_bottom, p_sun;
    backend::OwnedTurbidRadiationRequest request;

    // The seed is fixed, so two cases with the same wavelengths hold the same inputs. The draws
    // run in one sequence: four transport arrays, then p_sun, then the driver fractions. Adding a
    // band or an array therefore shifts the values of everything drawn after it.
    explicit RadiationCase(std::vector<float> w) : wavelengths(std::move(w)) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // The weights cycle over five values while owners have four samples, so no two owners
        // share a total: 0.1 + 0.47 + 0.84 + 1.21 = 2.62 for owner 0, 2.99 for owner 1 and 3.36
        // for owner 2. An owner mix-up would show in the leaf areas.
        for (std::size_t i = 0; i < resident.accepted.samples.size(); ++i)
            resident.accepted.samples[i].weight = 0.1f + 0.37f * static_cast<float>(i % 5);
        resident.refresh_views();
        const std::size_t n = resident.accepted.samples.size(), cells = n * wavelengths.size();
        for (std::vector<float>* v : {&top, &bottom, &direct_top, &direct_bottom}) {
            for (std::size_t k = 0; k < cells; ++k) v->push_back(10.0f * u(random));
        }
        // Spans [-0.2, 1.2): a draw of 0 gives -0.2 and a draw of 0.5 gives 0.5, so both ends of
        // the clamp can be reached.
        for (std::size_t k = 0; k < n; ++k) p_sun.push_back(1.4f * u(random) - 0.2f);
        test::fill_radiation_request(request, resident, wavelengths);
        // Replaces the fractions the fixture filled in, so the view has to be set after this loop.
        for (float& f : request.absorption_driver_fraction) f = u(random);
        request.set_view();
    }
    // Taken from p_sun, which has one entry per sample, so it is right only once the constructor
    // has filled that vector.
    std::size_t n() const { return p_sun.size(); }

    // Passes spans over this case's own vectors, the same ones on_device_ uploads, so a difference
    // in results cannot come from the inputs.
    backend::TurbidStateCandidate on_processor() const {
        return backend::assemble_turbid_radiation_state(
            resident, request,
            {turbid::span_of(top), turbid::span_of(bottom), turbid::span_of(direct_top),
             turbid::span_of(direct_bottom), turbid::span_of(p_sun), n(), wavelengths.size()});
    }

    // Host copies of what the kernel wrote, plus the per-owner groups the call returns.
    struct Device {
        std::vector<float> state, sunlit_spectra, shaded_spectra;
        std::vector<uint32_t> status;
        std::vector<backend::TurbidRadiationGroupResult> groups;
    };
    // Uploads the inputs, hands the kernel raw addresses, and copies the outputs back. The struct
    // d owns nothing: the buffers must stay in scope until the call has returned and the copies
    // are made.
    Device on_device_() const {
        const std::size_t bands = wavelengths.size();
        const auto t = on_device(top), b = on_device(bottom), dt = on_device(direct_top), db = on_device(direct_bottom),
                   p = on_device(p_sun);
        const auto samples = on_device(resident.accepted.samples);
        const auto offsets = on_device(resident.accepted.owner_offsets);
        auto state = on_device(std::vector<float>(32 * n(), 0.0f));
        // Starts at 0, so a status of 3 can only come from the kernel.
        auto status = on_device(std::vector<uint32_t>(n(), 0));
        // Three blocks of n * bands values for each leaf class: the total, then the top side, then
        // the bottom side.
        auto sunlit = on_device(std::vector<float>(3 * n() * bands)), shaded = on_device(std::vector<float>(3 * n() * bands));
        backend::TurbidRadiationStateDevice d;
        d.absorbed_top = address(t), d.absorbed_bottom = address(b), d.direct_top = address(dt);
        d.direct_bottom = address(db), d.sunlit_fraction = address(p), d.samples = address(samples);
        d.owner_offsets = address(offsets), d.state = address(state), d.status = address(status);
        d.sunlit_spectra = address(sunlit), d.shaded_spectra = address(shaded);
        Device out;
        out.groups = backend::assemble_turbid_radiation_state_optix(
            d, static_cast<uint32_t>(n()), 3, static_cast<uint32_t>(bands), wavelengths, request.reflectance,
            request.back_reflectance, request.transmittance, request.absorption_driver_fraction);
        out.state = on_host(state), out.status = on_host(status);
        out.sunlit_spectra = on_host(sunlit), out.shaded_spectra = on_host(shaded);
        return out;
    }
};

TEST_F(TurbidStateKernels, RadiationAssemblyEqualsTheProcessorsBitForBit) {
    // Two values sit just outside the 400 to 700 nm limits and two exactly on them, so the band
    // sums are compared with bands both counted and left out. With 12 samples the seven bands give
    // 84 cells.
    const RadiationCase c({390.0f, 399.9f, 400.0f, 550.0f, 700.0f, 700.1f, 800.0f});
    backend::TurbidStateCandidate host = c.on_processor();
    const RadiationCase::Device device = c.on_device_();
    const std::size_t n = c.n(), bands = c.wavelengths.size(), cells = n * bands;
    for (std::size_t i = 0; i < n; ++i) {
        // The comparison is on bits, not values: 0.0 and -0.0 would differ here although == calls
        // them equal, and a rounding difference in the last place fails too.
        EXPECT_TRUE(same_bits(device.state[i], host.p_sun[i])) << i;
        for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
            // Field f of sample i is in plane 1 + f for sunlit leaves and 16 + f for shaded ones.
            // For f = 3 and n = 12 these start at entries 48 and 228.
            EXPECT_TRUE(same_bits(device.state[(1 + f) * n + i], host.sunlit.fields[f][i])) << i << " " << f;
            EXPECT_TRUE(same_bits(device.state[(16 + f) * n + i], host.shaded.fields[f][i])) << i << " " << f;
        }
        EXPECT_EQ(device.state[31 * n + i], c.resident.accepted.samples[i].weight);
        // Bit 1 marks the sunlit leaf converged and bit 2 the shaded one, so 3 means both.
        EXPECT_EQ(device.status[i], 3u);
    }
    const backend::TurbidRadiationSpectrum& s = host.spectrum;
    for (std::size_t e = 0; e < cells; ++e) {
        // The blocks follow each other at multiples of cells: with 84 cells the top side starts at
        // 84 and the bottom side at 168.
        EXPECT_TRUE(same_bits(device.sunlit_spectra[e], s.sunlit[e]) && same_bits(device.shaded_spectra[e], s.shaded[e]) &&
                    same_bits(device.sunlit_spectra[cells + e], s.sunlit_top[e]) &&
                    same_bits(device.sunlit_spectra[2 * cells + e], s.sunlit_bottom[e]) &&
                    same_bits(device.shaded_spectra[cells + e], s.shaded_top[e]) &&
                    same_bits(device.shaded_spectra[2 * cells + e], s.shaded_bottom[e]))
            << e;
    }

    backend::TurbidStateStorage states;
    // Moves the candidate into the store, so the field and spectrum checks above have to come
    // first; s refers into host and must not be read after this.
    const auto token = states.publish(c.resident, std::move(host));
    backend::TurbidDomainStorage domains;
    test::add_resident(domains, c.resident);
    const auto expected = backend::aggregate_turbid_radiation_groups(states.resolve(token, domains), c.resident);
    // An ASSERT, because the loop below indexes both lists by the same owner number.
    ASSERT_EQ(device.groups.size(), expected.size());
    for (std::size_t o = 0; o < expected.size(); ++o) {
        EXPECT_TRUE(same_bits(device.groups[o].leaf_area, expected[o].leaf_area));
        EXPECT_TRUE(same_bits(device.groups[o].p_sun, expected[o].p_sun));
        EXPECT_EQ(device.groups[o].support, expected[o].support);
        for (std::size_t b = 0; b < bands; ++b) {
            EXPECT_TRUE(same_bits(device.groups[o].absorbed_sw_direct[b], expected[o].absorbed_sw_direct[b]) &&
                        same_bits(device.groups[o].absorbed_sw_diffuse[b], expected[o].absorbed_sw_diffuse[b]) &&
                        same_bits(device.groups[o].absorbed_sw_expected[b], expected[o].absorbed_sw_expected[b]))
                << o << " " << b;
        }
    }
}

TEST_F(TurbidStateKernels, ParCountsBandsFrom400To700NmInclusive) {
    const struct {
        float wavelength;
        bool par;
    } rows[] = {{399.9f, false}, {400.0f, true}, {700.0f, true}, {700.1f, false}};
    for (const auto& row : rows) {
        // One band per case, so the sums hold either that band or nothing: 400.0 must give a
        // positive value and 399.9 exactly none.
        const RadiationCase::Device d = RadiationCase({row.wavelength}).on_device_();
        const std::size_t n = d.status.size();
        // Plane 15 is sunlit field 14, read at the first sample.
        const float apar_total = d.state[(1 + 14) * n];
        EXPECT_EQ(apar_total > 0.0f, row.par) << row.wavelength;
        // Plane 19 is shaded field 3, which is kApar, so the limits are checked in both leaf
        // classes.
        EXPECT_EQ(d.state[(16 + 3) * n] > 0.0f, row.par) << row.wavelength;
    }
}

TEST_F(TurbidStateKernels, AggregationEqualsTheProcessorsBitForBit) {
    backend::TurbidDomainStorage::Resident r = test::make_resident(9, 109, 3, 4);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // At least 0.05, so no sample drops out through its weight and no owner's total is zero.
    for (auto& sample : r.accepted.samples) sample.weight = 0.05f + u(random);
    r.refresh_views();
    backend::TurbidDomainStorage domains;
    test::add_resident(domains, r);
    backend::TurbidStateCandidate c = test::make_candidate(12, turbid::TurbidWorkflowStage::kRadiation, 3);
    for (std::size_t i = 0; i < 12; ++i) {
        // Sample 3 of owner 0 is fully shaded and sample 5 of owner 1 fully lit, which puts a zero
        // share of one leaf class into two of the owners.
        c.p_sun[i] = i == 3 ? 0.0f : i == 5 ? 1.0f : u(random);
        for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
            // Values from -100 to 300 let terms of opposite sign cancel, which makes the sums
            // sensitive to the order and precision of the additions.
            c.sunlit.fields[f][i] = 400.0f * u(random) - 100.0f;
            c.shaded.fields[f][i] = 400.0f * u(random) - 100.0f;
        }
        // The periods 3 and 4 yield all four status values: sample 0 has 0, sample 4 has 1 (sunlit
        // only), sample 3 has 2 (shaded only) and sample 1 has 3.
        c.sunlit.converged[i] = i % 3 != 0;
        c.shaded.converged[i] = i % 4 != 0;
    }
    backend::TurbidStateStorage states;
    const auto token = states.publish(r, std::move(c));
    const backend::OwnedTurbidState& state = states.resolve(token, domains);
    // kApar is asked for twice and not in adjacent places: the result must keep one entry per
    // request, in request order, without merging duplicates.
    const std::vector<TurbidStateField> fields = {TurbidStateField::kApar, TurbidStateField::kTemperature,
                                                  TurbidStateField::kApar, TurbidStateField::kAparTotal};
    const auto host = backend::aggregate_turbid_state_host(states, token, domains, fields);

    // Built from the resolved state, since c was moved from when it was published; the weights
    // come with it as the last plane.
    const auto planes = on_device(test::state_planes(state));
    const auto status = on_device(test::state_status(state));
    const auto offsets = on_device(r.accepted.owner_offsets);
    const auto device =
        backend::aggregate_turbid_state_optix(address(planes), address(status), address(offsets), 12, 3, fields);
    ASSERT_EQ(device.size(), host.size());
    for (std::size_t o = 0; o < host.size(); ++o) {
        EXPECT_TRUE(same_bits(device[o].leaf_area, host[o].leaf_area) && same_bits(device[o].p_sun, host[o].p_sun));
        EXPECT_EQ(device[o].support, host[o].support);
        EXPECT_EQ(device[o].converged, host[o].converged);
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const backend::TurbidFieldMoments &a = device[o].fields[k].second, &b = host[o].fields[k].second;
            EXPECT_EQ(device[o].fields[k].first, fields[k]);
            EXPECT_TRUE(same_bits(a.mean, b.mean) && same_bits(a.sunlit_mean, b.sunlit_mean) &&
                        same_bits(a.shaded_mean, b.shaded_mean) && same_bits(a.second_moment, b.second_moment) &&
                        same_bits(a.variance, b.variance))
                << o << " " << k;
        }
    }
}

TEST_F(TurbidStateKernels, UnpackGivesEachSampleItsOwnersListsInSampleOrder) {
    // Three owners of four samples; owner 1 has no active entries, owner 0
    // two and owner 2 one.
    const backend::TurbidDomainStorage::Resident r = test::make_resident(1, 10, 3, 4);
    const std::size_t n = 12;
    const auto samples = on_device(r.accepted.samples);
    const auto offsets = on_device(r.accepted.owner_offsets);
    auto positions = on_device(std::vector<float>(3 * n)), normals = on_device(std::vector<float>(3 * n));
    auto medium = on_device(std::vector<int32_t>(n)), instance = on_device(std::vector<int32_t>(n));
    // One entry more than there are samples, so that sample k owns the range from entry k to entry
    // k + 1. The fill of -1 would expose an entry left unwritten.
    auto list_offsets = on_device(std::vector<int32_t>(n + 1, -1));
    // Room for every sample's copy of its owner's list: 4 * 2 + 4 * 0 + 4 * 1 = 12.
    auto media = on_device(std::vector<int32_t>(12)), instances = on_device(std::vector<int32_t>(12));
    // {0, 2, 2, 3} bounds each owner's part of the lists, and {0, 8, 8, 12} is where its samples'
    // copies start in the output. Sample 1 of owner 0 thus writes at 0 + 1 * 2 = 2, and sample 9
    // of owner 2 at 8 + 1 * 1 = 9.
    backend::unpack_turbid_radiation_samples_optix(
        address(samples), address(offsets), 12, 3, {7, 8, 9}, {70, 80, 90}, {0, 2, 2, 3}, {0, 8, 8, 12}, {7, 9, 9},
        {70, 90, 90},
        {address(positions), address(normals), address(medium), address(instance), address(list_offsets),
         address(media), address(instances)});
    // The run of 8s is owner 1: its samples 4 to 7 have equal start and end, hence empty lists.
    EXPECT_EQ(on_host(list_offsets), (std::vector<int32_t>{0, 2, 4, 6, 8, 8, 8, 8, 8, 9, 10, 11, 12}));
    EXPECT_EQ(on_host(media), (std::vector<int32_t>{7, 9, 7, 9, 7, 9, 7, 9, 9, 9, 9, 9}));
    EXPECT_EQ(on_host(instances), (std::vector<int32_t>{70, 90, 70, 90, 70, 90, 70, 90, 90, 90, 90, 90}));
    EXPECT_EQ(on_host(medium), (std::vector<int32_t>{7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9}));
    EXPECT_EQ(on_host(instance)[5], 80);
    const std::vector<float> p = on_host(positions), d = on_host(normals);
    for (std::size_t k = 0; k < n; ++k) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(p[3 * k + a], r.accepted.samples[k].position[a]) << k;
            EXPECT_EQ(d[3 * k + a], r.accepted.samples[k].normal[a]) << k;
        }
    }
}

// Puts the exception's kind before its text, so a row checks both at once. A call that returns
// normally gives an empty string, which matches no row; other exception types pass through and
// fail the test.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    }
    return "";
}

TEST_F(TurbidStateKernels, RefusalsComeBeforeAnyDeviceWork) {
    const uint64_t fake = 64;  // never read: every row is refused first
    // Makes field codes beyond the last valid one, 14.
    const auto field = [](int f) { return static_cast<TurbidStateField>(f); };
    const struct {
        const char* name;
        std::function<void()> call;
        std::string message;
    } rows[] = {
        {"no fields", [&] { backend::aggregate_turbid_state_optix(0, 0, 0, 0, 0, {}); },
         "invalid_argument: Turbid aggregation fields cannot be empty"},
        {"field 15", [&] { backend::aggregate_turbid_state_optix(fake, fake, fake, 1, 1, {field(15)}); },
         "invalid_argument: unknown Turbid state field"},
        {"position n", [&] { backend::download_turbid_state_samples_optix(fake, 4, {0, 4}, {}); },
         "out_of_range: requested Turbid state diagnostic sample position is out of range"},
        {"field past 14", [&] { backend::download_turbid_state_samples_optix(fake, 4, {0}, {field(14), field(15)}); },
         "out_of_range: requested Turbid state diagnostic field is out of range"},
        {"unpack owner arrays", [&] {
             // Two owners, but the first owner array has only one entry.
             backend::unpack_turbid_radiation_samples_optix(fake, fake, 1, 2, {0}, {0, 0}, {0, 0, 0}, {0, 0, 0}, {}, {},
                                                            {fake, fake, fake, fake, fake, 0, 0});
         },
         "invalid_argument: invalid resident OptiX Turbid radiation sample mapping"},
        {"spectral shape", [&] {
             // Two bands are announced with a single wavelength, while the optical arrays have the
             // two entries that one owner and two bands need.
             backend::TurbidRadiationStateDevice d{fake, fake, fake, fake, fake, fake, fake, fake, fake, fake, fake};
             backend::assemble_turbid_radiation_state_optix(d, 1, 1, 2, {500.0f}, {0, 0}, {0, 0}, {0, 0}, {0, 0});
         },
         "invalid_argument: invalid OptiX radiation postprocess spectral shape"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(refusal(row.call), row.message) << row.name;
        // Checked after each row, so the name printed points at the first call that touched the
        // device.
        EXPECT_EQ(cuda::emulation::counters().copies_to_host + cuda::emulation::counters().allocations, 0u) << row.name;
        EXPECT_TRUE(cuda::emulation::launches().empty()) << row.name;
    }
}

TEST_F(TurbidStateKernels, SampleReadsAndTheSelfTest) {
    // Two samples: p_sun 0.25 and 0.75, field f sunlit 10 f + i, shaded -(10 f + i).
    std::vector<float> planes(64, 0.0f);
    // With two samples, plane k starts at entry 2 * k; the last plane, the weights, stays zero
    // because these reads do not depend on it.
    planes[0] = 0.25f, planes[1] = 0.75f;
    for (int f = 0; f < 15; ++f)
        for (int i = 0; i < 2; ++i) planes[(1 + f) * 2 + i] = 10.0f * f + i, planes[(16 + f) * 2 + i] = -(10.0f * f + i);
    const auto state = on_device(planes);
    // Positions may repeat and come in any order, and the output follows them. kGs is field 8, so
    // sunlit sample 1 reads 10 * 8 + 1 = 81; kApar is field 3, so shaded sample 1 reads -31.
    const auto read = backend::download_turbid_state_samples_optix(address(state), 2, {1, 0, 1},
                                                                   {TurbidStateField::kGs, TurbidStateField::kApar});
    EXPECT_EQ(read.p_sun, (std::vector<float>{0.75f, 0.25f, 0.75f}));
    ASSERT_EQ(read.fields.size(), 2u);
    EXPECT_EQ(read.fields[0].sunlit, (std::vector<float>{81.0f, 80.0f, 81.0f}));
    EXPECT_EQ(read.fields[1].shaded, (std::vector<float>{-31.0f, -30.0f, -31.0f}));

    // Values 1 and 3 with equal weights: the mean is 4 / 2 = 2, the second moment (1 + 9) / 2 = 5
    // and the variance 5 - 2 * 2 = 1.
    const backend::TurbidFieldMoments m = backend::test_weighted_turbid_state_optix({1.0f, 3.0f}, {1.0f, 1.0f});
    EXPECT_EQ(m.mean, 2.0);
    EXPECT_EQ(m.sunlit_mean, 2.0);
    EXPECT_EQ(m.shaded_mean, 2.0);
    EXPECT_EQ(m.second_moment, 5.0);
    EXPECT_EQ(m.variance, 1.0);
    EXPECT_EQ(cuda::emulation::live_allocations(), 1u);  // the state above: the self-test freed its own
}

}  // namespace
