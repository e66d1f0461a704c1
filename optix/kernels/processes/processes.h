#pragma once
// The plant and energy-balance process kernels on the device, each over the
// element function the processor runs (common/physiology/), so that an
// element gets the same bits on either. Every call runs to completion on the
// legacy default stream; CUDA failures are std::runtime_error "<step>: <text>"
// with the steps "cudaMalloc", "cudaMemcpy H2D", "cudaMemcpy D2H",
// "cudaMemset" and "<kernel> launch" / "<kernel> execution", and every device
// array allocated so far is freed.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/energy_balance_process_request_view.h"
#include "common/process/energy_balance_process_result.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"
#include "optix/device/device_buffer.h"

namespace tarn::optix::kernels {

// The physiology solver's device arrays for one shape, made once and reused
// by every solve of a coupled process. The first execution fixes the
// per-element parameters and the energy-balance mode; later ones upload only
// APAR, temperatures and the absorbed shortwave and longwave.
class PhysiologyDeviceWorkspace {
public:
    // Allocates everything ("cudaMalloc").
    PhysiologyDeviceWorkspace(int32_t n_elements, uint64_t apar_count);

    // Fills the columns the caller sized. std::invalid_argument "physiology
    // workspace shape does not match request" for another element or APAR
    // count, "physiology workspace cannot change energy-balance mode" for
    // another mode.
    void execute(const backend::PhysiologyRequestView& request, backend::PhysiologyResult& result);

private:
    int32_t n_;
    uint64_t apar_count_;
    cuda::DeviceBuffer<float> apar_;
    // temperature, co2, relative_humidity, vcmax25, jmax25, rd25, slope,
    // intercept, quantum_yield, absorbed shortwave and longwave, air
    // temperature, vapour pressure, pressure, wind, emissivity, sidedness,
    // leaf width, stomata sides, then the outputs an, gs, ci, phi_f,
    // temperature, net radiation, sensible and latent heat.
    std::vector<cuda::DeviceBuffer<float>> columns_;
    cuda::DeviceBuffer<uint8_t> converged_;
    std::optional<bool> energy_balance_mode_;  // set by the first execution
};

// Every element into the columns the caller sized (inactive ones keep zeros).
void absorbed_par_elements_optix(const backend::AbsorbedParRequestView& request, backend::AbsorbedParResult& result);
void static_photosynthesis_elements_optix(const backend::PhotosynthesisProcessRequestView& request,
                                          backend::PhotosynthesisProcessResult& result);

// The surface energy balance of the energy-balance process: the per-element
// parameters uploaded once, the temperatures and the absorbed longwave on
// every run, the absorbed shortwave on the first.
class FixedEnergyDeviceWorkspace {
public:
    explicit FixedEnergyDeviceWorkspace(const backend::EnergyBalanceProcessRequestView& request);

    backend::EnergyBalanceElementResult run(const std::vector<float>& temperature,
                                            const std::vector<float>& absorbed_shortwave,
                                            const std::vector<float>& absorbed_longwave, bool solve);

private:
    const backend::EnergyBalanceProcessRequestView& request_;
    std::size_t n_;
    // active bytes; then temperature, shortwave, longwave, emissivity,
    // sidedness, sensible, latent, ground heat, and the five float outputs.
    cuda::DeviceBuffer<uint8_t> active_;
    cuda::DeviceBuffer<uint8_t> converged_;
    std::vector<cuda::DeviceBuffer<float>> columns_;
    bool shortwave_uploaded_ = false;
};

}  // namespace tarn::optix::kernels
