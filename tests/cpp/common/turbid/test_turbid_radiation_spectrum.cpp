/*
 * Checks the two validations of a radiation spectrum: one looks at the bands alone, the other also
 * at the six fluxes for a given number of samples. Each case starts from a complete spectrum and
 * applies one change, then compares the message of both. Where several rules are broken, the
 * message shows which is tested first. A spectrum with nothing in it is valid and stands for no
 * spectral data.
 */
#include "common/turbid/turbid_radiation_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;

// Two samples, two bands.
TurbidRadiationSpectrum two_by_two() {
    TurbidRadiationSpectrum s;
    s.wavelengths = {500, 600};
    s.band_widths = {10, 20};
    // Each flux needs samples x bands = 2 x 2 = 4 values.
    for (std::vector<float>* flux :
         {&s.sunlit, &s.shaded, &s.sunlit_top, &s.sunlit_bottom, &s.shaded_top, &s.shaded_bottom}) {
        *flux = {1, 2, 3, 4};
    }
    return s;
}

TEST(TurbidRadiationSpectrum, BandsAndFluxesFailWithTheFirstBrokenRule) {
    using Change = std::function<void(TurbidRadiationSpectrum&)>;
    struct Case {
        const char* what;
        Change change;
        // An empty message means that the check passes. The two differ where only a flux is wrong,
        // which the band check does not see.
        std::string bands_message;  // of validate_bands
        std::string message;        // of validate for two samples
    };
    const std::string bad_bands = "Turbid radiation bands must be finite, increasing, and positive";
    const std::string bad_flux = "Turbid radiation branch flux must be finite and non-negative";
    const std::string partial = "partial resident Turbid radiation spectrum";
    const std::string band_count = "Turbid radiation wavelength/band-width count mismatch";
    const std::vector<Case> cases = {
        {"complete", [](TurbidRadiationSpectrum&) {}, "", ""},
        {"empty", [](TurbidRadiationSpectrum& s) { s = TurbidRadiationSpectrum{}; }, "", ""},
        {"widths without wavelengths", [](TurbidRadiationSpectrum& s) { s.wavelengths.clear(); }, partial, partial},
        {"a flux without bands",
         [](TurbidRadiationSpectrum& s) {
             // Starts from an empty spectrum so that the flux is the only thing present: no bands
             // is fine by itself, but not together with a flux.
             TurbidRadiationSpectrum empty;
             empty.shaded_top = {1};
             s = empty;
         },
         "", partial},
        {"widths of another count", [](TurbidRadiationSpectrum& s) { s.band_widths.push_back(5); }, band_count,
         band_count},
        {"equal wavelengths", [](TurbidRadiationSpectrum& s) { s.wavelengths = {500, 500}; }, bad_bands, bad_bands},
        {"zero width", [](TurbidRadiationSpectrum& s) { s.band_widths[1] = 0; }, bad_bands, bad_bands},
        {"NaN wavelength", [](TurbidRadiationSpectrum& s) { s.wavelengths[0] = std::nanf(""); }, bad_bands, bad_bands},
        {"infinite width", [](TurbidRadiationSpectrum& s) { s.band_widths[0] = INFINITY; }, bad_bands, bad_bands},
        {"short flux, sizes before values",
         [](TurbidRadiationSpectrum& s) {
             // Breaks two rules at once. The count mismatch has to win over the negative value, so
             // all sizes are compared before values are read.
             s.sunlit[0] = -1;
             s.shaded_bottom.pop_back();
         },
         "", "Turbid radiation spectral sample count mismatch"},
        {"-0.0 flux", [](TurbidRadiationSpectrum& s) { s.shaded[3] = -0.0f; }, "", ""},
        {"-1e-30 flux", [](TurbidRadiationSpectrum& s) { s.shaded_top[3] = -1e-30f; }, "", bad_flux},
        {"NaN flux", [](TurbidRadiationSpectrum& s) { s.sunlit_bottom[0] = std::nanf(""); }, "", bad_flux},
    };
    for (const Case& c : cases) {
        TurbidRadiationSpectrum s = two_by_two();
        c.change(s);
        EXPECT_EQ(failure([&] { s.validate_bands(); }), c.bands_message) << c.what;
        EXPECT_EQ(failure([&] { s.validate(2); }), c.message) << c.what;
    }
}

// No flux is filled in, so these messages also show that the total size is checked before the flux
// sizes, without having to allocate anything large.
TEST(TurbidRadiationSpectrum, SpectralSizeMustFitNativeIndexing) {
    TurbidRadiationSpectrum s;
    s.wavelengths = {500, 600};
    s.band_widths = {10, 20};
    EXPECT_EQ(failure([&] { s.validate(~0ull); }), "Turbid radiation spectrum size overflows size_t");
    // 2^30 samples x 2 bands = 2^31 values, one more than a signed 32-bit index can count.
    EXPECT_EQ(failure([&] { s.validate(1ull << 30); }), "Turbid radiation spectrum exceeds native device indexing");
    // Without bands there is nothing to multiply, so even the largest sample count passes.
    EXPECT_EQ(failure([&] { TurbidRadiationSpectrum{}.validate(~0ull); }), "");
}

}  // namespace
