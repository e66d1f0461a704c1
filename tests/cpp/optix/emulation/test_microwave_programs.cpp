// The microwave programs in the twin, through the drivers: a bare soil seen
// at nadir gives the microwave surface unit's rows, with the cosmic
// background of the miss record and the closed form of the atmosphere.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/microwave/soil_response.h"
#include "optix/simulator/microwave_params.h"
#include "tests/cpp/optix/emulation/twin_program_fixture.h"

namespace {

using namespace tarn;

constexpr float kFrequency = 1.4e9f;
constexpr float kAir = 293.0f;
// Sand, clay, moisture, roughness h, exponents V and H, Q, surface and deep
// temperatures, model code, rms height, correlation length.
const float kSoil[12] = {0.4f, 0.3f, 0.25f, 0.3f, 1.0f, 2.0f, 0.1f, 295.0f, 290.0f, 1.0f, 0.01f, 0.05f};

class MicrowavePrograms : public test::TwinProgramTest {
protected:
    void SetUp() override { start({"__raygen__passive_mw", "__raygen__active_mw"}); }
    void TearDown() override { stop(); }

    std::vector<float> run(bool active, float atm_tau, int32_t channels) {
        optix::MicrowaveParams p;
        p.frequency = kFrequency;
        p.n_channels = channels;
        p.spp = 3;
        p.max_depth = 2;
        p.air_temperature = kAir;
        p.atm_tau = atm_tau;
        optix::MwMaterialInput soil;
        soil.type = 1;
        std::copy(kSoil, kSoil + 12, soil.values);
        p.materials = {soil};
        p.material_map = {0};
        return active ? simulator().simulate_active_microwave(*scene_, p) : simulator().simulate_microwave(*scene_, p);
    }

    // The unit's row at nadir.
    static std::vector<float> soil_row(bool active) {
        const microwave::SoilParameters s = microwave::load_soil_parameters(microwave::vector_view(kSoil, 12));
        std::vector<float> row(4);
        const float nadir = 1.0f;
        microwave::evaluate_microwave_soil(kFrequency, s, &nadir, 1, active, row.data());
        return row;
    }
};

TEST_F(MicrowavePrograms, BareSoilAtNadirIsTheUnitsRowUnderTheAtmosphere) {
    build_scene(2, 2, 1);
    const std::vector<float> passive = soil_row(false), active = soil_row(true);
    for (const float tau : {0.0f, 0.1f}) {
        // One way through the atmosphere at nadir; the sky the soil mirrors
        // is the background through it plus the air's own emission.
        const double t = std::exp(-double{tau});
        const double sky = 2.725 * t + kAir * (1.0 - t);
        const std::vector<float> h_v = run(false, tau, 2);
        const std::vector<float> sigma = run(true, tau, 4);
        ASSERT_EQ(h_v.size(), 8u);
        ASSERT_EQ(sigma.size(), 16u);
        for (int pixel = 0; pixel < 4; ++pixel) {
            for (int c = 0; c < 2; ++c) {
                const double expected = (passive[c] + passive[2 + c] * sky) * t + kAir * (1.0 - t);
                EXPECT_NEAR(h_v[2 * pixel + c], expected, 1e-4 * expected) << tau << " " << pixel << " " << c;
            }
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(sigma[4 * pixel + c], active[c] * t * t, 1e-4 * active[c]) << tau << " " << c;
        }
    }
}

}  // namespace
