/*
 * Checks the thermal and SIF sources that are computed from a published sample state and stored
 * per field cell, orientation bin and band. A test publishes a state into a FieldScene, stages a
 * source from the returned token and commits the staged fields before reading them; staging alone
 * leaves the scene's fields as they were. Expected values are worked out by hand for a single
 * sample and by a full scan for a large random scene. Other tests cover refused inputs, field
 * revisions, and states that live on a device, whose spectra the host leaves empty.
 */
#include "common/turbid/turbid_spectral_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/illumination/planck_radiance.h"
#include "turbid_field_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;
using tarn::test::FieldScene;
using tarn::test::kFieldDomainKey;
using tarn::test::make_candidate;
using tarn::turbid::TurbidStateToken;
using tarn::turbid::TurbidWorkflowStage;

// An array of the host with its shape; owns its values.
struct HostArray {
    std::vector<float> values;
    std::vector<uint64_t> shape;

    // The shape is read from the member and not from v, which has been moved from by then; this
    // works because values is declared before shape. An empty list gives the shape {0}.
    HostArray(std::vector<float> v) : values(std::move(v)), shape{values.size()} {}
    HostArray(std::vector<float> v, std::vector<uint64_t> s) : values(std::move(v)), shape(std::move(s)) {}
    // The view points into values, so the array must outlive it and must not be resized while it
    // is in use.
    TurbidFloatArrayView view() const { return {values.data(), shape}; }
};

// A state of `stage` for every sample: p_sun, sunlit and shaded temperatures
// and fluorescence yields, and absorbed spectra on the bands {500, 600}
// (sunlit top/bottom, shaded top/bottom), the same for every sample.
struct SourceState {
    TurbidWorkflowStage stage = TurbidWorkflowStage::kStaticPhysiology;
    float p_sun = 1.0f;
    float sunlit_temperature = 300.0f, shaded_temperature = 290.0f;
    float sunlit_yield = 0.02f, shaded_yield = 0.01f;
    std::vector<float> bands = {500, 600};
    std::vector<float> sunlit_top = {1, 2}, sunlit_bottom = {3, 4}, shaded_top = {5, 6}, shaded_bottom = {7, 8};

    // Fills every sample of the scene alike and publishes the result. The token it returns is what
    // the stage functions take to find the state.
    TurbidStateToken publish(FieldScene& s) const {
        const std::size_t n = s.sample_count();
        TurbidStateCandidate c = make_candidate(n, stage, s.scene.domains.resident(tarn::test::kFieldDomain).accepted.owners.size());
        c.p_sun.assign(n, p_sun);
        c.sunlit[TurbidStateField::kTemperature].assign(n, sunlit_temperature);
        c.shaded[TurbidStateField::kTemperature].assign(n, shaded_temperature);
        c.sunlit[TurbidStateField::kPhiF].assign(n, sunlit_yield);
        c.shaded[TurbidStateField::kPhiF].assign(n, shaded_yield);
        TurbidRadiationSpectrum& r = c.spectrum;
        r.wavelengths = bands;
        r.band_widths.assign(bands.size(), 10.0f);
        // Spectra are stored sample by sample, with all bands of one sample next to each other, so
        // each array ends up with n times the band count. The plain sunlit and shaded spectra
        // repeat the top faces.
        for (std::size_t i = 0; i < n; ++i) {
            r.sunlit.insert(r.sunlit.end(), sunlit_top.begin(), sunlit_top.end());
            r.shaded.insert(r.shaded.end(), shaded_top.begin(), shaded_top.end());
            r.sunlit_top.insert(r.sunlit_top.end(), sunlit_top.begin(), sunlit_top.end());
            r.sunlit_bottom.insert(r.sunlit_bottom.end(), sunlit_bottom.begin(), sunlit_bottom.end());
            r.shaded_top.insert(r.shaded_top.end(), shaded_top.begin(), shaded_top.end());
            r.shaded_bottom.insert(r.shaded_bottom.end(), shaded_bottom.begin(), shaded_bottom.end());
        }
        return s.publish(std::move(c));
    }
};

struct Thermal {
    // Two bands and a single emissivity, which then applies to both of them.
    HostArray wavelengths{{8000, 10000}};
    HostArray emissivity{{1}};
    uint64_t budget = 1u << 20;

    TurbidFieldStage stage(const FieldScene& s, const TurbidStateToken& state) const {
        return stage_turbid_thermal_source(s.scene, {state, wavelengths.view(), emissivity.view(), budget});
    }
};

struct Sif {
    // Rows of the matrices are emission bands and columns are excitation bands. The two matrices
    // differ, so a mix-up between them or between leaf sides changes the result.
    HostArray emission{{700, 750}};
    HostArray excitation{{500, 600}};
    HostArray first{{1, 0, 0.5f, 0}, {2, 2}};
    HostArray second{{0, 2, 0, 1}, {2, 2}};
    // -1 keeps the yields of the state; a value in [0, 1] replaces them.
    double yield = -1.0;
    uint64_t budget = 1u << 20;

    TurbidFieldStage stage(const FieldScene& s, const TurbidStateToken& state) const {
        return stage_turbid_sif_source(
            s.scene, {state, emission.view(), excitation.view(), first.view(), second.view(), yield, budget});
    }
};

// Commits a staged source and returns the field as the scene now holds it. The reference points
// into the scene, so copy what is needed before committing again.
const OwnedTurbidField& committed(FieldScene& s, TurbidFieldStage&& stage) {
    // Copied first, because the stage is partly moved from on the next line and the token is still
    // needed for the lookup.
    const TurbidFieldToken token = stage.token;
    commit_turbid_fields(s.scene, std::move(stage.fields));
    return s.field(token);
}

// Entry (cell, bin, band) of both spectra.
std::pair<float, float> entry(const OwnedTurbidField& f, std::size_t cell, std::size_t bin, std::size_t band) {
    // The band varies fastest, then the bin, then the cell. With two bands, cell 1, bin 2, band 1
    // is (1 * 32 + 2) * 2 + 1 = 69.
    const std::size_t k = (cell * kTurbidFieldBins + bin) * f.spectral_band_count() + band;
    return {f.spectral_source_front.at(k), f.spectral_source_back.at(k)};
}

TEST(TurbidThermalSource, EmitsPlanckRadianceInTheSamplesCellAndBin) {
    struct Case {
        float p_sun, sunlit, shaded, emissivity;
        std::size_t band;
        double expected;
    };
    // Radiances of a black body at 10000 nm and 300 K, and at 8000 nm and 290 K.
    const double b10_300 = 9.92403e-3, b8_290 = 7.37950e-3;  // W m-2 sr-1 nm-1
    // Sunlit and shaded parts are weighted by p_sun and 1 - p_sun, then scaled by emissivity. The
    // third case gives 0.5 * 0.5 = 0.25 of the 300 K radiance, as a temperature of 0 emits
    // nothing; the fourth shows that a negative temperature adds nothing either.
    for (const Case c : {Case{1, 300, 290, 1, 1, b10_300}, Case{0, 300, 290, 1, 0, b8_290},
                         Case{0.5f, 300, 0, 0.5f, 1, 0.25 * b10_300}, Case{0.5f, 0, -5, 1, 1, 0.0}}) {
        // A new scene per case, so the revision below is 2 each time.
        FieldScene s(1, 1);
        SourceState state;
        state.stage = TurbidWorkflowStage::kEnergyBalance;
        state.p_sun = c.p_sun;
        state.sunlit_temperature = c.sunlit;
        state.shaded_temperature = c.shaded;
        Thermal thermal;
        thermal.emissivity = HostArray({c.emissivity});
        const OwnedTurbidField& f = committed(s, thermal.stage(s, state.publish(s)));
        ASSERT_EQ(f.cells.size(), 1u);
        ASSERT_EQ(f.spectral_source_front.size(), 32u * 2);
        EXPECT_NEAR(entry(f, 0, 0, c.band).first, c.expected, 1e-5 * c.expected + 1e-12) << c.p_sun << " " << c.band;
        EXPECT_EQ(f.spectral_source_front, f.spectral_source_back);
        // Entries 0 and 1 are the two bands of bin 0, where the only sample falls; the other 31
        // bins must stay zero.
        for (std::size_t k = 2; k < f.spectral_source_front.size(); ++k) EXPECT_EQ(f.spectral_source_front[k], 0.0f);
        EXPECT_EQ(f.field_revision, 2u);  // the build's, then the source's
        EXPECT_EQ(f.spectral_source_kind, kTurbidThermalSource);
        EXPECT_EQ(f.channels, (TurbidFieldChannels{TurbidStateField::kTemperature, TurbidStateField::kTemperature,
                                                   TurbidStateField::kTemperature}));
    }
}

// The repeated wavelength case also has an emissivity of 0, which is invalid too; the wavelength
// message shows which of the two is checked first.
TEST(TurbidThermalSource, RefusesInputsInTheOrderTheyAreChecked) {
    struct Case {
        const char* name;
        bool radiation_token;
        HostArray wavelengths, emissivity;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"radiation state", true, {{500, 600}}, {{1}},
         "Turbid thermal source requires a temperature-bearing static physiology or energy_balance state token"},
        {"no wavelength", false, {{}}, {{1}}, "thermal wavelengths must be a non-empty one-dimensional array"},
        {"wavelengths of two dimensions", false, {{500, 600}, {1, 2}}, {{1}},
         "thermal wavelengths must be a non-empty one-dimensional array"},
        {"repeated wavelength", false, {{500, 500}}, {{0}}, "thermal wavelengths must be strictly increasing"},
        {"negative wavelength", false, {{-500, 500}}, {{1}}, "thermal wavelengths contains a value outside its domain"},
        {"emissivity 0", false, {{500, 600}}, {{0}}, "thermal emissivity contains a value outside its domain"},
        {"emissivity above 1", false, {{500, 600}}, {{1.5f}}, "thermal emissivity contains a value outside its domain"},
        {"two emissivities for three bands", false, {{500, 600, 700}}, {{1, 0.5f}},
         "thermal emissivity must be scalar or match wavelength count"},
        {"one emissivity per band", false, {{500, 600}}, {{1, 0.5f}}, ""},
    };
    for (const Case& c : cases) {
        FieldScene s;
        SourceState state;
        state.stage = TurbidWorkflowStage::kEnergyBalance;
        TurbidStateToken token = state.publish(s);
        // Only the token is changed, after publishing, so the refusal comes from the stage it
        // names while the stored state is still an energy balance one.
        if (c.radiation_token) token.stage = TurbidWorkflowStage::kRadiation;
        Thermal thermal;
        thermal.wavelengths = c.wavelengths;
        thermal.emissivity = c.emissivity;
        EXPECT_EQ(failure([&] { thermal.stage(s, token); }), c.message) << c.name;
    }
}

TEST(TurbidSifSource, ReemitsTheAbsorbedSpectraThroughBothMatrices) {
    FieldScene s(1, 1);
    SourceState state;
    state.p_sun = 0.25f;
    const OwnedTurbidField& f = committed(s, Sif{}.stage(s, state.publish(s)));
    // E1 = Ys p top_sunlit + Yh (1 - p) top_shaded = (0.0425, 0.055),
    // E2 likewise from the bottom faces = (0.0675, 0.08); the sample's leaf
    // area is 1. front = E1 M2 + E2 M1, back = E1 M1 + E2 M2, row by row.
    EXPECT_NEAR(entry(f, 0, 0, 0).first, 0.1775, 1e-7);
    EXPECT_NEAR(entry(f, 0, 0, 1).first, 0.08875, 1e-7);
    EXPECT_NEAR(entry(f, 0, 0, 0).second, 0.2025, 1e-7);
    EXPECT_NEAR(entry(f, 0, 0, 1).second, 0.10125, 1e-7);
    EXPECT_EQ(f.spectral_source_kind, kTurbidSifSource);
    EXPECT_EQ(f.field_revision, 2u);
    EXPECT_EQ(f.sif_excitation_wavelengths, (std::vector<float>{500, 600}));
    EXPECT_EQ(f.channels, (TurbidFieldChannels{TurbidStateField::kPhiF, TurbidStateField::kApar, TurbidStateField::kApar}));

    Sif override_zero;
    // An override of 0 is a real yield and not a request for the state's own, so the spectrum must
    // vanish.
    override_zero.yield = 0.0;
    for (const float v : committed(s, override_zero.stage(s, f.state)).spectral_source_front) EXPECT_EQ(v, 0.0f);
}

TEST(TurbidSifSource, EqualMatricesGiveEqualSidesAndRebuildsEqualSpectra) {
    FieldScene s(2, 16, 2);
    // A fixed seed keeps the sample positions the same from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto& sample : s.samples()) sample.position[1] = u(rng);
    SourceState state;
    state.p_sun = 0.4f;
    const TurbidStateToken token = state.publish(s);
    Sif sif;
    // With M1 = M2 = M, both sides become E1 M + E2 M.
    sif.second = sif.first;
    const OwnedTurbidField& first = committed(s, sif.stage(s, token));
    EXPECT_EQ(first.spectral_source_front, first.spectral_source_back);

    // Copied together with the revision, because the next commit may replace the field that first
    // refers to.
    const std::vector<float> spectra = first.spectral_source_front;
    const uint64_t revision = first.field_revision;
    const OwnedTurbidField& again = committed(s, sif.stage(s, token));
    // Committing an identical source still takes a new revision, although the values do not
    // change.
    EXPECT_EQ(again.field_revision, revision + 1);
    EXPECT_EQ(again.spectral_source_front, spectra);
}

TEST(TurbidSifSource, RefusesInputsAndForeignBands) {
    struct Case {
        const char* name;
        void (*edit)(Sif&, TurbidStateToken&);
        std::string message;
    };
    // Bands are matched with a relative tolerance: 500.0003 against 500 is off by 6e-7 and passes,
    // although the absolute difference is 3e-4.
    const std::vector<Case> cases = {
        {"radiation state", [](Sif&, TurbidStateToken& t) { t.stage = TurbidWorkflowStage::kRadiation; },
         "Turbid SIF source requires a static physiology state token"},
        {"falling emission", [](Sif& s, TurbidStateToken&) { s.emission = HostArray({750, 700}); },
         "SIF emission wavelengths must be strictly increasing"},
        {"empty excitation", [](Sif& s, TurbidStateToken&) { s.excitation = HostArray({}); },
         "SIF excitation wavelengths must be a non-empty one-dimensional array"},
        {"matrix of three dimensions", [](Sif& s, TurbidStateToken&) { s.first.shape = {2, 2, 1}; },
         "SIF matrices must have shape [emission, excitation]"},
        {"matrix of another width", [](Sif& s, TurbidStateToken&) { s.second = HostArray({1, 2, 3, 4, 5, 6}, {2, 3}); },
         "SIF matrices must have shape [emission, excitation]"},
        {"negative coefficient", [](Sif& s, TurbidStateToken&) { s.second.values[3] = -1; },
         "SIF matrices must be finite and non-negative"},
        {"NaN coefficient", [](Sif& s, TurbidStateToken&) { s.first.values[0] = std::nanf(""); },
         "SIF matrices must be finite and non-negative"},
        {"override -0.5", [](Sif& s, TurbidStateToken&) { s.yield = -0.5; },
         "static SIF yield override must be -1 or in [0, 1]"},
        {"override 1.5", [](Sif& s, TurbidStateToken&) { s.yield = 1.5; },
         "static SIF yield override must be -1 or in [0, 1]"},
        {"override NaN", [](Sif& s, TurbidStateToken&) { s.yield = std::nan(""); },
         "static SIF yield override must be -1 or in [0, 1]"},
        {"three excitation bands on two", [](Sif& s, TurbidStateToken&) {
             // The matrices grow to 2 x 3 along with the excitation bands; otherwise the shape
             // check would answer before the bands are compared.
             s.excitation = HostArray({500, 600, 700});
             s.first = HostArray(std::vector<float>(6, 1.0f), {2, 3});
             s.second = s.first;
         },
         "Turbid SIF source requires matching resident radiation bands"},
        {"two other bands", [](Sif& s, TurbidStateToken&) { s.excitation = HostArray({500, 650}); },
         "Turbid SIF source requires matching resident radiation bands"},
        {"bands within 1e-6", [](Sif& s, TurbidStateToken&) { s.excitation = HostArray({500.0003f, 600}); }, ""},
        // The bands are compared after the field build, whose own checks come first.
        {"foreign bands and no budget", [](Sif& s, TurbidStateToken&) {
             s.excitation = HostArray({500, 650});
             s.budget = 0;
         },
         "Turbid field memory budget must be positive"},
    };
    for (const Case& c : cases) {
        FieldScene s;
        TurbidStateToken token = SourceState{}.publish(s);
        Sif sif;
        c.edit(sif, token);
        EXPECT_EQ(failure([&] { sif.stage(s, token); }), c.message) << c.name;
        // Holds for the accepted case as well, because staging returns the fields without
        // committing them.
        EXPECT_TRUE(s.scene.fields.fields.empty()) << c.name;
    }
}

TEST(TurbidSpectralSource, DeviceStatesLeaveTheSpectraToTheirDevice) {
    FieldScene s;
    // The default static physiology stage suits both sources, so one token serves both rounds of
    // the loop.
    const TurbidStateToken token = SourceState{}.publish(s);
    s.make_state_device_resident(token);
    for (const bool sif : {false, true}) {
        // The device computes the spectra, on bands the host cannot see.
        Sif foreign;
        // On a host state these bands would be refused, since the state holds 500 and 600; here
        // staging must succeed.
        foreign.excitation = HostArray({510, 610});
        const OwnedTurbidField& f = committed(s, sif ? foreign.stage(s, token) : Thermal{}.stage(s, token));
        EXPECT_TRUE(f.device_spectral_source_required) << sif;
        EXPECT_TRUE(f.spectral_source_front.empty() && f.spectral_source_back.empty()) << sif;
        EXPECT_EQ(f.topology_source, "native.host-topology.device-values") << sif;
    }
}

TEST(TurbidSpectralSource, APlainBuildNeverAnswersWithASource) {
    FieldScene s;
    SourceState state;
    state.stage = TurbidWorkflowStage::kEnergyBalance;
    const TurbidStateToken token = state.publish(s);
    const OwnedTurbidField& source = committed(s, Thermal{}.stage(s, token));
    // Kept as a number, because the builds below may replace the field that source refers to.
    const uint64_t source_revision = source.field_revision;
    const TurbidFieldChannels temperature{TurbidStateField::kTemperature, TurbidStateField::kTemperature,
                                          TurbidStateField::kTemperature};

    // Asks for the same state and channels as the thermal source, the request most easily confused
    // with it. The answer must be a new field without spectra.
    const TurbidFieldToken plain = s.build(token, Thermal{}.budget, temperature);
    EXPECT_EQ(plain.field_revision, source_revision + 1);
    EXPECT_EQ(s.field(plain).spectral_source_kind, kTurbidPlainField);
    EXPECT_TRUE(s.field(plain).spectral_source_front.empty());
    // A source over the plain field of its channels reuses that field's tree.
    EXPECT_EQ(committed(s, Thermal{}.stage(s, token)).field_revision, source_revision + 2);
}

// The pass walks each sample's path; every cell whose code prefixes the
// sample's own must receive it, as a scan over all cells finds them.
TEST(TurbidSpectralSource, EveryCellAveragesTheSamplesItHolds) {
    // Large enough for a tree of many cells; the smaller scenes above would hardly test the path
    // from cell to cell.
    FieldScene s(2, 300, 3);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> temperatures;
    for (std::size_t i = 0; i < s.sample_count(); ++i) {
        auto& sample = s.samples()[i];
        const float owner = sample.position[0] < 1.0f ? 0.0f : 1.0f;
        // The products crowd samples towards the low corner of their owner's unit box, so the tree
        // becomes deeper there than elsewhere. The owner offset keeps each sample inside its own
        // box.
        sample.position = {owner + u(rng) * u(rng), u(rng), u(rng) * u(rng) * u(rng)};
        float n[3] = {u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f};
        const float r = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        sample.normal = {n[0] / r, n[1] / r, n[2] / r};
        // Stored in sample order; the scan below relies on index i meaning the same sample in both
        // arrays.
        temperatures.push_back(250.0f + 100.0f * u(rng));
    }
    // With a sunlit fraction of 1, the shaded 280 must not show up in any result, and the expected
    // value needs only the sunlit temperatures.
    const TurbidStateToken token = s.publish_values(
        TurbidWorkflowStage::kEnergyBalance, [](std::size_t) { return 1.0f; },
        [&](std::size_t f, std::size_t i) { return f == 6 ? temperatures[i] : 0.0f; },
        [](std::size_t f, std::size_t) { return f == 6 ? 280.0f : 0.0f; });
    const OwnedTurbidField& f = committed(s, Thermal{}.stage(s, token));
    // Guards against a scene that hardly subdivides, for which the comparison would prove little.
    ASSERT_GT(f.cells.size(), 40u);

    const auto& accepted = s.scene.domains.resident(tarn::test::kFieldDomain).accepted;
    // One row per cell and bin, at cell * 32 + bin, starting from zero.
    std::vector<double> weight(f.cells.size() * 32), sum(f.cells.size() * 32);
    for (std::size_t c = 0; c < f.cells.size(); ++c) {
        const TurbidFieldCell& cell = f.cells[c];
        // A cell holds samples of its own owner only, so the scan is limited to that owner's
        // range.
        for (uint64_t i = accepted.owner_offsets[cell.owner_index]; i < accepted.owner_offsets[cell.owner_index + 1]; ++i) {
            const auto& sample = accepted.samples[i];
            const TurbidFieldCoordinates q =
                quantise_turbid_field_position(sample.position.data(), f.owner_bounds[cell.owner_index]);
            // The code is cut to the cell's depth before comparing, so a sample counts in each
            // cell along its path and not just in the deepest one.
            if (turbid_field_morton_prefix(q, cell.depth) != cell.morton_code) continue;
            const int b = turbid_field_orientation_bin(sample.normal[0], sample.normal[1], sample.normal[2]);
            weight[c * 32 + b] += sample.weight;
            // 10000 nm is band 1 of the default thermal wavelengths, the band read back below; the
            // emissivity is 1 and leaves the radiance unscaled.
            sum[c * 32 + b] += sample.weight * tarn::planck_spectral_radiance(10000, temperatures[i]);
        }
    }
    for (std::size_t row = 0; row < weight.size(); ++row) {
        EXPECT_EQ(weight[row], f.cells[row / 32].bins[row % 32].weight) << row;
        // A bin without samples must be 0 and not the result of 0 / 0. The tolerance is then 0
        // too, so the stored value has to be exactly zero.
        const double expected = weight[row] > 0 ? sum[row] / weight[row] : 0.0;
        EXPECT_NEAR(entry(f, row / 32, row % 32, 1).first, expected, 1e-6 * expected) << row;
    }
}

}  // namespace
