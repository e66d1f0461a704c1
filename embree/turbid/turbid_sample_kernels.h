#pragma once
// The sample loops of the turbid processes on the CPU: one OpenMP region
// each, the calling thread watching for Ctrl-C.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_process_backend.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

// body(k) for every k in [0, count); body never throws.
inline void run_turbid_samples_in_parallel(uint64_t count, const std::function<void(uint64_t)>& body) {
    for_each_element(static_cast<int64_t>(count), [&](int64_t k) { body(static_cast<uint64_t>(k)); });
}

// `kernel` over every sample of `c`.
inline void run_turbid_coupling_kernel(backend::TurbidEnergyBalanceCoupling& c, backend::TurbidCouplingKernel kernel) {
    const auto n = static_cast<int64_t>(c.n);
    if (kernel == backend::TurbidCouplingKernel::kSolve)
        for_each_element(n, [&](int64_t k) { backend::solve_turbid_coupling_sample(c, static_cast<std::size_t>(k)); });
    else
        for_each_element(n, [&](int64_t k) { backend::close_turbid_coupling_sample(c, static_cast<std::size_t>(k)); });
}

}  // namespace tarn::embree
