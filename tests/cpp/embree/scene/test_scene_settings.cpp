#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "embree/embree_scene_manager.h"

namespace {

TEST(SceneSettings, SkySelectionPrecedenceOfSetters) {
    tarn::embree::EmbreeSceneManager s;
    s.set_sky(3);
    s.set_directional_sky(10);
    EXPECT_EQ(s.sky().uniform_offset, 3);
    EXPECT_EQ(s.sky().directional_offset, 10);
    s.set_hw_sky(20, {0, 0, 1});
    EXPECT_EQ(s.sky().uniform_offset, -1);
    EXPECT_EQ(s.sky().directional_offset, -1);
    EXPECT_EQ(s.sky().hosek_wilkie_offset, 20);
    s.clear_for_reuse();
    EXPECT_EQ(s.sky().hosek_wilkie_offset, -1);
    EXPECT_EQ(s.num_bands(), 0);
}

TEST(SceneSettings, SpectralReferencesStayInsideTheTable) {
    tarn::embree::EmbreeSceneManager s;
    s.set_num_bands(3);
    s.upload_spectral_params(std::vector<float>(10, 1.0f));
    EXPECT_THROW(s.update_spectral_params(8, {1, 2, 3}), std::out_of_range);
    EXPECT_THROW(s.update_spectral_params(-1, {1}), std::out_of_range);
    s.update_spectral_params(7, {4, 5, 6});
    EXPECT_EQ(s.spectral_params()[9], 6.0f);

    s.set_sky(7);
    s.set_emitter(0, {0, 0, 1}, 0);
    EXPECT_NO_THROW(s.check_spectral_reads(tarn::HostScene::SpectralReads::everything));
    s.set_sky(8);  // reads 8..10 of a table of 10
    EXPECT_THROW(s.check_spectral_reads(tarn::HostScene::SpectralReads::everything), std::out_of_range);
    s.set_hw_sky(0, {0, 0, 1});  // 30 values needed
    EXPECT_THROW(s.check_spectral_reads(tarn::HostScene::SpectralReads::everything), std::out_of_range);
    s.upload_spectral_params(std::vector<float>(30, 0.0f));
    EXPECT_NO_THROW(s.check_spectral_reads(tarn::HostScene::SpectralReads::everything));
    s.set_num_bands(4);
    EXPECT_THROW(s.check_spectral_reads(tarn::HostScene::SpectralReads::everything), std::out_of_range);

    // A homogeneous medium reads four parameters per band.
    tarn::embree::EmbreeSceneManager w;
    w.set_num_bands(2);
    w.set_emitter(0, {0, 0, 1}, -1);
    w.add_material(tarn::MaterialType::Lambertian, -1, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    w.set_optical_turbid_media({0.0f}, {0}, {1}, {0.0f}, {0});
    w.set_homogeneous_medium(0, 2, 280.0f, 1.0f, 0.5f);
    w.upload_spectral_params(std::vector<float>(9, 0.1f));  // needs 2 + 4 * 2 = 10
    EXPECT_THROW(w.check_spectral_reads(tarn::HostScene::SpectralReads::everything), std::out_of_range);
    w.upload_spectral_params(std::vector<float>(10, 0.1f));
    EXPECT_NO_THROW(w.check_spectral_reads(tarn::HostScene::SpectralReads::everything));
}

// The sun and a uniform sky are read as stored: a negative entry in a band
// the run reads is refused, naming the band; a uniform sky that a
// directional or Hosek-Wilkie sky overrides is not read, and neither are
// entries past the table.
TEST(SceneSettings, TheLightARunReadsIsNeverNegative) {
    using tarn::HostScene;
    tarn::embree::EmbreeSceneManager s;
    s.set_num_bands(2);
    s.upload_spectral_params({1.0f, -3.0f, 2.0f, -5.0f});
    const auto refusal = [&](HostScene::LightReads reads, int32_t bands, int32_t sun) -> std::string {
        try {
            s.check_scene_light(reads, bands, sun);
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "";
    };
    using R = HostScene::LightReads;
    const std::string sky = "uniform sky radiance in the spectral table must be finite and >= 0 ";
    s.set_sky(2);
    EXPECT_EQ(refusal(R::sun_and_sky, 2, 0),
              "sun irradiance in the spectral table must be finite and >= 0 (entry 1 is -3)");
    EXPECT_EQ(refusal(R::sun_and_sky, 1, 0), "");  // band 1 not read
    EXPECT_EQ(refusal(R::sky, 2, 0), sky + "(entry 1 is -5)");
    EXPECT_EQ(refusal(R::sun_and_sky, 2, -1), sky + "(entry 1 is -5)");  // no sun
    s.set_sky(3);  // one entry in the table, the other read as none
    EXPECT_EQ(refusal(R::sky, 2, -1), sky + "(entry 0 is -5)");
    s.set_sky(0);
    EXPECT_EQ(refusal(R::sky, 2, -1), sky + "(entry 1 is -3)");
    s.set_directional_sky(0);  // overrides the uniform sky, which stays set
    EXPECT_EQ(refusal(R::sky, 2, -1), "");
    s.set_hw_sky(0, {0, 0, 1});
    EXPECT_EQ(refusal(R::sky, 2, -1), "");
}

}  // namespace
