// Settings of an OptiX scene as its scene record carries them: the spectral
// table and its updates, emitter, sky, modes and the life cycle of reuse.
#include <cstddef>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/geometry/constants.h"
#include "common/materials/registered_surface_ids.h"
#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using tarn::test::OptixSceneTest;

// Changes settings through the scene's setters and checks them in the record from get_scene_data,
// following its device addresses with download. An accepted change must show in the record or its
// buffers, and a refused one must leave them as they were. clear_for_reuse drops the settings and
// their buffers but keeps the meshes and their structure, which build_reuse_gas then puts back
// into service without a new build.
TEST_F(OptixSceneTest, SpectralUpdatesStayInsideTheUploadedTable) {
    try {
        scene_->update_spectral_params(0, {1.0f});
        FAIL() << "an update before any upload";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Spectral params not uploaded yet");
    }
    scene_->upload_spectral_params({1, 2, 3, 4});
    struct Row {
        int32_t offset;
        std::vector<float> values;
        bool accepted;
        std::vector<float> table;
    };
    // An update fits when its offset is not negative and offset plus length is at most 4. So 3 + 2
    // = 5 is refused, and an empty update passes at 4 but not at 5. The row that changes the table
    // comes last, which keeps the expected table the same for the rows before it.
    const Row rows[] = {
        {-1, {9}, false, {1, 2, 3, 4}},
        {3, {9, 9}, false, {1, 2, 3, 4}},
        {5, {}, false, {1, 2, 3, 4}},
        {4, {}, true, {1, 2, 3, 4}},
        {2, {7, 8}, true, {1, 2, 7, 8}},
    };
    for (const Row& row : rows) {
        if (row.accepted) {
            scene_->update_spectral_params(row.offset, row.values);
        } else {
            try {
                scene_->update_spectral_params(row.offset, row.values);
                ADD_FAILURE() << "offset " << row.offset << " accepted";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "OptiX spectral update is outside the buffer");
            }
        }
        const tarn::optix::SceneData d = scene_->get_scene_data();
        ASSERT_EQ(d.spectral_param_count, 4);
        EXPECT_EQ(download<float>(d.spectral_params, 4), row.table) << "offset " << row.offset;
        // The host copy is checked along with the device table, so that an update cannot change
        // one and not the other.
        EXPECT_EQ(scene_->spectral_params(), row.table);
    }
}

TEST_F(OptixSceneTest, SceneRecordCarriesSettingsAndModes) {
    add_triangle();
    scene_->set_emitter(0, {0.0f, 0.6f, 0.8f}, 4);
    EXPECT_EQ(scene_->num_emitters(), 0);
    scene_->set_sky(5);
    scene_->set_directional_sky(3);
    scene_->set_repetitive(2, 10.0f, 20.0f);
    scene_->build();
    // The emitter set above was not counted until the build: 0 before it, 1 after.
    EXPECT_EQ(scene_->num_emitters(), 1);
    // Replaces the direction alone; the spectral offset of 4 given to set_emitter has to survive.
    scene_->update_emitter_direction({0.0f, 0.0f, 1.0f});
    tarn::optix::SceneData d = scene_->get_scene_data();
    const auto emitter = download<tarn::optix::EmitterData>(d.emitter, 1)[0];
    EXPECT_EQ(emitter.direction[2], 1.0f);
    EXPECT_EQ(emitter.spectral_offset, 4);
    EXPECT_EQ(d.sky_spectral_offset, 5);
    EXPECT_EQ(d.directional_sky_spectral_offset, 3);
    // No analytic sky was set. That is recorded as -1, because 0 is a usable offset.
    EXPECT_EQ(d.analytic_sky_spectral_offset, -1);
    EXPECT_EQ((std::vector<float>(d.scene_min, d.scene_min + 3)), (std::vector<float>{0, 0, 0}));
    // The box takes the tile's 10 by 20 in place of the triangle's 1 by 1 and is not multiplied by
    // the count of 2. The z range still comes from the geometry.
    EXPECT_EQ((std::vector<float>(d.scene_max, d.scene_max + 3)), (std::vector<float>{10, 20, 0}));
    // A tile of no size tiles nothing, whatever the count: the record spans the scene's own box.
    const auto span = [&] {
        const tarn::optix::SceneData s = scene_->get_scene_data();
        return std::vector<float>{s.scene_min[0], s.scene_min[1], s.scene_max[0], s.scene_max[1]};
    };
    scene_->set_repetitive(0, 10.0f, 20.0f);
    const std::vector<float> untiled = span();
    // One side zero, one side negative, then both negative. The last pair has a positive product,
    // so a check of the tile's area alone would let it through.
    for (const auto& [x, y] : {std::pair{0.0f, 20.0f}, {10.0f, -2.0f}, {-2.0f, -2.0f}}) {
        scene_->set_repetitive(2, x, y);
        EXPECT_EQ(span(), untiled) << x << " x " << y;
    }

    // Observation mode: SIF-only wins over thermal and survives thermal off.
    struct Step {
        bool sif_only, thermal;
        uint8_t mode;
    };
    // The record holds 2 for SIF-only, 1 for thermal and 0 for neither.
    for (const Step& step : {Step{true, true, 2}, Step{true, false, 2}, Step{false, false, 0}, Step{false, true, 1}}) {
        scene_->set_sif_only_mode(step.sif_only);
        scene_->set_thermal_mode(step.thermal, {10.0f});
        EXPECT_EQ(scene_->get_scene_data().observation_mode, step.mode);
    }
    EXPECT_EQ(download<float>(scene_->get_scene_data().band_wavelengths, 1), std::vector<float>{10.0f});

    scene_->clear_for_reuse();
    d = scene_->get_scene_data();
    EXPECT_TRUE(scene_->has_gpu_meshes());
    EXPECT_FALSE(scene_->is_built());
    EXPECT_TRUE(scene_->band_wavelengths().empty());
    EXPECT_FALSE(scene_->field_program_requirements().has_value());
    EXPECT_EQ(d.band_wavelengths, 0u);
    EXPECT_EQ(d.emitter, 0u);
    EXPECT_EQ(d.spectral_params, 0u);
    // The structure is still there although is_built is false. build_reuse_gas only has to take it
    // up again, which is why the revision stays at 1.
    EXPECT_NE(d.traversable, 0u);
    scene_->build_reuse_gas();
    EXPECT_TRUE(scene_->is_built());
    EXPECT_EQ(scene_->geometry_build_revision(), 1u);
}

// The scene record as a launch reads it from device memory: a field of view
// of 60 degrees, in radians as the binding gives it, at byte 76 of the
// sensor; a setter its checks refuse leaves every byte of the record as it
// was.
TEST_F(OptixSceneTest, SensorFovAtByte76AndRefusedSettersKeepTheRecord) {
    using tarn::backend::SensorData;
    using tarn::optix::SceneData;
    add_triangle();
    scene_->upload_spectral_params({1, 2, 3, 4});
    scene_->set_emitter(0, {0.0f, 0.0f, 1.0f}, 0);
    scene_->set_sky(1);
    scene_->set_thermal_mode(false, {10.0f});
    SensorData sensor;
    sensor.type = 1;
    sensor.width = 4;
    sensor.height = 3;
    // Steps of 5 land on elements 0, 5, 10 and 15, the diagonal of the 4 by 4 transform.
    for (int k = 0; k < 16; k += 5) sensor.camera_to_world[k] = 1.0f;
    sensor.fov = 60.0f * tarn::kRadiansPerDegree;
    scene_->set_sensor(sensor);
    scene_->build();
    // Sends the record through device memory and returns its raw bytes. Comparing these covers
    // every field, device addresses included, so a refused setter may not even replace a buffer.
    const auto record = [&] {
        const SceneData d = scene_->get_scene_data();
        tarn::cuda::DeviceBuffer<SceneData> launch;
        EXPECT_EQ(launch.allocate(1), tarn::cuda::kSuccess);
        EXPECT_EQ(tarn::cuda::copy_to_device(launch.data(), &d, sizeof(d)), tarn::cuda::kSuccess);
        return download<unsigned char>(reinterpret_cast<uint64_t>(launch.data()), sizeof(SceneData));
    };
    const std::vector<unsigned char> stored = record();
    float fov = 0.0f;
    // Read at a fixed byte and not through the member, so that a shift in the sensor's layout
    // fails here.
    std::memcpy(&fov, stored.data() + offsetof(SceneData, sensor) + 76, sizeof(fov));
    // 60 times pi / 180 is 1.0471976.
    EXPECT_EQ(fov, 1.0471976f);

    // Makes a call that spoils a copy of the valid sensor and tries to set it. spoil is captured
    // by value because the returned lambda outlives this parameter; sensor outlives the rows and
    // can be held by reference.
    const auto with = [&](std::function<void(SensorData&)> spoil) {
        return [&, spoil] {
            SensorData bad = sensor;
            spoil(bad);
            scene_->set_sensor(bad);
        };
    };
    struct Refused {
        const char* call;
        std::function<void()> run;
    };
    // Each row breaks one rule and keeps the rest valid. The orthographic row gives a height of 1
    // so that the width alone is at fault, and the spectral row ends at 3 + 2 = 5 in a table of 4.
    const Refused rows[] = {
        {"sensor width 0", with([](SensorData& s) { s.width = 0; })},
        {"sensor type 2", with([](SensorData& s) { s.type = 2; })},
        {"perspective fov 180", with([](SensorData& s) { s.fov = tarn::kPi; })},
        {"orthographic width 0", with([](SensorData& s) { s.type = 0, s.ortho_width = 0.0f, s.ortho_height = 1.0f; })},
        {"camera transform NaN", with([](SensorData& s) { s.camera_to_world[3] = NAN; })},
        {"band count 0", [&] { scene_->set_num_bands(0); }},
        {"emitter direction 0", [&] { scene_->update_emitter_direction({0.0f, 0.0f, 0.0f}); }},
        {"tile width NaN", [&] { scene_->set_repetitive(1, NAN, 1.0f); }},
        {"thermal wavelength -1", [&] { scene_->set_thermal_mode(true, {-1.0f}); }},
        {"spectral update past the end", [&] { scene_->update_spectral_params(3, {1.0f, 2.0f}); }},
    };
    for (const Refused& row : rows) {
        EXPECT_ANY_THROW(row.run()) << row.call;
        // Compared after each call with the same bytes from before the loop, so a setter that
        // stores before it checks fails at its own row.
        EXPECT_EQ(record(), stored) << row.call;
    }
}

TEST_F(OptixSceneTest, DiffuseSurfaceProfileNeedsEveryMaterialLambertianOrDiffuseTransmitter) {
    using tarn::MaterialType;
    // A scene without materials does not count as diffuse.
    EXPECT_FALSE(scene_->uses_diffuse_optical_surface_profile());
    scene_->add_material(MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
    scene_->add_material(MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject,
                         tarn::kSurfaceDiffuseTransmitterId);
    EXPECT_TRUE(scene_->uses_diffuse_optical_surface_profile());
    scene_->add_material(MaterialType::RegisteredSurface, 0, tarn::EnergyPolicy::Reject, tarn::kSurfaceRpvId);
    // One surface of another kind is enough to lose the profile, whatever the other materials are.
    EXPECT_FALSE(scene_->uses_diffuse_optical_surface_profile());
    scene_->clear_for_reuse();
    // The plain Lambertian type carries no registered surface id, and the scene does not report
    // the profile with it.
    scene_->add_material(MaterialType::Lambertian, 0, tarn::EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
    EXPECT_FALSE(scene_->uses_diffuse_optical_surface_profile());
}

}  // namespace
