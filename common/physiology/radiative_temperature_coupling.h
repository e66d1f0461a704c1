#pragma once
// The radiative-temperature coupling loop of the scene processes: the absorbed
// longwave of every element depends on the temperatures of all the others, so
// the loop alternates a longwave pass over the whole scene with a per-element
// solve for the temperatures, relaxes the field with a damping weight, and
// stops once a closure solve at the relaxed field confirms it. The element
// solve is the caller's (a surface energy budget, or leaf physiology with its
// energy budget); its result type needs `temperature` and `converged` columns.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/process/pass_maximum.h"

namespace tarn::physiology {

template <class ElementResult>
struct RadiativeTemperatureCouplingResult {
    std::vector<float> temperature;  // the coupled field, one value per element
    std::vector<float> absorbed_longwave_top;
    std::vector<float> absorbed_longwave_bottom;
    std::vector<float> absorbed_longwave;
    std::vector<float> history;  // per iteration: the largest change, or the closure residual
    std::vector<uint8_t> element_converged;
    ElementResult element_result{};
    int32_t iterations = 0;
    bool converged = false;
    float final_max_temperature_change = 0.0f;  // residual of the final closure, K
};

struct CouplingSettings {
    const uint8_t* active = nullptr;  // n flags; inactive elements keep their temperature
    int32_t max_iterations = 0;
    float convergence_tolerance = 0.0f;  // K
    float damping = 1.0f;                // weight of a new temperature, in (0, 1]
};

namespace coupling_detail {

template <class ElementResult>
void require_closure_length(const ElementResult& r, std::size_t n) {
    if (r.temperature.size() != n || r.converged.size() != n)
        throw std::runtime_error("native closure result length does not match elements");
}

struct Closure {
    float residual;  // largest damped change a further relaxation would make
    bool converged;  // every active element's own solve converged
};

template <class ElementResult>
Closure closure_of(const CouplingSettings& s, const ElementResult& r, const std::vector<float>& t) {
    Closure c{0.0f, true};
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (s.active[i] == 0) continue;
        backend::raise_pass_maximum(c.residual, s.damping * std::fabs(r.temperature[i] - t[i]));
        if (r.converged[i] == 0) c.converged = false;
    }
    return c;
}

}  // namespace coupling_detail

// Runs the loop from state.temperature (already published by the caller).
//   longwave(T): publishes T and fills the three absorbed-longwave vectors of `state`;
//   solve(T) -> ElementResult: every element solved for its temperature, starting from T;
//   evaluate(T) -> ElementResult: every element evaluated at T, for the diagnostics;
//   publish(T): publishes the relaxed field.
// On return `element_result` is the evaluation at the final field and the
// absorbed longwave that of the final closure's pass. The result is converged
// only when every active element converged and the final residual is below
// the tolerance (the loop itself stops on a residual at the tolerance).
template <class ElementResult, class Longwave, class Solve, class Evaluate, class Publish>
void couple_radiative_temperatures(const CouplingSettings& s, RadiativeTemperatureCouplingResult<ElementResult>& state,
                                   Longwave&& longwave, Solve&& solve, Evaluate&& evaluate, Publish&& publish) {
    using coupling_detail::closure_of;
    using coupling_detail::require_closure_length;
    std::vector<float>& t = state.temperature;
    const std::size_t n = t.size();
    state.history.clear();
    state.history.reserve(static_cast<std::size_t>(std::max(s.max_iterations, 0)));
    for (int32_t k = 1;; ++k) {
        longwave(t);
        ElementResult solved = solve(t);
        require_closure_length(solved, n);
        float change = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            if (s.active[i] == 0) continue;
            const float relaxed = s.damping * solved.temperature[i] + (1.0f - s.damping) * t[i];
            backend::raise_pass_maximum(change, std::fabs(relaxed - t[i]));
            t[i] = relaxed;
        }
        publish(t);
        float value = change;
        bool closed = false;
        if (!(change >= s.convergence_tolerance)) {
            longwave(t);
            ElementResult check = solve(t);
            require_closure_length(check, n);
            const coupling_detail::Closure c = closure_of(s, check, t);
            value = c.residual;
            closed = c.converged;
            state.element_converged = check.converged;
            state.element_result = std::move(check);
        }
        state.history.push_back(value);
        state.iterations = k;
        if ((closed && s.convergence_tolerance >= value) || k >= s.max_iterations) break;
    }

    longwave(t);
    ElementResult final_solve = solve(t);
    require_closure_length(final_solve, n);
    const coupling_detail::Closure final_closure = closure_of(s, final_solve, t);
    state.element_converged = std::move(final_solve.converged);

    ElementResult diagnostic = evaluate(t);
    if (diagnostic.temperature.size() != n)
        throw std::runtime_error("native closure diagnostic length does not match elements");
    state.element_result = std::move(diagnostic);

    state.history.back() = final_closure.residual;
    state.final_max_temperature_change = final_closure.residual;
    state.converged = final_closure.converged && final_closure.residual < s.convergence_tolerance;
}

}  // namespace tarn::physiology
