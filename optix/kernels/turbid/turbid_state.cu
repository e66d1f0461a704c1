// The state kernels of resident turbid domains and their host functions.
#include "optix/kernels/turbid/turbid_state.h"

#include <stdexcept>

#include "common/scene/table_entry.h"
#include "common/turbid/processes/turbid_radiation_sample.h"
#include "common/turbid/processes/turbid_radiation_sample_lists.h"
#include "common/turbid/turbid_state_moments.h"
#include "common/turbid/turbid_weighted_reduction.h"
#include "optix/device/cuda_status_check.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

namespace tarn::backend {
namespace {

using namespace tarn::optix::kernels;

const TurbidKernelSteps kSteps("CUDA Turbid state reduction: ");

struct UnpackArguments {
    const DeviceTurbidSample* samples;
    const uint64_t* offsets;
    TurbidOwnerActiveLists owners;
    TurbidSampleActiveLists out;
    uint32_t n, n_owners;
};

TARN_HOST_DEVICE inline void unpack_sample(uint32_t i, const UnpackArguments& a) {
    const DeviceTurbidSample& s = a.samples[i];
    expand_turbid_radiation_sample(i, turbid_sample_owner(a.offsets, a.n_owners, i), a.n, s.position, s.normal,
                                   a.offsets, a.owners, a.out);
}

TARN_KERNEL_1D(unpack_turbid_radiation_samples, UnpackArguments, unpack_sample)

struct RadiationArguments {
    const float* top;
    const float* bottom;
    const float* direct_top;
    const float* direct_bottom;
    const float* fraction;
    const DeviceTurbidSample* samples;
    const uint64_t* offsets;
    float* state;
    uint32_t* status;
    float* sunlit_spectra;
    float* shaded_spectra;
    const float* wavelengths;
    const float* driver;  // owner x band
    uint32_t n, owners, bands;
};

// One sample: the processor's band rule, spectra and branch sums.
TARN_HOST_DEVICE inline void assemble_radiation_sample(uint32_t i, const RadiationArguments& a) {
    const uint32_t o = turbid_sample_owner(a.offsets, a.owners, i);
    const uint64_t n = a.n, bands = a.bands, spectrum = n * bands;
    const float t = clamp_turbid_probability(a.fraction[i]);
    turbid_plane(a.state, kTurbidPSunPlane, n, i) = t;
    TurbidRadiationBranchSums sunlit, shaded;
    for (uint64_t b = 0; b < bands; ++b) {
        const uint64_t at = b * n + i;
        const TurbidRadiationBand band =
            turbid_radiation_band(t, a.top[at], a.bottom[at], a.direct_top[at], a.direct_bottom[at]);
        const uint64_t e = i * bands + b;
        a.sunlit_spectra[e] = static_cast<float>(band.sunlit_total);
        a.sunlit_spectra[spectrum + e] = static_cast<float>(band.sunlit_top);
        a.sunlit_spectra[2 * spectrum + e] = static_cast<float>(band.sunlit_bottom);
        a.shaded_spectra[e] = static_cast<float>(band.shaded_total);
        a.shaded_spectra[spectrum + e] = static_cast<float>(band.shaded_top);
        a.shaded_spectra[2 * spectrum + e] = static_cast<float>(band.shaded_bottom);
        add_turbid_radiation_band(sunlit, shaded, band, a.wavelengths[b], a.driver[o * bands + b]);
    }
    float* state = a.state;
    store_turbid_radiation_sums(sunlit, [&](TurbidStateField f, float v) {
        turbid_plane(state, turbid_sunlit_plane(static_cast<uint32_t>(f)), n, i) = v;
    });
    store_turbid_radiation_sums(shaded, [&](TurbidStateField f, float v) {
        turbid_plane(state, turbid_shaded_plane(static_cast<uint32_t>(f)), n, i) = v;
    });
    turbid_plane(a.state, kTurbidWeightPlane, n, i) = a.samples[i].weight;
    a.status[i] = kTurbidConverged;
}

TARN_KERNEL_1D(assemble_turbid_radiation_samples, RadiationArguments, assemble_radiation_sample)

struct DeviceRadiationAggregate {
    double leaf_area, p_sun, sunlit, shaded, expected;
    uint64_t count;
};

struct RadiationReduceArguments {
    const DeviceTurbidSample* samples;
    const uint64_t* offsets;
    const float* state;
    const float* sunlit_spectra;
    const float* shaded_spectra;
    DeviceRadiationAggregate* out;
    uint32_t n, owners, bands;
};

struct RadiationSamples {
    const RadiationReduceArguments* a;
    TARN_HOST_DEVICE float weight(uint64_t k) const { return a->samples[k].weight; }
    TARN_HOST_DEVICE float p_sun(uint64_t k) const { return turbid_plane(a->state, kTurbidPSunPlane, a->n, k); }
};

// One owner's band: the processor's walk over the owner's samples.
TARN_HOST_DEVICE inline void reduce_radiation_band(uint32_t t, const RadiationReduceArguments& a) {
    const uint32_t o = t / a.bands, b = t % a.bands;
    const uint64_t begin = a.offsets[o], end = a.offsets[o + 1], bands = a.bands;
    double sunlit = 0.0, shaded = 0.0, expected = 0.0;
    const TurbidRadiationOwnerTotals totals =
        walk_turbid_radiation_owner(begin, end, RadiationSamples{&a}, [&](uint64_t k, double w, float p) {
            add_turbid_radiation_band_sample(sunlit, shaded, expected, w, p, a.sunlit_spectra[k * bands + b],
                                             a.shaded_spectra[k * bands + b]);
        });
    a.out[t] = {totals.leaf_area, totals.p_sun, sunlit, shaded, expected, end > begin ? end - begin : 0};
}

TARN_KERNEL_1D(reduce_turbid_radiation, RadiationReduceArguments, reduce_radiation_band)

struct DeviceMoments {
    double leaf_area, mean, sunlit_mean, shaded_mean, second_moment, p_sun;
    uint64_t count, converged;
};

struct StateReduceArguments {
    const float* state;
    const uint32_t* status;
    const uint64_t* offsets;
    const uint32_t* fields;
    DeviceMoments* out;
    uint32_t n, owners, n_fields;
};

TARN_HOST_DEVICE inline void reduce_state_field(uint32_t t, const StateReduceArguments& a) {
    const uint32_t o = t / a.n_fields, k = t % a.n_fields;
    const uint64_t begin = a.offsets[o], end = a.offsets[o + 1];
    const DeviceStateSamples s{a.state, a.status, a.n, a.fields[k]};
    const TurbidGroupTotals totals = turbid_group_totals(begin, end, s);
    const TurbidFieldMoments m = turbid_field_moments(begin, end, s, totals);
    a.out[t] = {totals.leaf_area, m.mean,     m.sunlit_mean, m.shaded_mean, m.second_moment,
                totals.p_sun,     end > begin ? end - begin : 0, totals.converged};
}

TARN_KERNEL_1D(reduce_turbid_state, StateReduceArguments, reduce_state_field)

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

}  // namespace

void unpack_turbid_radiation_samples_optix(uint64_t samples, uint64_t owner_offsets, uint32_t n_samples,
                                           uint32_t n_owners, const std::vector<int32_t>& owner_medium,
                                           const std::vector<int32_t>& owner_instance,
                                           const std::vector<int32_t>& owner_active_offsets,
                                           const std::vector<int32_t>& owner_expanded_offsets,
                                           const std::vector<int32_t>& active_media,
                                           const std::vector<int32_t>& active_instances,
                                           const TurbidRadiationSampleListsDevice& out) {
    if (samples == 0 || owner_offsets == 0 || n_samples == 0 || n_owners == 0 || owner_medium.size() != n_owners ||
        owner_instance.size() != n_owners || owner_active_offsets.size() != uint64_t{n_owners} + 1 ||
        owner_expanded_offsets.size() != uint64_t{n_owners} + 1 ||
        active_media.size() != active_instances.size() || out.positions == 0 || out.normals == 0 ||
        out.medium == 0 || out.instance == 0 || out.active_offsets == 0 ||
        (!active_media.empty() && (out.active_media == 0 || out.active_instances == 0)))
        refuse("invalid resident OptiX Turbid radiation sample mapping");
    const cuda::DeviceBuffer<int32_t> medium = kSteps.upload(owner_medium, "radiation owner medium upload");
    const cuda::DeviceBuffer<int32_t> instance = kSteps.upload(owner_instance, "radiation owner instance upload");
    const cuda::DeviceBuffer<int32_t> offsets =
        kSteps.upload(owner_active_offsets, "radiation owner active-offset upload");
    const cuda::DeviceBuffer<int32_t> expanded =
        kSteps.upload(owner_expanded_offsets, "radiation owner expanded-offset upload");
    const cuda::DeviceBuffer<int32_t> media = kSteps.upload(active_media, "radiation active medium upload");
    const cuda::DeviceBuffer<int32_t> instances = kSteps.upload(active_instances, "radiation active instance upload");
    const UnpackArguments a{device_address<const DeviceTurbidSample>(samples),
                            device_address<const uint64_t>(owner_offsets),
                            {medium.data(), instance.data(), offsets.data(), media.data(), instances.data(), expanded.data()},
                            {device_address<float>(out.positions), device_address<float>(out.normals),
                             device_address<int32_t>(out.medium), device_address<int32_t>(out.instance),
                             device_address<int32_t>(out.active_offsets), device_address<int32_t>(out.active_media),
                             device_address<int32_t>(out.active_instances)},
                            n_samples,
                            n_owners};
    kSteps.launch(unpack_turbid_radiation_samples, n_samples, a, "radiation sample-unpack launch");
    // Releasing the temporaries waits for the kernel.
}

std::vector<TurbidRadiationGroupResult> assemble_turbid_radiation_state_optix(
    const TurbidRadiationStateDevice& d, uint32_t n_samples, uint32_t n_owners, uint32_t n_bands,
    const std::vector<float>& wavelengths, const std::vector<float>& reflectance,
    const std::vector<float>& back_reflectance, const std::vector<float>& transmittance,
    const std::vector<float>& absorption_driver) {
    if (d.absorbed_top == 0 || d.absorbed_bottom == 0 || d.direct_top == 0 || d.direct_bottom == 0 ||
        d.sunlit_fraction == 0 || d.samples == 0 || d.owner_offsets == 0 || d.state == 0 || d.status == 0 ||
        d.sunlit_spectra == 0 || d.shaded_spectra == 0 || n_samples == 0 || n_owners == 0 || n_bands == 0)
        refuse("invalid OptiX resident Turbid radiation state inputs");
    const uint64_t per_owner = uint64_t{n_owners} * n_bands;
    if (wavelengths.size() != n_bands || reflectance.size() != per_owner || back_reflectance.size() != per_owner ||
        transmittance.size() != per_owner || absorption_driver.size() != per_owner)
        refuse("invalid OptiX radiation postprocess spectral shape");
    // The kernels index spectra and band-major arrays in 32 bits.
    cuda::check_kernel_items(3 * uint64_t{n_samples} * n_bands, "OptiX Turbid radiation spectra");
    cuda::check_kernel_items(per_owner, "OptiX Turbid radiation aggregates");

    const cuda::DeviceBuffer<float> w = kSteps.upload(wavelengths, "radiation wavelength upload");
    const cuda::DeviceBuffer<float> driver = kSteps.upload(absorption_driver, "radiation absorption-driver upload");
    const RadiationArguments a{device_address<const float>(d.absorbed_top),
                               device_address<const float>(d.absorbed_bottom),
                               device_address<const float>(d.direct_top),
                               device_address<const float>(d.direct_bottom),
                               device_address<const float>(d.sunlit_fraction),
                               device_address<const DeviceTurbidSample>(d.samples),
                               device_address<const uint64_t>(d.owner_offsets),
                               device_address<float>(d.state),
                               device_address<uint32_t>(d.status),
                               device_address<float>(d.sunlit_spectra),
                               device_address<float>(d.shaded_spectra),
                               w.data(),
                               driver.data(),
                               n_samples,
                               n_owners,
                               n_bands};
    kSteps.launch(assemble_turbid_radiation_samples, n_samples, a, "radiation state assembly launch");

    cuda::DeviceBuffer<DeviceRadiationAggregate> out = kSteps.temporary<DeviceRadiationAggregate>(per_owner);
    const RadiationReduceArguments r{a.samples,         a.offsets,  a.state,   a.sunlit_spectra, a.shaded_spectra,
                                     out.data(),        n_samples,  n_owners,  n_bands};
    kSteps.launch(reduce_turbid_radiation, per_owner, r, "radiation aggregate launch");
    const std::vector<DeviceRadiationAggregate> host =
        kSteps.download(out.data(), static_cast<std::size_t>(per_owner), "radiation aggregate download");

    std::vector<TurbidRadiationGroupResult> groups(n_owners);
    for (uint32_t o = 0; o < n_owners; ++o) {
        TurbidRadiationGroupResult& g = groups[o];
        const DeviceRadiationAggregate& first = host[uint64_t{o} * n_bands];
        g.leaf_area = first.leaf_area;
        g.support = first.count;
        g.p_sun = first.p_sun;
        for (uint32_t b = 0; b < n_bands; ++b) {
            const DeviceRadiationAggregate& e = host[uint64_t{o} * n_bands + b];
            g.absorbed_sw_direct.push_back(e.sunlit);
            g.absorbed_sw_diffuse.push_back(e.shaded);
            g.absorbed_sw_expected.push_back(e.expected);
        }
    }
    return groups;
}

std::vector<TurbidAggregationGroup> aggregate_turbid_state_optix(uint64_t state, uint64_t status,
                                                                 uint64_t owner_offsets, uint32_t n_samples,
                                                                 uint32_t n_owners,
                                                                 const std::vector<TurbidStateField>& fields) {
    // No fields would launch an empty grid.
    if (fields.empty()) refuse("Turbid aggregation fields cannot be empty");
    for (const TurbidStateField f : fields) turbid_state_field_name(f);  // refuses values past the last field
    if (state == 0 || status == 0 || owner_offsets == 0 || n_samples == 0 || n_owners == 0)
        refuse("invalid OptiX resident Turbid state aggregation inputs");
    const uint64_t items = uint64_t{n_owners} * fields.size();
    cuda::check_kernel_items(items, "OptiX Turbid state aggregation");

    std::vector<uint32_t> codes;
    for (const TurbidStateField f : fields) codes.push_back(static_cast<uint32_t>(f));
    const cuda::DeviceBuffer<uint32_t> field_codes = kSteps.upload(codes, "field upload");
    cuda::DeviceBuffer<DeviceMoments> out = kSteps.temporary<DeviceMoments>(items);
    const StateReduceArguments a{device_address<const float>(state), device_address<const uint32_t>(status),
                                 device_address<const uint64_t>(owner_offsets), field_codes.data(), out.data(),
                                 n_samples, n_owners, static_cast<uint32_t>(fields.size())};
    kSteps.launch(reduce_turbid_state, items, a, "kernel launch");
    const std::vector<DeviceMoments> host = kSteps.download(out.data(), static_cast<std::size_t>(items), "aggregate download");

    std::vector<TurbidAggregationGroup> rows(n_owners);
    for (uint32_t o = 0; o < n_owners; ++o) {
        TurbidAggregationGroup& row = rows[o];
        const DeviceMoments& first = host[uint64_t{o} * fields.size()];
        row.leaf_area = first.leaf_area;
        row.support = first.count;
        row.converged = first.converged;
        row.p_sun = first.p_sun;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const DeviceMoments& d = host[o * fields.size() + k];
            TurbidFieldMoments m;
            m.mean = d.mean;
            m.sunlit_mean = d.sunlit_mean;
            m.shaded_mean = d.shaded_mean;
            m.second_moment = d.second_moment;
            m.variance = turbid_field_variance(d.second_moment, d.mean);
            row.fields.emplace_back(fields[k], m);
        }
    }
    return rows;
}

TurbidFieldMoments test_weighted_turbid_state_optix(const std::vector<float>& values, const std::vector<float>& weights) {
    check_turbid_weighted_reduction(values, weights);
    const std::size_t n = values.size();
    cuda::check_kernel_items(n, "OptiX Turbid weighted reduction");
    std::vector<float> planes(kTurbidStatePlanes * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        planes[kTurbidPSunPlane * n + i] = 0.5f;
        planes[turbid_sunlit_plane(static_cast<uint32_t>(TurbidStateField::kTemperature)) * n + i] = values[i];
        planes[turbid_shaded_plane(static_cast<uint32_t>(TurbidStateField::kTemperature)) * n + i] = values[i];
        planes[kTurbidWeightPlane * n + i] = weights[i];
    }
    const cuda::DeviceBuffer<float> state = kSteps.upload(planes, "weighted values upload");
    const cuda::DeviceBuffer<uint32_t> status =
        kSteps.upload(std::vector<uint32_t>(n, kTurbidConverged), "weighted convergence upload");
    const cuda::DeviceBuffer<uint64_t> offsets = kSteps.upload(std::vector<uint64_t>{0, n}, "weighted offsets upload");
    const auto rows = aggregate_turbid_state_optix(reinterpret_cast<uintptr_t>(state.data()),
                                                   reinterpret_cast<uintptr_t>(status.data()),
                                                   reinterpret_cast<uintptr_t>(offsets.data()),
                                                   static_cast<uint32_t>(n), 1, {TurbidStateField::kTemperature});
    return rows[0].fields[0].second;
}

TurbidStateSampleValuesByField download_turbid_state_samples_optix(uint64_t state, uint64_t n_samples,
                                                                   const std::vector<uint64_t>& positions,
                                                                   const std::vector<TurbidStateField>& fields) {
    for (const uint64_t i : positions)
        if (!table_has_entry(i, n_samples))
            throw std::out_of_range("requested Turbid state diagnostic sample position is out of range");
    for (const TurbidStateField f : fields)
        if (!table_has_entry(static_cast<uint32_t>(f), kTurbidFieldCount))
            throw std::out_of_range("requested Turbid state diagnostic field is out of range");
    const float* values = device_address<const float>(state);
    const auto read = [&](uint32_t plane, uint64_t i) {
        float v = 0.0f;
        check_cuda(cuda::copy_to_host(&v, values + plane * n_samples + i, sizeof(float)),
                          "requested Turbid state diagnostic download");
        return v;
    };
    TurbidStateSampleValuesByField out;
    for (const uint64_t i : positions) out.p_sun.push_back(read(kTurbidPSunPlane, i));
    for (const TurbidStateField f : fields) {
        TurbidDiagnosticFieldValues values_of;
        values_of.field = f;
        for (const uint64_t i : positions) values_of.sunlit.push_back(read(turbid_sunlit_plane(static_cast<uint32_t>(f)), i));
        for (const uint64_t i : positions) values_of.shaded.push_back(read(turbid_shaded_plane(static_cast<uint32_t>(f)), i));
        out.fields.push_back(std::move(values_of));
    }
    return out;
}

}  // namespace tarn::backend
