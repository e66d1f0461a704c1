// The joint thermo-physiology kernels on the emulated device against the
// host radiation stage and element sweep, bit for bit: sources, absorbed
// longwave, every value column and the pass status; a turbid owner's
// sources, leaf-area weighted longwave and resident state; failed steps.
#include <gtest/gtest.h>

#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/process/joint/joint_element_sweep.h"
#include "common/process/joint/joint_radiation_stage.h"
#include "optix/kernels/joint/joint_device_solve.h"
#include "tests/cpp/common/process/joint_request_fixture.h"
#include "tests/cpp/optix/kernels/joint/joint_mesh_fixture.h"
#include "tests/cpp/optix/emulated_device_test.h"
#include "tests/cpp/optix/kernels/turbid/turbid_device_state.h"

namespace {

using namespace tarn;
using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;
using cuda::DeviceBuffer;
using optix::JointDeviceView;
using test::on_device;
using test::on_host;
using test::same_bits;
using test::kAreas;
using test::kBottom;
using test::kTop;
using test::kTerrain;
// A slot still holding this after a kernel has run was not written by it. It is put into the
// radiance slots, the columns of a held element and the output of the resident-state test, and it
// is negative so that it stands apart from the zero a kernel may write.
constexpr float kSentinel = -7.0f;
using test::five_element_joint_request;

class JointThermoPhysiologyKernels : public test::EmulatedDeviceTest {};

// The values buffer is flat, one column after another: element i of column c lies at c * n + i.
// With five elements, element 3 of column 2 is at index 13. Seeding, slicing and the checks below
// all rely on this layout.
constexpr uint32_t kColumns = optix::kJointColumns;
// The request's arrays on the device and its values buffer seeded as the
// staging seeds it; the columns of `held` start at kSentinel.
struct DeviceRequest {
    // Owns the per-element float inputs, one buffer per view pointer. The pointers are taken while
    // this vector is still growing, so they rely on a moved DeviceBuffer keeping its device
    // address.
    std::vector<DeviceBuffer<float>> floats;
    DeviceBuffer<physiology::JointElementDescriptor> elements;
    DeviceBuffer<int32_t> instances;
    DeviceBuffer<uint32_t> terrain;
    DeviceBuffer<uint8_t> formulation;
    DeviceBuffer<float> areas, values, radiance;
    // Holds raw pointers into the buffers above, so it can be used no longer than this object
    // lives.
    JointDeviceView view{};

    // The default `held` of SIZE_MAX matches no element index, so nothing is seeded with the
    // sentinel unless a test asks for it. An empty terrain list becomes a single zero, and
    // radiance gets one slot more than there are instances, so neither buffer is empty for a scene
    // without terrain or instances.
    DeviceRequest(const OwnedJointThermoPhysiologyRequest& r, uint32_t primitives, uint32_t instances_in_scene,
                  uint32_t owners, std::size_t held = SIZE_MAX)
        : elements(on_device(r.element_table)),
          instances(on_device(r.transport_instance_ids)),
          terrain(on_device(r.terrain_primitive_indices.empty() ? std::vector<uint32_t>{0}
                                                                : r.terrain_primitive_indices)),
          formulation(on_device(r.formulation)),
          areas(on_device(kAreas)),
          radiance(on_device(std::vector<float>(instances_in_scene + 1, kSentinel))) {
        const std::size_t n = r.element_count;
        // Columns without an initial value in the request start at zero.
        std::vector<float> seeded(kColumns * n, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            // The sentinels go in first and the four assignments below overwrite theirs. A held
            // element therefore starts with the request's temperatures and sunlit fraction, and
            // with -7 in its other columns.
            if (i == held)
                for (uint32_t c = 0; c < kColumns; ++c) seeded[c * n + i] = kSentinel;
            seeded[optix::kJointTemperature * n + i] = r.initial_temperature[i];
            seeded[optix::kJointSunlitFraction * n + i] = r.sunlit_fraction[i];
            seeded[optix::kJointTemperatureSunlit * n + i] = r.initial_temperature_sunlit[i];
            seeded[optix::kJointTemperatureShaded * n + i] = r.initial_temperature_shaded[i];
        }
        values = on_device(seeded);
        JointDeviceView& v = view;
        v.elements = elements.data();
        v.transport_instance_ids = instances.data();
        v.terrain_primitive_indices = terrain.data();
        v.primitive_areas = areas.data();
        v.formulation = formulation.data();
        v.values = values.data();
        v.instance_radiance = radiance.data();
        // Pairs the address of a view pointer with the host vector behind it, so that one loop can
        // upload the arrays and fill in the pointers. An input added to the view needs its own row
        // here, or its pointer stays null.
        const std::pair<const float**, const std::vector<float>*> arrays[] = {
            {&v.emissivity, &r.emissivity},
            {&v.sidedness, &r.sidedness},
            {&v.sensible_derivative, &r.sensible_derivative},
            {&v.latent_coefficient, &r.latent_coefficient},
            {&v.ground_heat, &r.ground_heat},
            {&v.ground_heat_fraction, &r.ground_heat_fraction},
            {&v.absorbed_shortwave, &r.absorbed_shortwave},
            {&v.apar, &r.apar},
            {&v.absorbed_shortwave_sunlit, &r.absorbed_shortwave_sunlit},
            {&v.absorbed_shortwave_shaded, &r.absorbed_shortwave_shaded},
            {&v.apar_sunlit, &r.apar_sunlit},
            {&v.apar_shaded, &r.apar_shaded},
            {&v.leaf_width, &r.leaf_width},
            {&v.stomata_sides, &r.stomata_sides},
            {&v.aerodynamic_resistance, &r.aerodynamic_resistance},
            {&v.vcmax25, &r.vcmax25},
            {&v.jmax25, &r.jmax25},
            {&v.rd25, &r.rd25},
            {&v.ball_berry_slope, &r.ball_berry_slope},
            {&v.ball_berry_intercept, &r.ball_berry_intercept},
            {&v.quantum_yield, &r.quantum_yield},
        };
        for (const auto& [field, host] : arrays) {
            floats.push_back(on_device(*host));
            *field = floats.back().data();
        }
        // The element count that column() uses as its stride is not assigned above, so the view is
        // not ready for use before this call.
        optix::describe_joint_request(v, r, primitives, instances_in_scene, owners);
    }
    // Reads the whole buffer back and cuts out the half-open range from c * n to (c + 1) * n. With
    // two elements, column 3 is entries 6 and 7. Each call copies afresh, so it shows the state
    // after the latest kernel.
    std::vector<float> column(uint32_t c) const {
        const std::vector<float> all = on_host(values);
        const std::size_t n = view.element_count;
        return {all.begin() + static_cast<std::ptrdiff_t>(c * n), all.begin() + static_cast<std::ptrdiff_t>((c + 1) * n)};
    }
};

// The thermal source arrays of a scene, seeded as the staging seeds them.
struct DeviceSources {
    // One temperature per primitive; the other four arrays are indexed by instance and hold one
    // slot more than there are instances, so they are not empty in a scene of zero instances.
    DeviceBuffer<float> primitive_temperature, sunlit, shaded, fraction, emissivity;
    // Slots without an owner are expected to keep these seeds: air temperature, sunlit fraction 1
    // and emissivity 0.98. The publish test reads some of them back unchanged.
    DeviceSources(std::size_t primitives, std::size_t instances, float air)
        : primitive_temperature(on_device(std::vector<float>(primitives, air))),
          sunlit(on_device(std::vector<float>(instances + 1, air))),
          shaded(on_device(std::vector<float>(instances + 1, air))),
          fraction(on_device(std::vector<float>(instances + 1, 1.0f))),
          emissivity(on_device(std::vector<float>(instances + 1, 0.98f))) {}
    optix::JointSourceArrays arrays() {
        return {primitive_temperature.data(), sunlit.data(), shaded.data(), fraction.data(), emissivity.data(),
                nullptr};
    }
};

// The size check comes first because the loop indexes both vectors by the host's length. As an
// ASSERT inside a helper it leaves this function and not the test that called it.
void expect_same_bits(const std::vector<float>& device, const std::vector<float>& host, const std::string& what) {
    ASSERT_EQ(device.size(), host.size()) << what;
    for (std::size_t i = 0; i < host.size(); ++i)
        EXPECT_TRUE(same_bits(device[i], host[i])) << what << " of element " << i << ": " << device[i] << " vs " << host[i];
}

// The solve reports into a buffer of one record, hence index 0.
optix::JointStatusDevice status_of(const DeviceBuffer<optix::JointStatusDevice>& status) { return on_host(status)[0]; }

// Host state and device values start from the same request and are then carried from pass to pass
// separately, neither being reset from the other. A difference in one pass can therefore also
// surface in the passes after it.
TEST_F(JointThermoPhysiologyKernels, PassesEqualTheHostStageAndSweepBitForBit) {
    const OwnedJointThermoPhysiologyRequest r = five_element_joint_request();
    // Index of the element whose values the solve has to leave alone. The same index is passed as
    // `held` below, so that its columns start at the sentinel.
    const std::size_t n = r.element_count, prescribed = 3;
    backend::TurbidDomainStorage domains;
    // The callbacks return fixed areas and a fixed incident longwave whatever the request, so the
    // host stage traces nothing and the device can be handed exactly the same kTop and kBottom.
    const backend::JointRadiationScene scene{
        kTop.size(), 0, 0, domains, [] { return std::vector<backend::PrimitiveGeometry>(kTop.size()); },
        [] { return kAreas; }, [](const requests::LeafRRTRequest&) { return backend::JointIncidentLongwave{kTop, kBottom}; }};
    JointThermoPhysiologyState s = backend::initial_joint_state(r);
    backend::JointThermalSourcePublication publication;
    backend::JointPhysiologyMemory memory(n);

    DeviceRequest d(r, static_cast<uint32_t>(kTop.size()), 0, 0, prescribed);
    DeviceSources sources(kTop.size(), 0, r.air_temperature);
    // Taken before the first pass and not refreshed, so a held value that drifts in a later pass
    // still shows.
    const std::vector<float> held_before = on_host(d.values);
    const auto top = on_device(kTop), bottom = on_device(kBottom);
    // The scene has no turbid owner, so the turbid longwave, offsets and samples are placeholders
    // that merely give the incident record non-null pointers.
    const auto zero = on_device(std::vector<float>{0.0f});
    const auto offsets = on_device(std::vector<uint64_t>{0});
    const auto samples = on_device(std::vector<uint8_t>(96, 0));
    const optix::JointIncidentDevice incident{top.data(), bottom.data(), zero.data(), zero.data(), samples.data(),
                                              offsets.data()};
    // The one record is reused by the three passes, so each pass has to replace what the previous
    // one left in it.
    auto status = on_device(std::vector<optix::JointStatusDevice>(1));

    // The evaluating pass sits between two solving ones, so the last solve starts from the state
    // an evaluation leaves behind, and host and device have to agree on that state too.
    for (const bool solve : {true, false, true}) {
        SCOPED_TRACE(solve ? "solving pass" : "evaluating pass");
        // The stage comes before the sweep because it fills the absorbed longwave that the sweep's
        // energy balance uses.
        backend::stage_joint_radiation({scene, r, s, publication});
        const backend::JointSweepStatus host = backend::solve_joint_elements({r, s, memory}, solve);

        // Publishing reads the temperatures the previous pass left in the values buffer, so it has
        // to run before the solve replaces them.
        optix::publish_joint_sources_optix(d.view, sources.arrays());
        expect_same_bits(on_host(sources.primitive_temperature), s.primitive_temperature, "primitive temperature");
        // On the device the solve works out the absorbed longwave from the incident record itself,
        // which on the host is the radiation stage's part. That is why the longwave column is
        // compared after this call and not after publishing.
        optix::solve_joint_elements_optix(d.view, incident, status.data(), solve);

        // Ties each device column to the host vector it has to match. The formulation codes are
        // missing here because the host does not keep them as floats; they are converted and
        // compared on their own further down.
        const std::pair<uint32_t, const std::vector<float>*> columns[] = {
            {optix::kJointAbsorbedLongwave, &s.absorbed_longwave},
            {optix::kJointTemperature, &s.temperature},
            {optix::kJointAn, &s.an},
            {optix::kJointGs, &s.gs},
            {optix::kJointNetRadiation, &s.net_radiation},
            {optix::kJointSensibleHeat, &s.sensible_heat},
            {optix::kJointLatentHeat, &s.latent_heat},
            {optix::kJointTemperatureSunlit, &s.temperature_sunlit},
            {optix::kJointTemperatureShaded, &s.temperature_shaded},
            {optix::kJointAnSunlit, &s.an_sunlit},
            {optix::kJointAnShaded, &s.an_shaded},
            {optix::kJointGsSunlit, &s.gs_sunlit},
            {optix::kJointGsShaded, &s.gs_shaded},
            {optix::kJointNetRadiationSunlit, &s.net_radiation_sunlit},
            {optix::kJointNetRadiationShaded, &s.net_radiation_shaded},
            {optix::kJointSensibleHeatSunlit, &s.sensible_heat_sunlit},
            {optix::kJointSensibleHeatShaded, &s.sensible_heat_shaded},
            {optix::kJointLatentHeatSunlit, &s.latent_heat_sunlit},
            {optix::kJointLatentHeatShaded, &s.latent_heat_shaded},
            {optix::kJointPhiF, &s.phi_f},
            {optix::kJointPhiFSunlit, &s.phi_f_sunlit},
            {optix::kJointPhiFShaded, &s.phi_f_shaded},
            {optix::kJointAbsorbedShortwave, &s.absorbed_shortwave},
            {optix::kJointEmittedLongwave, &s.emitted_longwave},
        };
        // A structured binding cannot modify the host state here, so the expected column is copied
        // before its prescribed entry is replaced.
        for (const auto& [c, host_column] : columns) {
            std::vector<float> expected = *host_column;
            std::vector<float> device = d.column(c);
            ASSERT_EQ(device.size(), expected.size()) << "column " << c;
            // The device holds sentinels for this element where the host state holds its own
            // values, so the entry is made equal here to keep it out of this comparison.
            expected[prescribed] = device[prescribed];  // checked below
            expect_same_bits(device, expected, "column " + std::to_string(c));
        }
        // The device stores the codes in a float column next to the other values, so the host's
        // codes are cast to float before they are compared.
        const std::vector<float> codes = d.column(optix::kJointFormulationCode);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(codes[i], static_cast<float>(s.formulation_codes[i])) << i;

        // The prescribed element: only its longwave and formulation code change.
        const std::vector<float> values = on_host(d.values);
        // Walks every column at the held element's row. Outside the two exceptions a column must
        // still have its bits from before the first pass, be that the sentinel or one of the four
        // seeded values.
        for (uint32_t c = 0; c < kColumns; ++c) {
            const std::size_t at = c * n + prescribed;
            // The longwave depends on the incident radiation and not on the held temperature, so
            // it is still computed for this element. Its code column has to read 255 in place of
            // the seeded sentinel.
            if (c == optix::kJointAbsorbedLongwave)
                EXPECT_TRUE(same_bits(values[at], s.absorbed_longwave[prescribed]));
            else if (c == optix::kJointFormulationCode)
                EXPECT_EQ(values[at], 255.0f);
            else
                EXPECT_TRUE(same_bits(values[at], held_before[at])) << "column " << c;
        }

        const optix::JointStatusDevice st = status_of(status);
        // The maxima are compared by bits and not within a tolerance, since they are taken over
        // values that already agree bit for bit.
        EXPECT_TRUE(same_bits(st.max_temperature_change, host.max_temperature_change));
        EXPECT_TRUE(same_bits(st.max_energy_residual, host.max_energy_residual));
        EXPECT_TRUE(same_bits(st.max_physiology_change, host.max_physiology_change));
        EXPECT_EQ(st.converged, host.converged);
        // Combining the three words with OR makes one check enough: the result is zero just when
        // all of them are zero.
        EXPECT_EQ(st.reserved[0] | st.reserved[1] | st.reserved[2], 0u);
    }
}

// A NaN longwave on the primitive of element 2: its net radiation and energy
// residual are NaN, which the pass maxima leave out on the device as on the
// processor.
TEST_F(JointThermoPhysiologyKernels, PassMaximaLeaveANaNOutAsTheProcessorDoes) {
    const OwnedJointThermoPhysiologyRequest r = five_element_joint_request();
    // A local copy, because kTop is shared with the other tests. The scene's callbacks capture it
    // by reference, so they return the NaN written on the next line.
    std::vector<float> top = kTop;
    top[2] = std::numeric_limits<float>::quiet_NaN();
    backend::TurbidDomainStorage domains;
    const backend::JointRadiationScene scene{
        top.size(), 0, 0, domains, [&] { return std::vector<backend::PrimitiveGeometry>(top.size()); },
        [] { return kAreas; }, [&](const requests::LeafRRTRequest&) { return backend::JointIncidentLongwave{top, kBottom}; }};
    JointThermoPhysiologyState s = backend::initial_joint_state(r);
    backend::JointThermalSourcePublication publication;
    backend::JointPhysiologyMemory memory(r.element_count);
    backend::stage_joint_radiation({scene, r, s, publication});
    const backend::JointSweepStatus host = backend::solve_joint_elements({r, s, memory}, true);
    // Makes sure the NaN really reached the host's net radiation. Without it the maxima below
    // would agree without putting the case to the test.
    ASSERT_TRUE(std::isnan(s.net_radiation[2]));
    // A positive maximum from the other elements means that a device fold returning NaN, or
    // falling back to zero after meeting one, fails the comparison below.
    ASSERT_GT(host.max_energy_residual, 0.0f);  // the other elements'

    // No element is held here, because the test compares the pass status and not the columns.
    DeviceRequest d(r, static_cast<uint32_t>(top.size()), 0, 0);
    const auto t = on_device(top), b = on_device(kBottom);
    const auto zero = on_device(std::vector<float>{0.0f});
    const auto offsets = on_device(std::vector<uint64_t>{0});
    const auto samples = on_device(std::vector<uint8_t>(96, 0));
    auto status = on_device(std::vector<optix::JointStatusDevice>(1));
    // The sources are not published first: the incident longwave is given directly, so the solve
    // does not depend on what publishing would have written.
    optix::solve_joint_elements_optix(
        d.view, {t.data(), b.data(), zero.data(), zero.data(), samples.data(), offsets.data()}, status.data(), true);
    const optix::JointStatusDevice st = status_of(status);
    // The value is printed as well, since a failed bit comparison reports no more than false.
    EXPECT_TRUE(same_bits(st.max_temperature_change, host.max_temperature_change)) << st.max_temperature_change;
    EXPECT_TRUE(same_bits(st.max_energy_residual, host.max_energy_residual)) << st.max_energy_residual;
    EXPECT_TRUE(same_bits(st.max_physiology_change, host.max_physiology_change)) << st.max_physiology_change;
    EXPECT_EQ(st.converged, host.converged);
}

// A mesh element and a turbid owner on instance 1 of two, both at f 0.5,
// 310 and 290 K and emissivity 0.98; instance 0 carries no owner.
TEST_F(JointThermoPhysiologyKernels, PublishesTheFourthPowerMixOfTheBranches) {
    // The mesh element stands for primitive 2 of three and the turbid owner is put on instance 1
    // of two, which leaves primitives 0 and 1 and instance 0 without an element. Those slots show
    // what publishing does where nothing is owned.
    OwnedJointThermoPhysiologyRequest r = test::joint_request(
        {test::joint_surface(1, physiology::kJointMeshPrimitive, 2), test::joint_surface(2, physiology::kJointTurbidOwner, 0)});
    r.transport_instance_ids[1] = 1;
    // Both elements get the same branch values, so the primitive temperature and the instance
    // radiance checked below come from the same mix.
    for (std::size_t i = 0; i < 2; ++i) {
        r.sunlit_fraction[i] = 0.5f;
        r.initial_temperature_sunlit[i] = 310.0f;
        r.initial_temperature_shaded[i] = 290.0f;
        r.emissivity[i] = 0.98f;
    }
    DeviceRequest d(r, 3, 2, 1);
    DeviceSources sources(3, 2, r.air_temperature);
    optix::publish_joint_sources_optix(d.view, sources.arrays());

    const std::vector<float> primitives = on_host(sources.primitive_temperature);
    // The mix is of fourth powers: 0.5 * 310^4 + 0.5 * 290^4 = 8.15401e9, whose fourth root is
    // 300.4988. A plain mean would give 300, far outside the tolerance.
    EXPECT_NEAR(primitives[2], 300.4988f, 1e-4f);
    // A primitive no element refers to keeps the air temperature it was seeded with.
    EXPECT_EQ(primitives[0], r.air_temperature);
    const std::vector<float> radiance = on_host(d.radiance);
    // The same mix as a radiance: 0.98 * 5.670374e-8 * 8.15401e9 = 453.116 W/m2 emitted, and
    // divided by pi 144.231.
    EXPECT_NEAR(radiance[1], 144.2312f, 1e-3f);
    // Instance 0 started at the sentinel, so the zero shows that publishing clears the radiance of
    // an instance without an owner.
    EXPECT_EQ(radiance[0], 0.0f);
    // For the turbid owner the two branch temperatures, the fraction and the emissivity are
    // published separately and unmixed, in the slot of its instance.
    EXPECT_EQ(on_host(sources.sunlit)[1], 310.0f);
    EXPECT_EQ(on_host(sources.shaded)[1], 290.0f);
    EXPECT_EQ(on_host(sources.fraction)[1], 0.5f);
    EXPECT_EQ(on_host(sources.emissivity)[1], 0.98f);
    // Unlike the radiance, the source arrays of an instance without an owner are left at their
    // seeds.
    EXPECT_EQ(on_host(sources.sunlit)[0], r.air_temperature);
}

// One owner whose two samples carry leaf areas 1 and 3: its longwave is the
// leaf-area weighted mean over both faces, and the resident state takes its
// element's values in the nine columns of the map.
TEST_F(JointThermoPhysiologyKernels, TurbidOwnerLongwaveAndResidentState) {
    // With a single element the stride n is 1, so column c of the values buffer is simply
    // values[c]. The plane map further down uses that.
    OwnedJointThermoPhysiologyRequest r = test::joint_request({test::joint_surface(1, physiology::kJointTurbidOwner, 0)});
    r.domain_ids[0] = 7;
    r.transport_instance_ids[0] = 0;
    r.emissivity[0] = 0.98f;
    DeviceRequest d(r, 1, 1, 1);
    // Value-initialised, so every field but the two weights set below is zero.
    std::vector<optix::kernels::DeviceTurbidSample> samples(2, optix::kernels::DeviceTurbidSample{});
    samples[0].weight = 1.0f;
    samples[1].weight = 3.0f;
    const auto sample_records = on_device(samples);
    // Owner k has the samples from offsets[k] up to but not including offsets[k + 1]; here owner 0
    // has samples 0 and 1.
    const auto offsets = on_device(std::vector<uint64_t>{0, 2});
    const auto top = on_device(std::vector<float>{300.0f, 320.0f});
    const auto bottom = on_device(std::vector<float>{350.0f, 330.0f});
    // No mesh element is present, so the primitive longwave is a one-entry placeholder.
    const auto zero = on_device(std::vector<float>{0.0f});
    auto status = on_device(std::vector<optix::JointStatusDevice>(1));
    optix::solve_joint_elements_optix(
        d.view, {zero.data(), zero.data(), top.data(), bottom.data(), sample_records.data(), offsets.data()},
        status.data(), true);
    // Worked through: (650 * 1 + 650 * 3) * 0.98 / 4 = 637, where 4 is the sum of the leaf areas.
    // The emissivity is widened from float, so the expected value carries the same rounding of
    // 0.98 as the request.
    const double absorbed = ((300.0 + 350.0) * 1.0 + (320.0 + 330.0) * 3.0) * static_cast<double>(0.98f) / 4.0;
    EXPECT_FLOAT_EQ(d.column(optix::kJointAbsorbedLongwave)[0], static_cast<float>(absorbed));

    // The resident state is stored plane after plane, sample k of plane p at p * kSamples + k.
    constexpr uint32_t kSamples = 2, kPlanes = 32;
    std::vector<float> radiation(kPlanes * kSamples);
    // Every entry is different, so a plane copied from the wrong place shows up. Plane 3 of sample
    // 1 is entry 7 and holds 7.5.
    for (std::size_t v = 0; v < radiation.size(); ++v) radiation[v] = 0.5f + static_cast<float>(v);
    const auto radiation_values = on_device(radiation);
    // Maps turbid owner 0 to row 0 of the joint values.
    const auto rows = on_device(std::vector<uint32_t>{0});
    // Seeded with the sentinel, which is not among the radiation inputs, so a plane that is not
    // copied at all fails below.
    auto out = on_device(std::vector<float>(kPlanes * kSamples, kSentinel));
    auto convergence = on_device(std::vector<uint32_t>(kSamples, 0));
    optix::JointTurbidStateDevice device{radiation_values.data(), d.values.data(), d.view.apar_sunlit,
                                         d.view.apar_shaded,      offsets.data(),  rows.data(),
                                         out.data(),              convergence.data()};
    optix::assemble_joint_turbid_state_optix(device, kSamples, 1, 1);

    // Resident plane <- joint values column.
    const std::pair<uint32_t, uint32_t> taken[] = {{0, 7},   {7, 8},   {8, 10},  {9, 12}, {11, 21},
                                                   {22, 9}, {23, 11}, {24, 13}, {26, 22}};
    const std::vector<float> state = on_host(out);
    const std::vector<float> values = on_host(d.values);
    // A plane named in the map must hold the element's value in both samples, since the owner's
    // result is spread over its samples. Any other plane must be its radiation input unchanged:
    // plane 1 holds 2.5 and 3.5.
    for (uint32_t plane = 0; plane < kPlanes; ++plane) {
        float from_joint = 0.0f;
        bool joint = false;
        for (const auto& [p, c] : taken)
            if (p == plane) joint = true, from_joint = values[c];
        for (uint32_t k = 0; k < kSamples; ++k)
            EXPECT_EQ(state[plane * kSamples + k], joint ? from_joint : radiation[plane * kSamples + k])
                << "plane " << plane << " sample " << k;
    }
    // Both samples start at zero and take the same word, because they belong to the same owner.
    EXPECT_EQ(on_host(convergence), (std::vector<uint32_t>{3, 3}));

    // The other pointers stay valid, so the refusal below is due to this one alone.
    device.owner_rows = nullptr;
    // The inner handler checks the text and rethrows, so that EXPECT_THROW still sees the
    // exception and can check its type.
    EXPECT_THROW(
        try { optix::assemble_joint_turbid_state_optix(device, kSamples, 1, 1); } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid OptiX joint resident physiology state inputs");
            throw;
        },
        std::invalid_argument);
}

// Each failed device step names itself and the runtime's text.
TEST_F(JointThermoPhysiologyKernels, FailedStepsNameTheStep) {
    const OwnedJointThermoPhysiologyRequest r = five_element_joint_request();
    DeviceRequest d(r, static_cast<uint32_t>(kTop.size()), 0, 0);
    DeviceSources sources(kTop.size(), 0, r.air_temperature);
    const auto top = on_device(kTop), bottom = on_device(kBottom);
    const auto offsets = on_device(std::vector<uint64_t>{0});
    const auto samples = on_device(std::vector<uint8_t>(96, 0));
    auto status = on_device(std::vector<optix::JointStatusDevice>(1));
    // The turbid slots reuse the mesh arrays as filler, because the scene has no owner to read
    // them.
    const optix::JointIncidentDevice incident{top.data(), bottom.data(), top.data(), bottom.data(), samples.data(),
                                              offsets.data()};
    // Both calls capture by reference and use the same buffers in each row, so the rows differ
    // just in the call made and the failure armed.
    const auto solve = [&] { optix::solve_joint_elements_optix(d.view, incident, status.data(), true); };
    const auto publish = [&] { optix::publish_joint_sources_optix(d.view, sources.arrays()); };
    // The solve appears twice because it first copies a seed into the status record and then
    // launches. Failing the copy stops it at the seed; failing the launch lets the seed through
    // and stops it one step later.
    const struct {
        bool copy;  // else the launch fails
        std::function<void()> call;
        const char* message;
    } rows[] = {
        {true, solve, "joint status convergence seed: invalid argument"},
        {false, solve, "joint solve launch: unspecified launch failure"},
        {false, publish, "joint source publish launch: unspecified launch failure"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // Read before the failure is armed, because reading back is a copy itself and could use up
        // a failure meant for the kernel call.
        const std::vector<float> before = on_host(d.values);
        if (row.copy)
            cuda::emulation::fail_copy(1);
        else
            cuda::emulation::fail_launch(1);
        try {
            row.call();
            // Reached when the call returns normally. It records a failure without throwing, so
            // the handler below does not catch it.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        // The values are compared whole: a step that fails must leave the elements as they were,
        // so that no half-written state is taken for a result.
        EXPECT_EQ(on_host(d.values), before);
    }
}

}  // namespace
