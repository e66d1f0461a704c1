// The device joint solve: uploads, the coupling loop over device passes, the
// final download.
#include "optix/kernels/joint/joint_device_solve.h"

#include <stdexcept>
#include <utility>

#include "common/process/joint/joint_coupling_loop.h"
#include "common/process/joint/joint_value_columns.h"
#include "common/turbid/turbid_state_packing.h"
#include "optix/device/cuda_device.h"
#include "optix/turbid/optix_turbid_buffers.h"

namespace tarn::optix {
namespace {

using backend::JointThermoPhysiologyState;
using backend::OwnedJointThermoPhysiologyRequest;

template <class T>
cuda::DeviceBuffer<T> upload(const std::vector<T>& host, const char* step) {
    cuda::DeviceBuffer<T> b;
    check_joint_step(b.allocate(host.size()), step);
    if (!host.empty()) check_joint_step(cuda::copy_to_device(b.data(), host.data(), b.bytes()), step);
    return b;
}

static_assert(kJointColumns == backend::kJointValueColumns && kJointFormulationCode == backend::kJointFormulationColumn &&
                  kJointEmittedLongwave == 24 && kJointTemperature == 0,
              "the kernels' columns are the shared values layout");

// The request's arrays on the device, owned for the solve.
struct DeviceRequest {
    cuda::DeviceBuffer<physiology::JointElementDescriptor> elements;
    cuda::DeviceBuffer<uint64_t> domains;
    cuda::DeviceBuffer<int32_t> media, instances;
    cuda::DeviceBuffer<uint32_t> terrain;
    cuda::DeviceBuffer<float> areas;
    std::vector<cuda::DeviceBuffer<float>> floats;
    cuda::DeviceBuffer<uint8_t> formulation;
    cuda::DeviceBuffer<float> radiance;
};

struct Publication {
    cuda::DeviceBuffer<float> primitive_temperature, primitive_emissivity, sunlit, shaded, fraction, emissivity;
    JointSourceArrays arrays(const float* instance_radiance) {
        return {primitive_temperature.data(), sunlit.data(),     shaded.data(),
                fraction.data(),              emissivity.data(), primitive_emissivity.data(),
                instance_radiance};
    }
};

// The device's passes of the coupling loop.
struct DevicePasses {
    const JointDeviceView& view;
    JointSourceArrays sources;
    const JointDeviceRadiation& radiation;
    JointIncidentDevice sentinels;  // the turbid inputs no domain provides
    JointStatusDevice* status;
    JointDeviceSolve& out;
    JointIncidentDevice incident{};

    void radiate() {
        publish_joint_sources_optix(view, sources);
        const JointIncidentDevice traced = radiation(sources);
        incident = sentinels;
        incident.primitive_top = traced.primitive_top;
        incident.primitive_bottom = traced.primitive_bottom;
        if (traced.samples != nullptr) {
            incident.sample_top = traced.sample_top;
            incident.sample_bottom = traced.sample_bottom;
            incident.samples = traced.samples;
            incident.owner_offsets = traced.owner_offsets;
        }
        ++out.run.transport_traces;
    }
    backend::JointSweepStatus sweep(bool solve) {
        solve_joint_elements_optix(view, incident, status, solve);
        JointStatusDevice s{};
        check_joint_step(cuda::copy_to_host(&s, status, sizeof s), "joint status download");
        ++out.run.scalar_downloads;
        if (solve) ++out.run.iteration_dispatches;
        backend::JointSweepStatus pass;
        pass.max_temperature_change = s.max_temperature_change;
        pass.converged = s.converged != 0 ? 1 : 0;
        pass.max_energy_residual = s.max_energy_residual;
        pass.max_physiology_change = s.max_physiology_change;
        return pass;
    }
};

// The domain's static-physiology state from its radiation state and the
// run's values, downloaded for the staging and kept for the commit.
backend::JointAssembledTurbidState assemble_turbid_state(const JointTurbidResidency& t, const JointDeviceView& v,
                                                         const JointDeviceRun& run) {
    const std::size_t n = t.samples;
    const auto owners = static_cast<uint32_t>(t.owner_rows.size());
    const cuda::DeviceBuffer<uint32_t> rows = upload(t.owner_rows, "joint Turbid owner rows");
    cuda::DeviceBuffer<float> values;
    cuda::DeviceBuffer<uint32_t> convergence;
    check_joint_step(values.allocate(std::size_t{backend::kTurbidStatePlanes} * n), "joint Turbid state allocation");
    check_joint_step(convergence.allocate(n), "joint Turbid convergence allocation");
    assemble_joint_turbid_state_optix({t.radiation_values, run.values.data(), v.apar_sunlit, v.apar_shaded,
                                       t.owner_offsets, rows.data(), values.data(), convergence.data()},
                                      t.samples, owners, v.element_count);
    backend::JointAssembledTurbidState a;
    a.domain = t.domain;
    a.planes.resize(values.size());
    a.flags.resize(n);
    check_joint_step(cuda::copy_to_host(a.planes.data(), values.data(), values.bytes()), "joint Turbid state download");
    check_joint_step(cuda::copy_to_host(a.flags.data(), convergence.data(), convergence.bytes()),
                     "joint Turbid convergence download");
    // The commit installs the arrays as they are; the values above are the host store's copy.
    a.device.kind = backend::TurbidStagedDeviceKind::kStateAndFlags;
    a.device.buffers = OptixTurbidStateBuffers::taking(std::move(values), std::move(convergence));
    return a;
}

}  // namespace

uint64_t joint_turbid_domain(const OwnedJointThermoPhysiologyRequest& r) {
    for (std::size_t i = 0; i < r.element_count; ++i)
        if (r.elements[i].representation_code == physiology::kJointTurbidOwner && r.domain_ids[i] == 0)
            throw std::runtime_error(
                "OptiX joint_thermo_physiology requires a resident Turbid domain. No fallback was performed.");
    return backend::joint_single_turbid_domain(r, "OptiX joint_thermo_physiology");
}

void describe_joint_request(JointDeviceView& v, const OwnedJointThermoPhysiologyRequest& r, uint32_t primitives,
                            uint32_t instances, uint32_t owners) {
    const std::size_t n = r.element_count;
    v.element_count = static_cast<uint32_t>(n);
    v.terrain_count = static_cast<uint32_t>(r.terrain_primitive_indices.size());
    v.primitive_count = primitives;
    v.instance_count = instances;
    v.owner_count = owners;
    v.terrain_element = static_cast<uint32_t>(n);
    for (std::size_t i = n; i-- > 0;)
        if (r.elements[i].representation_code == physiology::kJointTerrain) v.terrain_element = static_cast<uint32_t>(i);
    v.air_temperature = r.air_temperature;
    v.co2 = r.co2;
    v.relative_humidity = r.relative_humidity;
    v.vapor_pressure = r.vapor_pressure;
    v.pressure = r.pressure;
    v.wind_speed = r.wind_speed;
    v.damping = r.damping;
    v.oxygen = r.oxygen;
}

JointDeviceSolve solve_joint_on_device(const OwnedJointThermoPhysiologyRequest& r, const JointDeviceScene& device) {
    r.validate();
    const backend::JointRadiationScene& scene = device.scene;
    const uint64_t domain = joint_turbid_domain(r);
    const JointTurbidResidency* turbid = device.turbid;
    if (domain != 0 && (turbid == nullptr || turbid->domain != domain || turbid->radiation_values == nullptr ||
                        turbid->owner_offsets == nullptr))
        throw std::runtime_error("OptiX joint_thermo_physiology requires resident radiation device buffers. "
                                 "No fallback was performed.");
    const auto owners = domain == 0 ? 0u : static_cast<uint32_t>(turbid->owner_rows.size());
    if (device.primitive_areas.size() != scene.n_primitives)
        throw std::runtime_error(
            "OptiX joint_thermo_physiology requires resident primitive areas. No fallback was performed.");

    JointDeviceSolve out;
    out.state = backend::initial_joint_state(r);
    // The seeded sources, checked against the scene by the host rule.
    backend::publish_joint_thermal_sources({scene, r, out.state, out.publication});

    const backend::JointThermalSourcePublication& seed = out.publication;
    uint32_t uploads = 0;
    const auto source = [&](const std::vector<float>& host, const char* step) {
        uint32_t* armed = device.thermal_allocation_failure;
        if (!host.empty() && armed != nullptr && *armed != 0 && ++uploads == *armed) {
            *armed = 0;
            throw std::runtime_error("Injected OptiX joint thermal staged allocation failure");
        }
        return upload(host, step);
    };
    Publication publication;
    publication.primitive_temperature = source(seed.primitive_temperature, "joint staged primitive temperature");
    publication.primitive_emissivity = source(seed.primitive_emissivity, "joint staged primitive emissivity");
    publication.sunlit = source(seed.instance_temperature_sunlit, "joint staged sunlit temperature");
    publication.shaded = source(seed.instance_temperature_shaded, "joint staged shaded temperature");
    publication.fraction = source(seed.instance_sunlit_fraction, "joint staged instance sunlit fraction");
    publication.emissivity = source(seed.instance_emissivity, "joint staged instance emissivity");

    DeviceRequest d;
    d.elements = upload(r.element_table, "joint elements");
    d.domains = upload(r.domain_ids, "joint domains");
    d.media = upload(r.transport_medium_ids, "joint media");
    d.instances = upload(r.transport_instance_ids, "joint instances");
    d.terrain = upload(r.terrain_primitive_indices, "joint terrain");
    d.areas = upload(device.primitive_areas, "joint primitive areas");
    JointDeviceView v{};
    const struct {
        const float** field;
        const std::vector<float>* host;
        const char* step;
    } arrays[] = {
        {&v.emissivity, &r.emissivity, "joint emissivity"},
        {&v.sidedness, &r.sidedness, "joint sidedness"},
        {&v.sensible_derivative, &r.sensible_derivative, "joint sensible_derivative"},
        {&v.latent_coefficient, &r.latent_coefficient, "joint latent_coefficient"},
        {&v.ground_heat, &r.ground_heat, "joint ground_heat"},
        {&v.ground_heat_fraction, &r.ground_heat_fraction, "joint ground_heat_fraction"},
        {&v.absorbed_shortwave, &r.absorbed_shortwave, "joint absorbed_shortwave"},
        {&v.absorbed_shortwave_sunlit, &r.absorbed_shortwave_sunlit, "joint absorbed_shortwave_sunlit"},
        {&v.absorbed_shortwave_shaded, &r.absorbed_shortwave_shaded, "joint absorbed_shortwave_shaded"},
        {&v.apar, &r.apar, "joint apar"},
        {&v.apar_sunlit, &r.apar_sunlit, "joint apar_sunlit"},
        {&v.apar_shaded, &r.apar_shaded, "joint apar_shaded"},
        {&v.leaf_width, &r.leaf_width, "joint leaf_width"},
        {&v.stomata_sides, &r.stomata_sides, "joint stomata_sides"},
        {&v.aerodynamic_resistance, &r.aerodynamic_resistance, "joint aerodynamic_resistance"},
        {&v.vcmax25, &r.vcmax25, "joint vcmax25"},
        {&v.jmax25, &r.jmax25, "joint jmax25"},
        {&v.rd25, &r.rd25, "joint rd25"},
        {&v.ball_berry_slope, &r.ball_berry_slope, "joint ball_berry_slope"},
        {&v.ball_berry_intercept, &r.ball_berry_intercept, "joint ball_berry_intercept"},
        {&v.quantum_yield, &r.quantum_yield, "joint quantum_yield"},
    };
    d.floats.reserve(std::size(arrays));
    for (const auto& a : arrays) {
        d.floats.push_back(upload(*a.host, a.step));
        *a.field = d.floats.back().data();
    }
    d.formulation = upload(r.formulation, "joint formulation");

    const std::size_t n = r.element_count;
    check_joint_step(out.run.values.allocate(kJointColumns * n), "joint values");
    check_joint_step(cuda::fill_zero(out.run.values.data(), out.run.values.bytes()), "joint values clear");
    const struct {
        JointColumn column;
        const std::vector<float>* seed;
        const char* step;
    } seeds[] = {
        {kJointTemperature, &out.state.temperature, "joint temperature seed"},
        {kJointSunlitFraction, &out.state.sunlit_fraction, "joint sunlit fraction seed"},
        {kJointTemperatureSunlit, &out.state.temperature_sunlit, "joint sunlit temperature seed"},
        {kJointTemperatureShaded, &out.state.temperature_shaded, "joint shaded temperature seed"},
    };
    for (const auto& s : seeds)
        check_joint_step(cuda::copy_to_device(out.run.values.data() + s.column * n, s.seed->data(), n * sizeof(float)),
                         s.step);
    const auto instances = static_cast<uint32_t>(scene.n_instances);
    check_joint_step(d.radiance.allocate(instances == 0 ? 1 : instances), "joint instance radiance");
    cuda::DeviceBuffer<JointStatusDevice> status;
    check_joint_step(status.allocate(1), "joint status");

    v.elements = d.elements.data();
    v.domain_ids = d.domains.data();
    v.transport_medium_ids = d.media.data();
    v.transport_instance_ids = d.instances.data();
    v.terrain_primitive_indices = d.terrain.data();
    v.primitive_areas = d.areas.data();
    v.formulation = d.formulation.data();
    v.values = out.run.values.data();
    v.instance_radiance = d.radiance.data();
    describe_joint_request(v, r, static_cast<uint32_t>(scene.n_primitives), instances, owners);

    // The turbid inputs of the element solve when no domain takes part.
    cuda::DeviceBuffer<uint8_t> sample_sentinel;
    cuda::DeviceBuffer<uint64_t> offset_sentinel;
    cuda::DeviceBuffer<float> top_sentinel, bottom_sentinel;
    check_joint_step(sample_sentinel.allocate(96), "joint Turbid sample sentinel");
    check_joint_step(cuda::fill_zero(sample_sentinel.data(), 96), "joint Turbid sample sentinel clear");
    check_joint_step(offset_sentinel.allocate(1), "joint Turbid owner-offset sentinel");
    check_joint_step(cuda::fill_zero(offset_sentinel.data(), 8), "joint Turbid owner-offset sentinel clear");
    check_joint_step(top_sentinel.allocate(1), "joint Turbid top sentinel");
    check_joint_step(cuda::fill_zero(top_sentinel.data(), 4), "joint Turbid top sentinel clear");
    check_joint_step(bottom_sentinel.allocate(1), "joint Turbid bottom sentinel");
    check_joint_step(cuda::fill_zero(bottom_sentinel.data(), 4), "joint Turbid bottom sentinel clear");

    DevicePasses passes{v,
                        publication.arrays(d.radiance.data()),
                        device.radiation,
                        {nullptr, nullptr, top_sentinel.data(), bottom_sentinel.data(), sample_sentinel.data(),
                         offset_sentinel.data()},
                        status.data(),
                        out};
    backend::run_joint_coupling_loop(r, out.state, passes);
    if (owners != 0 && out.state.converged != 0) out.assembled.push_back(assemble_turbid_state(*turbid, v, out.run));

    std::vector<float> values(kJointColumns * n);
    if (n != 0)
        check_joint_step(cuda::copy_to_host(values.data(), out.run.values.data(), out.run.values.bytes()),
                         "joint final values download");
    backend::read_joint_value_columns(values, n, out.state);
    // The sources the last radiation pass saw, by the host rule the device ran.
    backend::publish_joint_thermal_sources({scene, r, out.state, out.publication});
    return out;
}

}  // namespace tarn::optix
