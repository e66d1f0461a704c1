/*
 * Checks how the transport's per-band leaf fluxes become a radiation state candidate, and how a
 * stored state is averaged per owner. No scene is traced: SyntheticRRT plays the transport's
 * result, a test sets its values sample by sample, and assemble() hands its view to the code under
 * test together with a filled request. Expected values are worked by hand from sunlit probability,
 * face totals and direct parts. Two tests go on to publish the candidate into a
 * TurbidStateStorage, because the range check on p_sun happens there and the aggregation needs a
 * token that only publication gives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_radiation_state.h"
#include "common/turbid/turbid_state_storage.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidRadiationRequest;
using backend::TurbidStateCandidate;
using F = backend::TurbidStateField;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// What the transport returns for n samples and B bands, band-major; band b
// of every array holds the sample's values times b + 1, so a layout mistake
// shows.
struct SyntheticRRT {
    std::size_t n, bands;
    // The four flux arrays hold n * bands values, while p_sun has one value per sample and no band
    // axis.
    std::vector<float> top, bottom, direct_top, direct_bottom, p_sun;

    // The vectors are sized from the member n, which works because n is declared, and so
    // initialised, before them. Every value starts at zero, and a sample that set() never touches
    // stays dark.
    SyntheticRRT(std::size_t samples, std::size_t b)
        : n(samples), bands(b), top(n * b), bottom(n * b), direct_top(n * b), direct_bottom(n * b), p_sun(n) {}

    // Takes the values of band 0 and scales them for the other bands. With n = 3, sample 1 in band
    // 2 lands in element 2 * 3 + 1 = 7 with three times the given flux. The probability is not
    // scaled.
    void set(std::size_t k, float p, float t_up, float d_up, float t_down, float d_down) {
        p_sun[k] = p;
        for (std::size_t b = 0; b < bands; ++b) {
            const float scale = static_cast<float>(b + 1);
            top[b * n + k] = t_up * scale;
            direct_top[b * n + k] = d_up * scale;
            bottom[b * n + k] = t_down * scale;
            direct_bottom[b * n + k] = d_down * scale;
        }
    }

    // The view comes back by value, so a test can falsify a count in its own copy while the arrays
    // here keep their true size.
    backend::TurbidLeafRRTNativeResultView view() const {
        return {turbid::span_of(top),
                turbid::span_of(bottom),
                turbid::span_of(direct_top),
                turbid::span_of(direct_bottom),
                turbid::span_of(p_sun),
                n,
                bands};
    }
};

// The wavelengths need one entry per band of rrt, and rrt one sample per sample of the resident,
// since a result of another shape is refused. The rest of the request keeps the filler's defaults.
TurbidStateCandidate assemble(const backend::TurbidDomainStorage::Resident& resident, const SyntheticRRT& rrt,
                              const std::vector<float>& wavelengths) {
    OwnedTurbidRadiationRequest r;
    test::fill_radiation_request(r, resident, wavelengths);
    return backend::assemble_turbid_radiation_state(resident, r, rrt.view());
}

// Per sample: the transport's sunlit probability, face totals and direct
// parts, and by hand the stored probability and the four face values.
struct FaceCase {
    float p, t_up, d_up, t_down, d_down;
    // The expected values follow shaded = max(0, total - p * direct) and sunlit = shaded + direct,
    // with p first clamped to [0, 1]. For the upper face of the first case that is 10 - 0.5 * 4 =
    // 8 shaded and 8 + 4 = 12 sunlit. The direct part is thus what a sunlit leaf receives, not yet
    // weighted by p.
    float stored_p, sunlit_top, sunlit_bottom, shaded_top, shaded_bottom;
};

TEST(TurbidRadiationState, SunlitLeavesTakeTheDirectPartsAndBothTakeTheDiffuseRemainders) {
    const FaceCase cases[] = {
        // Nothing clamps: p sunlit + (1 - p) shaded = 0.5 * 16 + 0.5 * 10 = 13 = T_up + T_down.
        {0.5f, 10.0f, 4.0f, 3.0f, 2.0f, 0.5f, 12.0f, 4.0f, 8.0f, 2.0f},
        // 1.2 stored as 1; the upper remainder 1 - 5 clamps to 0.
        {1.2f, 1.0f, 5.0f, 2.0f, 1.0f, 1.0f, 5.0f, 2.0f, 0.0f, 1.0f},
        // -0.1 stored as 0: the whole face totals are diffuse.
        {-0.1f, 6.0f, 3.0f, 2.0f, 0.5f, 0.0f, 9.0f, 2.5f, 6.0f, 2.0f},
    };
    // One sample per case, all in a single state, so values that slip to a neighbouring sample
    // also fail.
    const auto resident = test::make_resident(1, 10, 1, 3);
    SyntheticRRT rrt(3, 4);
    for (std::size_t k = 0; k < 3; ++k) {
        const FaceCase& c = cases[k];
        rrt.set(k, c.p, c.t_up, c.d_up, c.t_down, c.d_down);
    }
    const TurbidStateCandidate s = assemble(resident, rrt, {450.0f, 500.0f, 550.0f, 600.0f});

    EXPECT_EQ(s.stage, turbid::TurbidWorkflowStage::kRadiation);
    EXPECT_EQ(s.workflow_revision, 3u);
    EXPECT_EQ(s.spectrum.wavelengths, (std::vector<float>{450.0f, 500.0f, 550.0f, 600.0f}));
    // The widths are 10 although the wavelengths lie 50 apart, so they are not derived from the
    // spacing.
    EXPECT_EQ(s.spectrum.band_widths, std::vector<float>(4, 10.0f));
    for (std::size_t k = 0; k < 3; ++k) {
        const FaceCase& c = cases[k];
        EXPECT_EQ(s.p_sun[k], c.stored_p) << k;
        for (std::size_t b = 0; b < 4; ++b) {
            const float scale = static_cast<float>(b + 1);
            // The state is sample-major while the transport is band-major, so assembly has to
            // transpose. Sample 1 in band 2 moves from element 2 * 3 + 1 = 7 to element 1 * 4 + 2
            // = 6.
            const std::size_t e = k * 4 + b;
            EXPECT_FLOAT_EQ(s.spectrum.sunlit_top[e], c.sunlit_top * scale);
            EXPECT_FLOAT_EQ(s.spectrum.sunlit_bottom[e], c.sunlit_bottom * scale);
            EXPECT_FLOAT_EQ(s.spectrum.shaded_top[e], c.shaded_top * scale);
            EXPECT_FLOAT_EQ(s.spectrum.shaded_bottom[e], c.shaded_bottom * scale);
            EXPECT_FLOAT_EQ(s.spectrum.sunlit[e], (c.sunlit_top + c.sunlit_bottom) * scale);
            EXPECT_FLOAT_EQ(s.spectrum.shaded[e], (c.shaded_top + c.shaded_bottom) * scale);
        }
        // Sums over the bands: scales 1 + 2 + 3 + 4 = 10.
        EXPECT_FLOAT_EQ(s.sunlit[F::kAbsorbedSwTop][k], 10.0f * c.sunlit_top);
        EXPECT_FLOAT_EQ(s.sunlit[F::kAbsorbedSwBottom][k], 10.0f * c.sunlit_bottom);
        // Despite its name this field holds all absorbed shortwave of both faces, diffuse light
        // included: sample 0 gives 10 * (12 + 4) = 160.
        EXPECT_FLOAT_EQ(s.sunlit[F::kAbsorbedSwDirect][k], 10.0f * (c.sunlit_top + c.sunlit_bottom));
        EXPECT_FLOAT_EQ(s.shaded[F::kAbsorbedSwTop][k], 10.0f * c.shaded_top);
        EXPECT_FLOAT_EQ(s.shaded[F::kAbsorbedSwBottom][k], 10.0f * c.shaded_bottom);
        EXPECT_FLOAT_EQ(s.shaded[F::kAbsorbedSwDirect][k], 10.0f * (c.shaded_top + c.shaded_bottom));
        EXPECT_EQ(s.sunlit.converged[k], 1);
        EXPECT_EQ(s.shaded.converged[k], 1);
        // All four bands lie in the PAR range.
        EXPECT_GT(s.sunlit[F::kAparTotal][k], 0.0f);
        // What the radiation stage leaves to later stages.
        for (F f : {F::kAbsorbedLwTop, F::kTemperature, F::kAn, F::kPhiF, F::kEmittedLongwave})
            EXPECT_EQ(s.sunlit[f][k] + s.shaded[f][k], 0.0f);
    }
}

TEST(TurbidRadiationState, ParCountsTheBandsFrom400To700NanometresAsPhotons) {
    // Photons per joule grow in proportion to wavelength, in micromoles: 3.3437 * 550 / 400 =
    // 4.5976.
    EXPECT_NEAR(backend::turbid_par_photons_per_joule(400.0), 3.3437, 1e-4);
    EXPECT_NEAR(backend::turbid_par_photons_per_joule(550.0), 4.5976, 1e-4);
    EXPECT_NEAR(backend::turbid_par_photons_per_joule(700.0), 5.8515, 1e-4);

    const auto resident = test::make_resident(1, 10, 1, 3);
    SyntheticRRT rrt(3, 4);
    for (std::size_t k = 0; k < 3; ++k) rrt.set(k, 0.5f, 10.0f, 4.0f, 3.0f, 2.0f);  // sunlit 16, shaded 10 per scale
    // The outer bands miss the range by 0.1 nm and the inner two lie exactly on its ends, so this
    // pins both limits as inclusive.
    const TurbidStateCandidate s = assemble(resident, rrt, {399.9f, 400.0f, 700.0f, 700.1f});
    // Only the bands at 400 nm (scale 2) and 700 nm (scale 3) count; the driver fraction is 0.8.
    const double q400 = backend::turbid_par_photons_per_joule(400.0),
                 q700 = backend::turbid_par_photons_per_joule(700.0);
    for (std::size_t k = 0; k < 3; ++k) {
        // Both faces together absorb 16 per scale on the sunlit side, hence 16 * 2 = 32 at 400 nm
        // and 16 * 3 = 48 at 700 nm. The shaded side has 10 per scale, hence 20 and 30.
        EXPECT_FLOAT_EQ(s.sunlit[F::kAparTotal][k], static_cast<float>(32 * q400 + 48 * q700));
        EXPECT_FLOAT_EQ(s.shaded[F::kAparTotal][k], static_cast<float>(20 * q400 + 30 * q700));
        // kApar is the total reduced by the driver fraction, and it is the field that static
        // physiology takes its light from.
        EXPECT_FLOAT_EQ(s.sunlit[F::kApar][k], static_cast<float>(0.8 * (32 * q400 + 48 * q700)));
        EXPECT_FLOAT_EQ(s.shaded[F::kApar][k], static_cast<float>(0.8 * (20 * q400 + 30 * q700)));
        // All four bands enter the shortwave sums.
        EXPECT_FLOAT_EQ(s.sunlit[F::kAbsorbedSwDirect][k], 160.0f);
    }
}

TEST(TurbidRadiationState, ANaNSunlitProbabilityStaysAndPublicationRefusesIt) {
    const auto resident = test::make_resident(1, 10, 1, 3);
    SyntheticRRT rrt(3, 1);
    // Only the middle sample is broken; its neighbours are valid.
    for (std::size_t k = 0; k < 3; ++k) rrt.set(k, k == 1 ? kNaN : 0.5f, 1.0f, 0.5f, 1.0f, 0.5f);
    TurbidStateCandidate s = assemble(resident, rrt, {550.0f});
    // The clamp to [0, 1] has to let NaN through. Turning it into 0 or 1 would store a plausible
    // probability and hide the fault from publication.
    EXPECT_TRUE(std::isnan(s.p_sun[1]));
    backend::TurbidStateStorage store;
    EXPECT_EQ(test::failure([&] { store.publish(resident, std::move(s)); }), "p_sun must be within [0, 1]");
    // The refusal comes before anything is stored.
    EXPECT_TRUE(store.states.empty());
}

// A leaf without valid optics gives NaN face totals: refused, not read as a
// leaf in the dark (with or without a direct part).
TEST(TurbidRadiationState, ANaNFaceTotalIsRefusedNotReadAsNoLight) {
    const auto resident = test::make_resident(1, 10, 1, 2);
    // Clamping a remainder at zero can turn NaN into 0. The leaf would then look dark without a
    // direct part, or lit by 0.5 alone with one, so both variants are tried.
    for (const float direct : {0.0f, 0.5f}) {
        SyntheticRRT rrt(2, 1);
        // Sample 0 is valid: one bad leaf is enough to refuse the whole state.
        rrt.set(0, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f);
        rrt.set(1, 0.5f, kNaN, direct, 1.0f, 0.0f);
        EXPECT_EQ(test::failure([&] { assemble(resident, rrt, {550.0f}); }),
                  "Turbid radiation branch flux must be finite and non-negative")
            << direct;
    }
}

TEST(TurbidRadiationState, ATransportResultOfAnotherShapeIsRefused) {
    const auto resident = test::make_resident(1, 10, 1, 3);
    const SyntheticRRT rrt(3, 2), short_rrt(2, 2);
    OwnedTurbidRadiationRequest r;
    test::fill_radiation_request(r, resident);
    const std::string mismatch = "native Turbid leaf-RRT result shape mismatch";
    auto view = rrt.view();
    // The arrays still hold 3 * 2 values, but the view now claims one band where the request has
    // two.
    view.band_count = 1;
    EXPECT_EQ(test::failure([&] { backend::assemble_turbid_radiation_state(resident, r, view); }), mismatch);
    view = rrt.view();
    // One short of the 3 * 2 = 6 values the other flux arrays have, so each array's own length
    // matters.
    view.direct_bottom.count = 5;
    EXPECT_EQ(test::failure([&] { backend::assemble_turbid_radiation_state(resident, r, view); }), mismatch);
    // This result is consistent in itself, with two samples in every array. Only comparing it with
    // the resident's three samples reveals the mismatch.
    EXPECT_EQ(test::failure([&] { backend::assemble_turbid_radiation_state(resident, r, short_rrt.view()); }),
              mismatch);
}

// Four samples of weights 1..4 and band totals k + 1 on both branches.
TEST(TurbidRadiationState, GroupsAreLeafAreaWeightedMeansPerOwner) {
    const auto resident = test::make_resident(1, 10, 1, 4);
    SyntheticRRT rrt(4, 1);
    const float p[] = {0.0f, 1.0f, 0.5f, 0.25f};
    // Without a direct part the sunlit and shaded branches are equal, so p has no influence on the
    // absorbed means below.
    for (std::size_t k = 0; k < 4; ++k) rrt.set(k, p[k], static_cast<float>(k + 1), 0.0f, 0.0f, 0.0f);
    backend::TurbidStateStorage store;
    const turbid::TurbidStateToken token = store.publish(resident, assemble(resident, rrt, {550.0f}));
    // Resolving a token also takes the resident domains, so the resident has to be registered
    // first.
    backend::TurbidDomainStorage domains;
    test::add_resident(domains, resident);

    const auto groups = backend::aggregate_turbid_radiation_groups(store.resolve(token, domains), resident);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ((std::vector<uint64_t>{groups[0].instance_id, groups[0].model_id, groups[0].support}),
              (std::vector<uint64_t>{1, 10, 4}));
    EXPECT_DOUBLE_EQ(groups[0].leaf_area, 10.0);
    EXPECT_DOUBLE_EQ(groups[0].p_sun, 0.45);                 // (2 * 1 + 3 * 0.5 + 4 * 0.25) / 10
    EXPECT_DOUBLE_EQ(groups[0].absorbed_sw_direct[0], 3.0);  // (1 + 4 + 9 + 16) / 10
    EXPECT_DOUBLE_EQ(groups[0].absorbed_sw_diffuse[0], 3.0);
    EXPECT_DOUBLE_EQ(groups[0].absorbed_sw_expected[0], 3.0);

    // A copy is altered, so the stored state keeps its stage. Nothing but the stage differs from
    // the state accepted above.
    backend::OwnedTurbidState generic = store.resolve(token, domains);
    generic.token.stage = turbid::TurbidWorkflowStage::kGeneric;
    EXPECT_EQ(test::failure([&] { backend::aggregate_turbid_radiation_groups(generic, resident); }),
              "Turbid radiation aggregation requires a radiation-stage token");
}

}  // namespace
