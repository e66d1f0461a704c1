/*
 * Checks the two steps that turn simulated spectra into band values: compile_srf_weights builds a
 * weight table from the simulation wavelengths and the response curves, and apply_srf_weights
 * applies that table to rows of spectra. The integrate helper chains both steps for the numeric
 * tests, while refusal runs only the first and hands back its error text. The remaining tests pin
 * the coverage tolerance, the order in which bad input is reported, and results that do not depend
 * on the number of OpenMP threads.
 */
#include "common/sensors/spectral_response_integration.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tarn::sensor;
using V = std::vector<float>;

// Inclusive of last: the half-step margin keeps accumulated rounding from dropping the end point.
// grid(400, 700, 1) has 301 values.
V grid(float first, float last, float step) {
    V g;
    for (float w = first; w <= last + 0.5f * step; w += step) g.push_back(w);
    return g;
}

// One row per spectrum.
V integrate(const V& sim, const std::vector<V>& wl, const std::vector<V>& resp, const V& values) {
    // The table is compiled once and serves all rows. The row count follows from values holding
    // one entry per simulation wavelength, and out holds the bands of a row next to each other.
    const auto table = compile_srf_weights(sim, wl, resp);
    const std::size_t rows = values.size() / sim.size();
    V out(rows * table.bands);
    apply_srf_weights(values.data(), rows, table, out.data());
    return out;
}

// Returns the message of the refusal, or an empty string when the input is accepted. Other
// exception types pass through and fail the test.
std::string refusal(const V& sim, const std::vector<V>& wl, const std::vector<V>& resp) {
    try {
        compile_srf_weights(sim, wl, resp);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(SpectralResponseIntegration, BandMeansOfKnownSpectra) {
    const V sim = grid(400.0f, 700.0f, 1.0f);
    // A constant response over 400-700 nm of a spectrum equal to the wavelength:
    // the trapezoid rule is exact for a linear integrand.
    EXPECT_NEAR(integrate(sim, {{400, 700}}, {{1, 1}}, sim)[0], 550.0, 550.0 * 1e-6);

    // A skewed triangle response resampled on the 1 nm grid: the mean of a
    // triangular distribution, (450 + 530 + 550) / 3. The trapezoid errors of
    // the two pieces, h^2/12 (f'(end) - f'(start)) = +1/6 and -1/6, cancel.
    EXPECT_NEAR(integrate(sim, {{450, 530, 550}}, {{0, 1, 0}}, sim)[0], 510.0, 0.01);

    // A simulation grid equal to the band's grid with a constant response: the
    // plain trapezoid mean; two bands at once.
    const V coarse = {400, 410, 430, 460};
    // The second band gives only its end points, so its response at 410 and 430 has to be
    // interpolated. Its level is 1 instead of 2, yet the result must match, because the response's
    // scale cancels out. Both bands give (15 + 50 + 105) / 60 = 2.833.
    const V out = integrate(coarse, {coarse, {400, 460}}, {{2, 2, 2, 2}, {1, 1}}, {1, 2, 3, 4});
    EXPECT_NEAR(out[0], (1.5 * 10 + 2.5 * 20 + 3.5 * 30) / 60.0, 1e-6);
    EXPECT_NEAR(out[1], out[0], 1e-6);

    // One simulation wavelength within a band narrower than the coverage tolerance.
    EXPECT_NEAR(integrate({550.0f}, {{550.0f, 550.0001f}}, {{0.3f, 0.3f}}, {7.0f})[0], 7.0, 7.0 * 2e-7);
}

TEST(SpectralResponseIntegration, CoverageToleranceScalesWithTheBand) {
    // 700 * 2^-20 = 6.7e-4 nm.
    EXPECT_EQ(refusal({400.0005f, 700.0f}, {{400, 700}}, {{1, 1}}), "");
    // A gap of 0.001 nm is over the tolerance at either end, while the 0.0005 nm above is under
    // it. Scaling by the lower wavelength would give 400 * 2^-20 = 3.8e-4 nm and refuse that one
    // too, so the upper end of the band sets the scale.
    EXPECT_EQ(refusal({400.001f, 700.0f}, {{400, 700}}, {{1, 1}}), "simulation wavelengths must cover every SRF domain");
    EXPECT_EQ(refusal({400.0f, 699.999f}, {{400, 700}}, {{1, 1}}), "simulation wavelengths must cover every SRF domain");
}

TEST(SpectralResponseIntegration, RefusalsInCheckOrder) {
    struct Case {
        V sim;
        std::vector<V> wl, resp;
        std::string message;
    };
    const V sim = {400, 500, 600};
    // Several inputs break more than one rule, and the message shows which check comes first.
    // {500, 400, -1} is reported as not increasing because the drop at 400 is met before the -1.
    // The band 610-620 has neither coverage nor overlap, and coverage is reported. The band
    // 420-480 is covered by 400-600 but holds no simulation wavelength, hence the zero overlap.
    // The last case is accepted: a response may be zero at some samples.
    const std::vector<Case> cases = {
        {{}, {}, {}, "simulation wavelengths cannot be empty"},
        {{400, NAN}, {}, {}, "simulation wavelengths must be finite and positive"},
        {{500, 400, -1}, {}, {}, "simulation wavelengths must be strictly increasing"},
        {sim, {}, {}, "SRF wavelength and response band lists must be non-empty and have equal lengths"},
        {sim, {{400, 500}}, {{1, 1}, {1, 1}}, "SRF wavelength and response band lists must be non-empty and have equal lengths"},
        {sim, {{}}, {{}}, "SRF wavelengths cannot be empty"},
        {sim, {{0, 500}}, {{1, 1}}, "SRF wavelengths must be finite and positive"},
        {sim, {{500, 500}}, {{1, 1}}, "SRF wavelengths must be strictly increasing"},
        {sim, {{400, 500}}, {{1}}, "each SRF response must match its wavelength count"},
        {sim, {{450}}, {{1}}, "each SRF requires at least two wavelength samples"},
        {sim, {{400, 500}}, {{1, -1}}, "SRF responses must be finite and non-negative"},
        {sim, {{400, 500}}, {{0, 0}}, "each SRF response must contain a positive value"},
        {sim, {{610, 620}}, {{1, 1}}, "simulation wavelengths must cover every SRF domain"},
        {sim, {{420, 480}}, {{1, 1}}, "SRF has zero overlap with simulation wavelengths"},
        {sim, {{400, 600}, {400, 500}}, {{1, 1}, {0, 1}}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.sim, c.wl, c.resp), c.message) << c.message;
}

TEST(SpectralResponseIntegration, EveryRowIsIntegratedOnceWhateverTheTeam) {
    const V sim = {400, 500, 600};
    // The bands cover all three wavelengths and just the first two. A constant spectrum must come
    // back as the same constant from both, since a band value is a weighted mean.
    const auto table = compile_srf_weights(sim, {{400, 600}, {400, 500}}, {{1, 1}, {1, 1}});
    // More rows than threads and not a multiple of them; each row a constant.
    const std::size_t rows = 1003;
    // No expected value is negative, so the -1 exposes a row that the first pass leaves unwritten.
    V values(rows * 3), out(rows * 2, -1.0f);
    for (std::size_t i = 0; i < rows; ++i) values[3 * i] = values[3 * i + 1] = values[3 * i + 2] = float(i);
    const int default_threads = omp_get_max_threads();
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        // The output is not reset between team sizes, so adding to old contents instead of
        // overwriting them would double the rows above 0.
        apply_srf_weights(values.data(), rows, table, out.data());
        for (std::size_t i = 0; i < rows; ++i) {
            // The allowance grows with the row's value, from 1e-4 at row 0 to about 0.1 at row
            // 1002, in step with float rounding.
            ASSERT_NEAR(out[2 * i], float(i), 1e-4f * (i + 1)) << threads;
            ASSERT_NEAR(out[2 * i + 1], float(i), 1e-4f * (i + 1)) << threads;
        }
    }
    // The thread setting outlasts this test, so the earlier value is put back for whatever runs
    // next.
    omp_set_num_threads(default_threads);

    // Applies a table to a single row and returns the refusal text, or an empty string if the call
    // goes through.
    auto error = [&](const float* in, float* o, const SrfWeightTable& t) {
        try {
            apply_srf_weights(in, 1, t, o);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error(nullptr, out.data(), table), "SRF integration buffers cannot be null");
    EXPECT_EQ(error(values.data(), nullptr, table), "SRF integration buffers cannot be null");
    // A copy of the valid table with one weight missing, so its sizes no longer agree. A
    // default-constructed table is refused with the same message.
    SrfWeightTable broken = table;
    broken.weights.pop_back();
    EXPECT_EQ(error(values.data(), out.data(), broken), "compiled SRF table is invalid");
    EXPECT_EQ(error(values.data(), out.data(), SrfWeightTable{}), "compiled SRF table is invalid");
}

}  // namespace
