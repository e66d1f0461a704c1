#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "embree/embree_scene_manager.h"

namespace {

using namespace tarn;

// A material a placed mesh names (material 1, added after the first build)
// must fit the table; material 0, which nothing reads, may reach past it.
TEST(MaterialCompilation, BuildRefusesMaterialBlocksPastTheTableAndKeepsPreviousTables) {
    tarn::embree::EmbreeSceneManager s;
    s.set_num_bands(2);
    s.upload_spectral_params({0.1f, 0.2f, 0.3f, 0.4f});
    s.add_instance(s.add_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 1, 2}}, 1, {}), 0.0f, 0.0f, 0.0f, 1.0f);
    s.add_material(MaterialType::Lambertian, 2, EnergyPolicy::Reject, kNoSurfaceModelId);
    s.build();
    EXPECT_EQ(s.field_descriptors().size(), 3u);
    EXPECT_EQ(s.materials()[0].property_index, 0);
    s.add_material(MaterialType::DiffuseTransmitter, 0, EnergyPolicy::Reject, kNoSurfaceModelId);  // needs 6 values
    EXPECT_THROW(s.build(), std::invalid_argument);  // a ValueError, as build() promises
    EXPECT_EQ(s.field_descriptors().size(), 3u);
    EXPECT_EQ(s.compiled_optical().size(), 1u);
    EXPECT_EQ(s.materials()[1].property_index, -1);
    EXPECT_EQ(s.geometry_build_revision(), 1u);
    s.upload_spectral_params(std::vector<float>(6, 0.5f));
    s.build_reuse_gas();
    EXPECT_EQ(s.compiled_optical().size(), 2u);
    EXPECT_EQ(s.materials()[1].property_index, 1);
    EXPECT_EQ(s.geometry_build_revision(), 1u);
}

}  // namespace
