// The plant and energy-balance process kernels and their host functions.
#include <cstddef>
#include <stdexcept>

#include "common/physiology/absorbed_par.h"
#include "common/physiology/physiology_element_solve.h"
#include "common/physiology/static_photosynthesis_element.h"
#include "common/physiology/surface_energy_element.h"
#include "common/process/plant_element_columns.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/processes/process_device_arrays.h"
#include "optix/kernels/processes/processes.h"

namespace tarn::optix::kernels {
namespace {

using backend::RequestBuffer;

const ProcessSteps kSteps{"cudaMalloc", "cudaMemcpy H2D", "cudaMemcpy D2H", "cudaMemset"};

// Kernel argument records: the request view with device addresses in place
// of the caller's, then the output columns. Layouts are fixed for the host
// and device builds alike.
struct PhysiologyKernelArgs {
    backend::PhysiologyRequestView request;
    backend::PhysiologyColumns out;
};
static_assert(sizeof(backend::PhysiologyRequestView) == 360 && offsetof(PhysiologyKernelArgs, out) == 360 &&
              sizeof(PhysiologyKernelArgs) == 432);

struct AbsorbedParKernelArgs {
    backend::AbsorbedParRequestView request;
    backend::AbsorbedParColumns out;
};
static_assert(sizeof(backend::AbsorbedParRequestView) == 208 && offsetof(AbsorbedParKernelArgs, out) == 208 &&
              sizeof(AbsorbedParKernelArgs) == 256);

struct PhotosynthesisKernelArgs {
    backend::PhotosynthesisProcessRequestView request;
    backend::PhotosynthesisColumns out;
};
static_assert(sizeof(backend::PhotosynthesisProcessRequestView) == 400 &&
              offsetof(PhotosynthesisKernelArgs, out) == 400 && sizeof(PhotosynthesisKernelArgs) == 552);

struct FixedEnergyKernelArgs {
    const uint8_t* active;
    const float* temperature;
    const float* absorbed_shortwave;
    const float* absorbed_longwave;
    const float* emissivity;
    const float* sidedness;
    const float* sensible_derivative;
    const float* latent_coefficient;
    const float* ground_heat;
    float* temperature_out;
    float* net_radiation;
    float* sensible_heat;
    float* latent_heat;
    float* emitted_longwave;
    uint8_t* converged;
    float air_temperature;
    float vapor_pressure;
    int32_t max_iterations;  // with solve 0 evaluates at the given temperature
    float tolerance;
    int32_t solve;
    int32_t padding;
};
static_assert(offsetof(FixedEnergyKernelArgs, air_temperature) == 120 &&
              offsetof(FixedEnergyKernelArgs, solve) == 136 && sizeof(FixedEnergyKernelArgs) == 144);

TARN_HOST_DEVICE inline void solve_physiology_item(uint32_t i, const PhysiologyKernelArgs& a) {
    backend::put_physiology_element(a.out, i, physiology::solve_physiology_element(a.request, i));
}

TARN_HOST_DEVICE inline void absorbed_par_item(uint32_t i, const AbsorbedParKernelArgs& a) {
    const int32_t m = physiology::active_material(a.request, i);
    physiology::AbsorbedPar par{};
    if (m >= 0) par = physiology::integrate_absorbed_par(a.request, i, m);
    backend::put_absorbed_par(a.out, i, par);
}

TARN_HOST_DEVICE inline void static_photosynthesis_item(uint32_t i, const PhotosynthesisKernelArgs& a) {
    backend::put_static_photosynthesis_element(a.out, a.request, i,
                                               physiology::solve_static_photosynthesis_element(a.request, i));
}

TARN_HOST_DEVICE inline void fixed_energy_item(uint32_t i, const FixedEnergyKernelArgs& a) {
    const physiology::SurfaceEnergyInputs inputs{a.absorbed_shortwave[i] + a.absorbed_longwave[i],
                                                 a.emissivity[i],
                                                 a.sidedness[i],
                                                 a.sensible_derivative[i],
                                                 a.latent_coefficient[i],
                                                 a.ground_heat[i],
                                                 a.air_temperature,
                                                 a.vapor_pressure};
    const physiology::SurfaceNewtonSettings newton{a.solve != 0, a.max_iterations, a.tolerance};
    const physiology::SurfaceEnergyElement e =
        physiology::surface_energy_element(a.active[i] != 0, a.temperature[i], inputs, newton);
    a.temperature_out[i] = e.temperature;
    a.net_radiation[i] = e.net_radiation;
    a.sensible_heat[i] = e.sensible_heat;
    a.latent_heat[i] = e.latent_heat;
    a.emitted_longwave[i] = e.emitted_longwave;
    a.converged[i] = e.converged;
}

TARN_KERNEL_1D(solve_physiology_kernel, PhysiologyKernelArgs, solve_physiology_item)
TARN_KERNEL_1D(extract_absorbed_par_kernel, AbsorbedParKernelArgs, absorbed_par_item)
TARN_KERNEL_1D(execute_photosynthesis_process_static_kernel, PhotosynthesisKernelArgs, static_photosynthesis_item)
TARN_KERNEL_1D(solve_fixed_energy_kernel, FixedEnergyKernelArgs, fixed_energy_item)

// Physiology workspace columns, in order.
enum PhysiologyColumn : std::size_t {
    kTemperature,
    kCo2,
    kRelativeHumidity,
    kVcmax25,
    kJmax25,
    kRd25,
    kSlope,
    kIntercept,
    kQuantumYield,
    kShortwave,
    kLongwave,
    kAirTemperature,
    kVaporPressure,
    kPressure,
    kWind,
    kEmissivity,
    kSidedness,
    kLeafWidth,
    kStomataSides,
    kAn,
    kGs,
    kCi,
    kPhiF,
    kTemperatureOut,
    kNetRadiation,
    kSensibleHeat,
    kLatentHeat,
    kPhysiologyColumns
};

void upload_or_zero(const RequestBuffer<float>& host, cuda::DeviceBuffer<float>& device, bool given) {
    if (given)
        ProcessDeviceArrays::check(cuda::copy_to_device(device.data(), host.data, device.bytes()), kSteps.upload);
    else
        ProcessDeviceArrays::check(cuda::fill_zero(device.data(), device.bytes()), kSteps.clear);
}

RequestBuffer<float> on_device(const cuda::DeviceBuffer<float>& device) { return {device.data(), device.size()}; }

template <class T>
void download(std::vector<T>& host, const T* device) {
    if (!host.empty())
        ProcessDeviceArrays::check(cuda::copy_to_host(host.data(), device, host.size() * sizeof(T)), kSteps.download);
}

}  // namespace

PhysiologyDeviceWorkspace::PhysiologyDeviceWorkspace(int32_t n_elements, uint64_t apar_count)
    : n_(n_elements), apar_count_(apar_count) {
    const auto n = static_cast<std::size_t>(n_elements);
    ProcessDeviceArrays::check(converged_.allocate(n), kSteps.allocate);
    ProcessDeviceArrays::check(apar_.allocate(apar_count), kSteps.allocate);
    columns_.resize(kPhysiologyColumns);
    for (cuda::DeviceBuffer<float>& column : columns_) ProcessDeviceArrays::check(column.allocate(n), kSteps.allocate);
}

void PhysiologyDeviceWorkspace::execute(const backend::PhysiologyRequestView& v, backend::PhysiologyResult& r) {
    v.validate();
    if (v.n_elements < 1) throw std::invalid_argument("n_elements must be positive");
    if (v.n_elements != n_) throw std::invalid_argument("physiology workspace shape does not match request");
    if (v.n_bands < 1) throw std::invalid_argument("n_bands must be positive");
    if (static_cast<uint64_t>(v.n_elements) * static_cast<uint64_t>(v.n_bands) != apar_count_)
        throw std::invalid_argument("physiology workspace shape does not match request");
    if (energy_balance_mode_ && *energy_balance_mode_ != v.dynamic_energy_balance)
        throw std::invalid_argument("physiology workspace cannot change energy-balance mode");
    const bool energy = v.dynamic_energy_balance;
    upload_or_zero(v.apar, apar_, true);
    upload_or_zero(v.temperature, columns_[kTemperature], true);
    if (!energy_balance_mode_) {
        const RequestBuffer<float> leaf[] = {v.co2,
                                             v.relative_humidity,
                                             v.vcmax25,
                                             v.jmax25,
                                             v.rd25,
                                             v.ball_berry_slope,
                                             v.ball_berry_intercept,
                                             v.quantum_yield};
        for (std::size_t k = 0; k < 8; ++k) upload_or_zero(leaf[k], columns_[kCo2 + k], true);
        const RequestBuffer<float> balance[] = {v.air_temperature, v.vapor_pressure, v.pressure,   v.wind,
                                                v.emissivity,      v.sidedness,      v.leaf_width, v.stomata_sides};
        for (std::size_t k = 0; k < 8; ++k) upload_or_zero(balance[k], columns_[kAirTemperature + k], energy);
        energy_balance_mode_ = energy;
    }
    upload_or_zero(v.absorbed_shortwave, columns_[kShortwave], energy);
    upload_or_zero(v.absorbed_longwave, columns_[kLongwave], energy);

    PhysiologyKernelArgs a{};
    a.request = v;
    backend::PhysiologyRequestView& d = a.request;
    d.apar = {apar_.data(), apar_.size()};
    d.vpd = {nullptr, 0};  // not read
    RequestBuffer<float>* fields[] = {&d.temperature,
                                      &d.co2,
                                      &d.relative_humidity,
                                      &d.vcmax25,
                                      &d.jmax25,
                                      &d.rd25,
                                      &d.ball_berry_slope,
                                      &d.ball_berry_intercept,
                                      &d.quantum_yield,
                                      &d.absorbed_shortwave,
                                      &d.absorbed_longwave,
                                      &d.air_temperature,
                                      &d.vapor_pressure,
                                      &d.pressure,
                                      &d.wind,
                                      &d.emissivity,
                                      &d.sidedness,
                                      &d.leaf_width,
                                      &d.stomata_sides};
    for (std::size_t k = 0; k < kAn; ++k) *fields[k] = on_device(columns_[k]);
    backend::PhysiologyColumns& o = a.out;
    o = {columns_[kAn].data(),           columns_[kGs].data(),           columns_[kCi].data(),
         columns_[kPhiF].data(),         converged_.data(),              columns_[kTemperatureOut].data(),
         columns_[kNetRadiation].data(), columns_[kSensibleHeat].data(), columns_[kLatentHeat].data()};
    launch_and_wait(solve_physiology_kernel, static_cast<uint64_t>(n_), a, "solve_physiology_kernel");

    download(r.converged, o.converged);
    download(r.an, o.an);
    download(r.gs, o.gs);
    download(r.ci, o.ci);
    download(r.phi_f, o.phi_f);
    download(r.temperature, o.temperature);
    download(r.net_radiation, o.net_radiation);
    download(r.sensible_heat, o.sensible_heat);
    download(r.latent_heat, o.latent_heat);
}

namespace {

// The six spectra, the per-band and per-material arrays of an absorbed-PAR
// request mirrored on the device; the selected spectra only with a partition.
template <class View>
void mirror_absorbed_spectra(ProcessDeviceArrays& arrays, View& d) {
    for (RequestBuffer<float>* b : {&d.absorbed_top, &d.absorbed_bottom, &d.absorbed_direct, &d.wavelengths,
                                    &d.sunlit_fraction, &d.absorption_driver_fraction, &d.selected_absorbed_top,
                                    &d.selected_absorbed_bottom, &d.selected_absorbed_direct})
        *b = arrays.mirror(*b);
    d.material_ids = arrays.mirror(d.material_ids);
    d.material_active = arrays.mirror(d.material_active);
    d.absorption_partition_valid = arrays.mirror(d.absorption_partition_valid);
}

}  // namespace

void absorbed_par_elements_optix(const backend::AbsorbedParRequestView& v, backend::AbsorbedParResult& r) {
    const auto n = static_cast<std::size_t>(v.n_elements);
    ProcessDeviceArrays arrays(kSteps);
    AbsorbedParKernelArgs a{};
    a.request = v;
    mirror_absorbed_spectra(arrays, a.request);
    float** columns[] = {&a.out.apar,        &a.out.apar_total,        &a.out.apar_sunlit,
                         &a.out.apar_shaded, &a.out.apar_total_sunlit, &a.out.apar_total_shaded};
    for (float** column : columns) *column = arrays.allocate<float>(n);
    launch_and_wait(extract_absorbed_par_kernel, n, a, "extract_absorbed_par kernel");
    std::vector<float>* results[] = {&r.apar,        &r.apar_total,        &r.apar_sunlit,
                                     &r.apar_shaded, &r.apar_total_sunlit, &r.apar_total_shaded};
    for (std::size_t k = 0; k < 6; ++k) arrays.download(*results[k], *columns[k]);
}

void static_photosynthesis_elements_optix(const backend::PhotosynthesisProcessRequestView& v,
                                          backend::PhotosynthesisProcessResult& r) {
    const auto n = static_cast<std::size_t>(v.n_elements);
    ProcessDeviceArrays arrays(kSteps);
    PhotosynthesisKernelArgs a{};
    a.request = v;
    backend::PhotosynthesisProcessRequestView& d = a.request;
    mirror_absorbed_spectra(arrays, d);
    d.material_fluorescent = arrays.mirror(d.material_fluorescent);
    d.formulation = arrays.mirror(d.formulation);
    for (RequestBuffer<float>* b : {&d.element_temperature, &d.element_temperature_shaded, &d.vcmax25, &d.jmax25,
                                    &d.rd25, &d.ball_berry_slope, &d.ball_berry_intercept, &d.quantum_yield})
        *b = arrays.mirror(*b);
    backend::PhotosynthesisColumns& o = a.out;
    float** floats[] = {&o.temperature,
                        &o.an,
                        &o.gs,
                        &o.phi_f,
                        &o.apar,
                        &o.apar_total,
                        &o.temperature_sunlit,
                        &o.temperature_shaded,
                        &o.sunlit_fraction,
                        &o.apar_sunlit,
                        &o.apar_shaded,
                        &o.apar_total_sunlit,
                        &o.apar_total_shaded,
                        &o.an_sunlit,
                        &o.an_shaded};
    for (float** column : floats) *column = arrays.allocate<float>(n);
    for (uint8_t** column : {&o.active, &o.converged, &o.formulation}) *column = arrays.allocate<uint8_t>(n);
    o.environment_fingerprint = arrays.allocate<uint64_t>(n);
    launch_and_wait(execute_photosynthesis_process_static_kernel, n, a, "execute_photosynthesis_process_static kernel");
    std::vector<float>* results[] = {&r.temperature,
                                     &r.an,
                                     &r.gs,
                                     &r.phi_f,
                                     &r.apar,
                                     &r.apar_total,
                                     &r.temperature_sunlit,
                                     &r.temperature_shaded,
                                     &r.sunlit_fraction,
                                     &r.apar_sunlit,
                                     &r.apar_shaded,
                                     &r.apar_total_sunlit,
                                     &r.apar_total_shaded,
                                     &r.an_sunlit,
                                     &r.an_shaded};
    for (std::size_t k = 0; k < 15; ++k) arrays.download(*results[k], *floats[k]);
    arrays.download(r.active_mask, o.active);
    arrays.download(r.converged, o.converged);
    arrays.download(r.formulation, o.formulation);
    arrays.download(r.environment_fingerprint, o.environment_fingerprint);
}

namespace {

// Fixed-energy workspace columns, in order.
enum FixedEnergyColumn : std::size_t {
    kEbTemperature,
    kEbShortwave,
    kEbLongwave,
    kEbEmissivity,
    kEbSidedness,
    kEbSensible,
    kEbLatent,
    kEbGroundHeat,
    kEbTemperatureOut,
    kEbNetRadiation,
    kEbSensibleOut,
    kEbLatentOut,
    kEbEmitted,
    kFixedEnergyColumns
};

void upload_vector(cuda::DeviceBuffer<float>& device, const std::vector<float>& host) {
    if (host.size() != device.size()) throw std::invalid_argument("energy balance element count must match the scene");
    ProcessDeviceArrays::check(cuda::copy_to_device(device.data(), host.data(), device.bytes()), kSteps.upload);
}

}  // namespace

FixedEnergyDeviceWorkspace::FixedEnergyDeviceWorkspace(const backend::EnergyBalanceProcessRequestView& v)
    : request_(v), n_(static_cast<std::size_t>(v.n_elements)) {
    if (v.n_elements < 1) throw std::invalid_argument("energy balance n_elements must be positive");
    ProcessDeviceArrays::check(active_.allocate(n_), kSteps.allocate);
    ProcessDeviceArrays::check(converged_.allocate(n_), kSteps.allocate);
    columns_.resize(kFixedEnergyColumns);
    for (cuda::DeviceBuffer<float>& column : columns_) ProcessDeviceArrays::check(column.allocate(n_), kSteps.allocate);
    ProcessDeviceArrays::check(cuda::copy_to_device(active_.data(), v.active.data, n_), kSteps.upload);
    const RequestBuffer<float> fixed[] = {v.emissivity, v.sidedness, v.sensible_derivative, v.latent_coefficient,
                                          v.ground_heat};
    for (std::size_t k = 0; k < 5; ++k) upload_or_zero(fixed[k], columns_[kEbEmissivity + k], true);
}

backend::EnergyBalanceElementResult FixedEnergyDeviceWorkspace::run(const std::vector<float>& temperature,
                                                                    const std::vector<float>& absorbed_shortwave,
                                                                    const std::vector<float>& absorbed_longwave,
                                                                    bool solve) {
    upload_vector(columns_[kEbTemperature], temperature);
    if (!shortwave_uploaded_) {
        upload_vector(columns_[kEbShortwave], absorbed_shortwave);
        shortwave_uploaded_ = true;
    }
    upload_vector(columns_[kEbLongwave], absorbed_longwave);
    const FixedEnergyKernelArgs a{active_.data(),
                                  columns_[kEbTemperature].data(),
                                  columns_[kEbShortwave].data(),
                                  columns_[kEbLongwave].data(),
                                  columns_[kEbEmissivity].data(),
                                  columns_[kEbSidedness].data(),
                                  columns_[kEbSensible].data(),
                                  columns_[kEbLatent].data(),
                                  columns_[kEbGroundHeat].data(),
                                  columns_[kEbTemperatureOut].data(),
                                  columns_[kEbNetRadiation].data(),
                                  columns_[kEbSensibleOut].data(),
                                  columns_[kEbLatentOut].data(),
                                  columns_[kEbEmitted].data(),
                                  converged_.data(),
                                  request_.air_temperature,
                                  request_.vapor_pressure,
                                  request_.newton_max_iterations,
                                  request_.newton_tolerance,
                                  solve ? 1 : 0,
                                  0};
    launch_and_wait(solve_fixed_energy_kernel, n_, a, "fixed energy kernel");
    backend::EnergyBalanceElementResult r;
    for (std::vector<float>* column :
         {&r.temperature, &r.net_radiation, &r.sensible_heat, &r.latent_heat, &r.emitted_longwave})
        column->resize(n_);
    r.converged.resize(n_);
    download(r.temperature, a.temperature_out);
    download(r.net_radiation, a.net_radiation);
    download(r.sensible_heat, a.sensible_heat);
    download(r.latent_heat, a.latent_heat);
    download(r.emitted_longwave, a.emitted_longwave);
    download(r.converged, a.converged);
    return r;
}

}  // namespace tarn::optix::kernels
