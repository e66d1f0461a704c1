#include "common/illumination/scene_settings.h"

#include <gtest/gtest.h>

namespace {

using tarn::EmissionMode;
using tarn::EmissionModes;

TEST(EmissionModes, SifOnlyOverridesThermalUntilCleared) {
    EmissionModes m;
    m.set_thermal(true);
    EXPECT_EQ(m.mode(), EmissionMode::Thermal);
    m.set_sif_only(true);
    m.set_thermal(true);
    EXPECT_EQ(m.mode(), EmissionMode::SifOnly);
    m.set_thermal(false);
    EXPECT_EQ(m.mode(), EmissionMode::SifOnly);
    EXPECT_FALSE(m.thermal());
    m.set_thermal(true);
    m.set_sif_only(false);
    EXPECT_EQ(m.mode(), EmissionMode::Thermal);
    m.set_thermal(false);
    EXPECT_EQ(m.mode(), EmissionMode::Optical);
}

}  // namespace
