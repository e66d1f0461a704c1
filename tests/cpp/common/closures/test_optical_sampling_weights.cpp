/*
 * Checks the weights that evaluate_optical_sampling_weights derives for a material: the mean over
 * the scene's bands of the reflectance on the side that was hit, and of the transmittance. build
 * fills a ClosureScene with one material per situation, and the tests evaluate them through views
 * of that scene. The cache tests attach a rebuilt OpticalSamplingWeightCache to a copy of the
 * scene and demand the same bits as the scene without it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "closure_scene_fixture.h"
#include "common/closures/optical_sampling_weight_cache.h"
#include "common/closures/optical_sampling_weights_evaluation.h"

namespace {

using namespace tarn;
using namespace tarn::test;

// Comparing bytes is stricter than ==, as it tells 0.0 from -0.0. The fields are compared one by
// one so that padding in the struct has no say.
bool same_bits(const OpticalSamplingWeights& a, const OpticalSamplingWeights& b) {
    return std::memcmp(&a.reflectance, &b.reflectance, sizeof(float)) == 0 &&
           std::memcmp(&a.transmittance, &b.transmittance, sizeof(float)) == 0 && a.valid == b.valid;
}

struct Materials {
    MaterialData constant, spectral_texture, one_bad_band, black, unbuilt;
};

// Four bands at 450, 550, 650 and 750 nm.
Materials build(ClosureScene& s) {
    Materials m;
    // These two handles are shared by three of the rows. Their band means are 0.55 and 0.15.
    const FieldHandle rb = s.band_values(FieldQuantity::BackReflectance, {0.5f, 0.5f, 0.6f, 0.6f});
    const FieldHandle t = s.band_values(FieldQuantity::Transmittance, {0.1f, 0.1f, 0.2f, 0.2f});
    m.constant = s.add_material(plain_material(MaterialType::DiffuseTransmitter),
                                diffuse_row(s.band_values(FieldQuantity::Reflectance, {0.1f, 0.2f, 0.3f, 0.4f}), rb, t));

    // Reflectance sampled at 500 and 700 nm, 0.2 and 0.4, outside value 0.1:
    // the four band wavelengths read 0.1 (outside), 0.25, 0.35, 0.1 (outside).
    FieldResourceRegistry registry;
    TextureSetup texture;
    // One channel per wavelength. Between them the value is interpolated: at 550 nm, 0.2 + (50 /
    // 200) * 0.2 = 0.25.
    texture.channels = 2;
    texture.values = {0.2f, 0.4f};
    texture.wavelengths = {500.0f, 700.0f};
    texture.outside = 0.1f;
    texture.mapping = FieldMapping::WorldXy;  // readable without texture coordinates
    const std::int32_t id = texture.add_to(registry);
    // The descriptor below names the texture by id, so the texture must first be handed to the
    // scene's own tables.
    take_textures(s.fields, registry);
    m.spectral_texture = s.add_material(
        plain_material(MaterialType::DiffuseTransmitter),
        diffuse_row(s.fields.add_descriptor(texture_field(FieldQuantity::Reflectance, id, 2)), rb, t));

    // Only the third band, 1.5, is out of range; one such band is enough to void the whole
    // material.
    m.one_bad_band = s.add_material(plain_material(MaterialType::DiffuseTransmitter),
                                    diffuse_row(s.band_values(FieldQuantity::Reflectance, {0.1f, 0.2f, 1.5f, 0.4f}),
                                                rb, t));
    const FieldHandle zero_r = s.value(FieldQuantity::Reflectance, 0.0f);
    const FieldHandle zero_rb = s.value(FieldQuantity::BackReflectance, 0.0f);
    const FieldHandle zero_t = s.value(FieldQuantity::Transmittance, 0.0f);
    // Each value is in range, but both weights come to zero, which leaves nothing to sample.
    m.black = s.add_material(plain_material(MaterialType::DiffuseTransmitter), diffuse_row(zero_r, zero_rb, zero_t));
    m.unbuilt = m.constant;
    // -1 stands for a material without a compiled row.
    m.unbuilt.property_index = -1;
    return m;
}

TEST(OpticalSamplingWeights, BandMeansOfTheSideThatWasHit) {
    ClosureScene s;
    const Materials m = build(s);
    const ClosureSceneView v = s.view();
    FieldContext front;
    FieldContext back;
    back.is_back_face = true;

    const OpticalSamplingWeights f = evaluate_optical_sampling_weights(v, m.constant, front);
    ASSERT_TRUE(f.valid);
    EXPECT_FLOAT_EQ(f.reflectance, 0.25f);
    EXPECT_FLOAT_EQ(f.transmittance, 0.15f);
    // Behind, the mean is (0.5 + 0.5 + 0.6 + 0.6) / 4 = 0.55.
    EXPECT_FLOAT_EQ(evaluate_optical_sampling_weights(v, m.constant, back).reflectance, 0.55f);
    // Each band is evaluated at its own wavelength.
    EXPECT_FLOAT_EQ(evaluate_optical_sampling_weights(v, m.spectral_texture, front).reflectance,
                    (0.1f + 0.25f + 0.35f + 0.1f) / 4.0f);

    // All three failures look alike to the caller: not valid, and both weights zero.
    for (const MaterialData* bad : {&m.one_bad_band, &m.black, &m.unbuilt}) {
        const OpticalSamplingWeights w = evaluate_optical_sampling_weights(v, *bad, front);
        EXPECT_FALSE(w.valid);
        EXPECT_EQ(w.reflectance, 0.0f);
        EXPECT_EQ(w.transmittance, 0.0f);
    }
    ClosureScene no_bands = s;
    // Without bands there is no mean to take, so the result is invalid.
    no_bands.band_count = 0;
    EXPECT_FALSE(evaluate_optical_sampling_weights(no_bands.view(), m.constant, front).valid);
}

TEST(OpticalSamplingWeights, ProfileConstantStillReadsTheCompiledRows) {
    ClosureScene s;
    const Materials m = build(s);
    s.constant_profile = true;  // the closure would refuse these plain materials
    EXPECT_TRUE(evaluate_optical_sampling_weights(s.view(), m.constant, FieldContext{}).valid);
}

TEST(OpticalSamplingWeightCache, CachesConstantRowsWithIdenticalResults) {
    ClosureScene s;
    const Materials m = build(s);
    OpticalSamplingWeightCache cache;
    cache.rebuild(s.view());
    // The constant, bad-band and black rows are stored, so rows with an invalid result count too.
    // The unbuilt material adds no row.
    EXPECT_EQ(cache.cached_row_count(), 3) << "every row but the textured one";

    // s keeps no cache and serves as the reference. The copy holds a plain pointer, so cache must
    // outlive it.
    ClosureScene cached = s;
    cached.cache = &cache;
    for (const MaterialData* material : {&m.constant, &m.spectral_texture, &m.one_bad_band, &m.black, &m.unbuilt}) {
        for (bool back : {false, true}) {
            FieldContext c;
            c.is_back_face = back;
            c.band = 2;  // the caller's band plays no part
            EXPECT_TRUE(same_bits(evaluate_optical_sampling_weights(cached.view(), *material, c),
                                  evaluate_optical_sampling_weights(s.view(), *material, c)))
                << "row " << material->property_index << (back ? " back" : " front");
        }
    }
    EXPECT_NE(cache.find(cached.view(), m.constant.property_index, false), nullptr);
    // The textured row has no entry, so its matching result above was computed without the cache.
    EXPECT_EQ(cache.find(cached.view(), m.spectral_texture.property_index, false), nullptr);

    // A cache built for another band count is ignored, not misread.
    cached.band_count = 2;
    EXPECT_EQ(cache.find(cached.view(), m.constant.property_index, false), nullptr);
    // Two bands give (0.1 + 0.2) / 2 = 0.15, whereas the stored four-band mean would be 0.25.
    EXPECT_FLOAT_EQ(evaluate_optical_sampling_weights(cached.view(), m.constant, FieldContext{}).reflectance, 0.15f);
}

}  // namespace
