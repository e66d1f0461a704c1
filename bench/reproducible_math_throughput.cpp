// Single-thread cost of the reproducible float functions against the C
// library's in the same process: nanoseconds per call over a million
// arguments in the ranges the leaf models and the SIF binning use, best of
// five, and the ratio (reproducible / library).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/device/reproducible_math.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times pairs of float functions over the same arguments and prints one row per pair. main fills
// the argument vectors from fixed seeds, report hands both callables of a pair to
// nanoseconds_per_call, and a printed ratio above 1 means the reproducible function took longer.
// The timing loop reads both of its inputs up to kArguments without checking their sizes, so every
// vector passed in must hold that many values.
constexpr int kArguments = 1 << 20;

template <class F>
double nanoseconds_per_call(const std::vector<float>& x, const std::vector<float>& y, F f) {
    double best = 1e30;
    for (int pass = 0; pass < 5; ++pass) {
        const Clock::time_point t0 = Clock::now();
        float sum = 0.0f;
        // The loads and the addition are timed along with the call, which pulls the ratio towards
        // 1: with 1 ns of such overhead, calls of 2 and 4 ns give 5 / 3 = 1.67 instead of 2.
        for (int i = 0; i < kArguments; ++i) sum += f(x[i], y[i]);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kArguments;
        // The volatile store gives the sum a visible use; without it the compiler could drop the
        // calls being timed.
        volatile float keep = sum;
        (void)keep;
        if (ns < best) best = ns;
    }
    return best;
}

std::vector<float> uniform(float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(kArguments);
    for (float& x : v) x = u(rng);
    return v;
}

template <class Library, class Reproducible>
void report(const char* name, const std::vector<float>& x, const std::vector<float>& y, Library library,
            Reproducible reproducible) {
    const double a = nanoseconds_per_call(x, y, library);
    const double b = nanoseconds_per_call(x, y, reproducible);
    std::printf("%-34s %8.2f %8.2f %7.2f\n", name, a, b, b / a);
}

}  // namespace

int main() {
    std::printf("%-34s %8s %8s %7s\n", "function (arguments)", "libm ns", "own ns", "ratio");
    const std::vector<float> exponent = uniform(-20.0f, 20.0f, 1), fraction = uniform(0.0f, 1.0f, 2),
                             tetens = uniform(-2.0f, 2.0f, 3), base = uniform(1e-3f, 50.0f, 4),
                             cosine = uniform(-1.0f, 1.0f, 5), none(kArguments, 0.0f);
    report(
        "exp (-20 .. 20)", exponent, none, [](float x, float) { return std::exp(x); },
        [](float x, float) { return tarn::reproducible_expf(x); });
    report(
        "log (0.001 .. 50)", base, none, [](float x, float) { return std::log(x); },
        [](float x, float) { return tarn::reproducible_logf(x); });
    report(
        "pow (10, -2 .. 2)", tetens, none, [](float y, float) { return std::pow(10.0f, y); },
        [](float y, float) { return tarn::reproducible_powf(10.0f, y); });
    report(
        "pow (0 .. 1, 2.83)", fraction, none, [](float x, float) { return std::pow(x, 2.83f); },
        [](float x, float) { return tarn::reproducible_powf(x, 2.83f); });
    report(
        "acos (-1 .. 1)", cosine, none, [](float x, float) { return std::acos(x); },
        [](float x, float) { return tarn::reproducible_acosf(x); });
    // Both lambdas shift the second argument by 0.5 so that it takes either sign and the points
    // fall in all four quadrants.
    report(
        "atan2 (-1 .. 1, -1 .. 1)", cosine, fraction, [](float y, float x) { return std::atan2(y, x - 0.5f); },
        [](float y, float x) { return tarn::reproducible_atan2f(y, x - 0.5f); });
    return 0;
}
