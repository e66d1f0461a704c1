// The joint thermo-physiology kernels and their host functions.
#include "optix/kernels/joint/joint_thermo_physiology_kernels.h"

#include <stdexcept>
#include <string>

#include "common/process/joint/joint_element_branch.h"
#include "common/scene/table_entry.h"
#include "common/turbid/turbid_state_fields.h"
#include "optix/device/device_atomics.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

namespace tarn::optix {
namespace {

using backend::JointElementPass;
using backend::TurbidStateField;
using backend::JointElementStart;
using kernels::DeviceTurbidSample;
using physiology::JointElementDescriptor;

struct PublishArguments {
    JointDeviceView view;
    JointSourceArrays sources;
};

struct SolveArguments {
    JointDeviceView view;
    JointIncidentDevice incident;
    JointStatusDevice* status;
    bool update;
};

TARN_HOST_DEVICE inline float& column(const JointDeviceView& v, uint32_t c, uint32_t i) {
    return v.values[static_cast<uint64_t>(c) * v.element_count + i];
}

TARN_HOST_DEVICE inline void publish_source(uint32_t i, const PublishArguments& a) {
    const JointDeviceView& v = a.view;
    const JointElementDescriptor& e = v.elements[i];
    const float f = column(v, kJointSunlitFraction, i);
    const float sun = column(v, kJointTemperatureSunlit, i);
    const float shade = column(v, kJointTemperatureShaded, i);
    if (e.representation_code == physiology::kJointMeshPrimitive) {
        if (table_has_entry(e.local_index, v.primitive_count))
            a.sources.primitive_temperature[e.local_index] = backend::joint_radiative_temperature(f, sun, shade);
    } else if (e.representation_code == physiology::kJointTerrain) {
        if (i != v.terrain_element) return;
        const float t = backend::joint_radiative_temperature(f, sun, shade);
        for (uint32_t j = 0; j < v.terrain_count; ++j) {
            const uint32_t q = v.terrain_primitive_indices[j];
            if (table_has_entry(q, v.primitive_count)) a.sources.primitive_temperature[q] = t;
        }
    } else if (e.representation_code == physiology::kJointTurbidOwner) {
        const int32_t k = v.transport_instance_ids[i];
        if (!table_has_entry(k, v.instance_count)) return;
        a.sources.instance_temperature_sunlit[k] = sun;
        a.sources.instance_temperature_shaded[k] = shade;
        a.sources.instance_sunlit_fraction[k] = f;
        a.sources.instance_emissivity[k] = v.emissivity[i];
        v.instance_radiance[k] = backend::joint_instance_radiance(f, sun, shade, v.emissivity[i]);
    }
}

TARN_HOST_DEVICE inline float absorbed_longwave(const JointDeviceView& v, const JointIncidentDevice& in,
                                                const JointElementDescriptor& e, uint32_t i) {
    if (e.representation_code == physiology::kJointMeshPrimitive) {
        const uint32_t p = e.local_index;
        if (!table_has_entry(p, v.primitive_count)) return 0.0f;
        return static_cast<float>(
            backend::joint_surface_absorbed(v.emissivity[i], v.sidedness[i], in.primitive_top[p], in.primitive_bottom[p]));
    }
    if (e.representation_code == physiology::kJointTerrain)
        return backend::joint_terrain_absorbed(v.emissivity[i], v.sidedness[i], v.terrain_primitive_indices,
                                               v.terrain_count, v.primitive_areas, in.primitive_top,
                                               in.primitive_bottom);
    if (e.representation_code == physiology::kJointTurbidOwner) {
        const uint32_t o = e.local_index;
        if (!table_has_entry(o, v.owner_count)) return 0.0f;
        const auto* samples = static_cast<const DeviceTurbidSample*>(in.samples);
        const auto weight = [samples](uint64_t k) { return samples[k].weight; };
        const uint64_t begin = in.owner_offsets[o];
        return backend::joint_owner_absorbed(v.emissivity[i], begin, in.owner_offsets[o + 1], begin, weight,
                                             in.sample_top, in.sample_bottom);
    }
    return 0.0f;
}

TARN_HOST_DEVICE inline void solve_element(uint32_t i, const SolveArguments& a) {
    const JointDeviceView& v = a.view;
    const JointElementDescriptor& e = v.elements[i];
    const float longwave = absorbed_longwave(v, a.incident, e, i);
    column(v, kJointAbsorbedLongwave, i) = longwave;
    column(v, kJointFormulationCode, i) = static_cast<float>(backend::joint_formulation_code(v, e, i));
    if (!e.dynamic) return;

    // Each branch's previous An and gs are its columns of the last pass.
    const JointElementStart start{column(v, kJointTemperatureSunlit, i),
                                  column(v, kJointTemperatureShaded, i),
                                  column(v, kJointSunlitFraction, i),
                                  {column(v, kJointAnSunlit, i), column(v, kJointGsSunlit, i)},
                                  {column(v, kJointAnShaded, i), column(v, kJointGsShaded, i)}};
    const JointElementPass p =
        backend::solve_joint_element_pass(v, backend::joint_microclimate(v), e.mode_code, i, longwave, start, a.update);
    const backend::JointBranchResult &sun = p.sunlit, &shade = p.shaded;
    if (a.update) {
        column(v, kJointTemperatureSunlit, i) = sun.temperature;
        column(v, kJointTemperatureShaded, i) = shade.temperature;
    }
    const struct {
        uint32_t column;
        float value;
    } writes[] = {
        {kJointAnSunlit, sun.an},
        {kJointAnShaded, shade.an},
        {kJointGsSunlit, sun.gs},
        {kJointGsShaded, shade.gs},
        {kJointNetRadiationSunlit, sun.net_radiation},
        {kJointNetRadiationShaded, shade.net_radiation},
        {kJointSensibleHeatSunlit, sun.sensible_heat},
        {kJointSensibleHeatShaded, shade.sensible_heat},
        {kJointLatentHeatSunlit, sun.latent_heat},
        {kJointLatentHeatShaded, shade.latent_heat},
        {kJointPhiFSunlit, sun.phi_f},
        {kJointPhiFShaded, shade.phi_f},
        {kJointTemperature, p.temperature},
        {kJointAn, p.an},
        {kJointGs, p.gs},
        {kJointNetRadiation, p.net_radiation},
        {kJointSensibleHeat, p.sensible_heat},
        {kJointLatentHeat, p.latent_heat},
        {kJointPhiF, p.phi_f},
        {kJointAbsorbedShortwave, p.absorbed_shortwave},
        {kJointEmittedLongwave, p.emitted_longwave},
    };
    for (const auto& w : writes) column(v, w.column, i) = w.value;

    cuda::atomic_raise_pass_maximum(&a.status->max_temperature_change, a.update ? p.temperature_change : 0.0f);
    cuda::atomic_raise_pass_maximum(&a.status->max_energy_residual, p.energy_residual);
    cuda::atomic_raise_pass_maximum(&a.status->max_physiology_change, p.physiology_change);
    if (p.converged == 0) cuda::atomic_and(&a.status->converged, 0u);
}

TARN_HOST_DEVICE inline uint32_t sunlit_plane(TurbidStateField f) {
    return kernels::turbid_sunlit_plane(static_cast<uint32_t>(f));
}
TARN_HOST_DEVICE inline uint32_t shaded_plane(TurbidStateField f) {
    return kernels::turbid_shaded_plane(static_cast<uint32_t>(f));
}

struct AssembleArguments {
    JointTurbidStateDevice device;
    uint32_t samples, owners, elements;
};

TARN_HOST_DEVICE inline void assemble_sample(uint32_t s, const AssembleArguments& a) {
    const JointTurbidStateDevice& d = a.device;
    const uint32_t e = d.owner_rows[kernels::turbid_sample_owner(d.owner_offsets, a.owners, s)];
    for (uint32_t p = 0; p < kernels::kTurbidStatePlanes; ++p)
        kernels::turbid_plane(d.values, p, a.samples, s) = kernels::turbid_plane(d.radiation_values, p, a.samples, s);
    using F = TurbidStateField;
    const struct {
        uint32_t plane, column;
    } taken[] = {
        {kernels::kTurbidPSunPlane, kJointSunlitFraction},      {sunlit_plane(F::kTemperature), kJointTemperatureSunlit},
        {sunlit_plane(F::kAn), kJointAnSunlit},                 {sunlit_plane(F::kGs), kJointGsSunlit},
        {sunlit_plane(F::kPhiF), kJointPhiFSunlit},             {shaded_plane(F::kTemperature), kJointTemperatureShaded},
        {shaded_plane(F::kAn), kJointAnShaded},                 {shaded_plane(F::kGs), kJointGsShaded},
        {shaded_plane(F::kPhiF), kJointPhiFShaded},
    };
    for (const auto& t : taken)
        kernels::turbid_plane(d.values, t.plane, a.samples, s) =
            d.joint_values[static_cast<uint64_t>(t.column) * a.elements + e];
    d.convergence[s] = kernels::kTurbidConverged;
}

TARN_KERNEL_1D(publish_joint_sources, PublishArguments, publish_source)
TARN_KERNEL_1D(solve_joint_elements, SolveArguments, solve_element)
TARN_KERNEL_1D(assemble_joint_turbid_state, AssembleArguments, assemble_sample)

template <class Kernel, class Args>
void run(Kernel kernel, uint32_t items, const Args& args, const char* launch, const char* execution) {
    check_joint_step(kernel(items, cuda::kThreadsPerBlock, nullptr, args), launch);
    check_joint_step(cuda::synchronize(), execution);
}

}  // namespace

void check_joint_step(cuda::Status status, const char* step) {
    if (status != cuda::kSuccess) throw std::runtime_error(std::string(step) + ": " + cuda::error_string(status));
}

void publish_joint_sources_optix(const JointDeviceView& view, const JointSourceArrays& sources) {
    if (view.instance_count != 0)
        check_joint_step(cuda::fill_zero(view.instance_radiance, sizeof(float) * view.instance_count), "joint instance source clear");
    run(publish_joint_sources, view.element_count, PublishArguments{view, sources}, "joint source publish launch",
        "joint source publish execution");
}

void solve_joint_elements_optix(const JointDeviceView& view, const JointIncidentDevice& incident,
                                JointStatusDevice* status, bool update) {
    check_joint_step(cuda::fill_zero(status, sizeof(JointStatusDevice)), "joint status clear");
    const uint32_t all_converged = 1;
    check_joint_step(cuda::copy_to_device(&status->converged, &all_converged, sizeof all_converged),
          "joint status convergence seed");
    run(solve_joint_elements, view.element_count, SolveArguments{view, incident, status, update}, "joint solve launch",
        "joint solve execution");
}

void assemble_joint_turbid_state_optix(const JointTurbidStateDevice& d, uint32_t samples, uint32_t owners,
                                       uint32_t elements) {
    if (d.radiation_values == nullptr || d.joint_values == nullptr || d.apar_sunlit == nullptr ||
        d.apar_shaded == nullptr || d.owner_offsets == nullptr || d.owner_rows == nullptr || d.values == nullptr ||
        d.convergence == nullptr || samples == 0 || owners == 0 || elements == 0)
        throw std::invalid_argument("invalid OptiX joint resident physiology state inputs");
    run(assemble_joint_turbid_state, samples, AssembleArguments{d, samples, owners, elements},
        "joint Turbid state assembly launch", "joint Turbid state assembly execution");
}

}  // namespace tarn::optix
