#pragma once
// The sample loops of the turbid processes on the CPU: one OpenMP region
// each, the calling thread watching for Ctrl-C.

#include <cstddef>
#include <cstdint>

#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_process_backend.h"
#include "common/turbid/processes/turbid_static_physiology_state.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

// The static physiology's sample work over every sample of `a`.
inline void run_turbid_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& a) {
    for_each_element(static_cast<int64_t>(a.n), [&](int64_t k) {
        backend::assemble_turbid_static_physiology_sample(a, static_cast<std::size_t>(k));
    });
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
