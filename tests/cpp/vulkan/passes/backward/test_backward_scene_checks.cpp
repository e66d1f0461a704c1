// What a backward render requires of its scene, each refusal with its own
// message, checked in order before any device work.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/materials/registered_surface_ids.h"
#include "../../lavapipe_device.h"
#include "../../scene_fixture.h"
#include "../../thrown_message.h"
#include "vulkan/passes/backward/backward_scene_checks.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace {

using namespace tarn;
using tarn::vulkan::VulkanSceneManager;
using vulkan_test::thrown_message;

// Supplies the Vulkan context that a VulkanSceneManager is constructed with. The sensor test below
// is a plain TEST because its check takes a SensorData alone and needs no device.
class BackwardSceneChecks : public vulkan_test::LavapipeTest {};

constexpr int32_t kBands = 2;
// The directional sky is the longest form at 512 values per band: 512 * 2 = 1024 of the 1100, so
// its last valid offset is 76. Changing this or kBands shifts the offsets and ranges spelled out
// in the expected messages.
constexpr int32_t kTable = 1100;  // room for every sky form of two bands
// One normal for each of the unit square's four vertices. Leaving this argument out is what
// triggers the missing normals refusal.
const std::vector<tarn::float3> kUp(4, tarn::float3{0, 0, 1});

// Any refusal's message, whatever its kind, or "accepted".
std::string refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // Only the text is kept, so the tests pin the wording of a refusal but not its exception
        // type.
        return e.what();
    }
    return "accepted";
}

// Returns the new material's id. On top of accepted_scene, which already holds material 0, the
// first one added gets id 1, the id the expected messages name.
int32_t add_registered(VulkanSceneManager& s, uint32_t model, int32_t offset) {
    return s.add_material(MaterialType::RegisteredSurface, offset, EnergyPolicy::Reject, model);
}

// A built square under an orthographic sensor.
void build_square_in_view(VulkanSceneManager& s) {
    // The mesh names material 0 whether or not it exists yet, which lets SceneBeforeCompilation
    // build the square first and add the material afterwards.
    s.add_instance(vulkan_test::add_unit_square(s, 0, kUp), 0, 0, 0, 1);
    backend::SensorData sensor;
    sensor.width = sensor.height = 4;
    sensor.ortho_width = sensor.ortho_height = 1.0f;
    // These are the diagonal entries of the 4x4 matrix, so the camera axes line up with the
    // world's under either row or column order.
    for (int k : {0, 5, 10, 15}) sensor.camera_to_world[k] = 1.0f;
    s.set_sensor(sensor);
    // Building comes last because a mesh added later unbuilds the scene again.
    s.build();
}

// That square with a Lambertian material and a table that holds every
// spectrum asked for.
void accepted_scene(VulkanSceneManager& s) {
    s.set_num_bands(kBands);
    // Material and sun both read from offset 0, so each takes values [0, 2) and stays well inside
    // the table.
    s.upload_spectral_params(std::vector<float>(kTable, 0.5f));
    add_registered(s, kSurfaceLambertianId, 0);
    s.set_emitter(0, {0.0f, 0.0f, 1.0f}, 0);
    build_square_in_view(s);
}

TEST(BackwardSensorChecks, SensorKindsAndExtents) {
    // Height stays at 4, so a refusal over dimensions can come only from the width.
    const auto with = [](int32_t type, int32_t width, float fov, float ortho) {
        backend::SensorData s;
        s.type = type;
        s.width = width;
        s.height = 4;
        s.fov = fov;
        s.ortho_width = s.ortho_height = ortho;
        return refusal([&] { vulkan::check_backward_sensor(s); });
    };
    const std::string kinds = "Vulkan optical transport supports orthographic (0), perspective (1), pushbroom (3), "
                              "fisheye (4) and cone (6) sensors, not type ";
    EXPECT_EQ(with(2, 4, 1.0f, 1.0f), kinds + "2: choose one of these in set_sensor");
    EXPECT_EQ(with(5, 4, 1.0f, 1.0f), kinds + "5: choose one of these in set_sensor");
    // The type is valid here, so the check gets past the sensor kind and stops at the zero width.
    EXPECT_EQ(with(0, 0, 1.0f, 1.0f),
              "Vulkan: sensor image dimensions must be positive; call set_sensor with a width and height of at least 1");
    // The orthographic extent is a valid 1, so the zero field of view alone causes this refusal.
    EXPECT_EQ(with(3, 4, 0.0f, 1.0f), "Vulkan: sensor field of view must be positive");
    // Field of view is zero too, yet the extent is what gets reported: an orthographic sensor is
    // not held to a field of view.
    EXPECT_EQ(with(0, 4, 0.0f, 0.0f), "Vulkan: orthographic sensor extent must be positive");
    // A cone sensor passes with both field of view and extent at zero, so neither is required of
    // it.
    EXPECT_EQ(with(6, 4, 0.0f, 0.0f), "accepted");
    EXPECT_EQ(with(1, 4, 0.5f, 0.0f), "accepted");
}

TEST_F(BackwardSceneChecks, SceneBeforeCompilation) {
    {
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        accepted_scene(s);
        EXPECT_EQ(refusal([&] { vulkan::check_backward_scene(s); }), "accepted");
        vulkan_test::add_unit_square(s, 0, kUp);  // a new mesh unbuilds the scene
        EXPECT_EQ(refusal([&] { vulkan::check_backward_scene(s); }),
                  "Vulkan: build the scene before simulating an image");
    }
    // A second scene starts with geometry and sensor only. Each step then supplies what the
    // previous message asked for, which exposes the next check in the sequence.
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    build_square_in_view(s);
    EXPECT_EQ(refusal([&] { vulkan::check_backward_scene(s); }), "Vulkan: scene has no optical materials");
    add_registered(s, kSurfaceLambertianId, 0);
    EXPECT_EQ(refusal([&] { vulkan::check_backward_scene(s); }), "Vulkan: spectral parameter buffer is empty");
}

// Each case applies one edit to a scene that would otherwise be accepted. The range cases start
// one value past the last offset that fits: the sun at 1100 - 2 + 1 = 1099 reads up to 1101, one
// beyond the table's 1100 values.
TEST_F(BackwardSceneChecks, CompiledSceneInOrder) {
    struct Case {
        const char* name;
        std::function<void(VulkanSceneManager&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"thermal, one wavelength short",
         [](VulkanSceneManager& s) {
             // One wavelength is given for two bands. The bad sun offset set next would be refused
             // on its own, so getting the wavelength message shows which check runs first.
             s.set_thermal_mode(true, {10000.0f});
             s.set_emitter(0, {0, 0, 1}, -1);  // reported after the wavelengths
         },
         "Vulkan: thermal mode requires one wavelength per band (bands 2, band wavelengths 1)"},
        {"sun offset -1", [](VulkanSceneManager& s) { s.set_emitter(0, {0, 0, 1}, -1); },
         "Vulkan: sun spectrum is outside the spectral parameter buffer (spectral offset -1, bands 2, "
         "spectral parameters 1100): a negative offset names no values; call set_emitter with another offset"},
        {"sun one value short", [](VulkanSceneManager& s) { s.set_emitter(0, {0, 0, 1}, kTable - kBands + 1); },
         "Vulkan: sun spectrum is outside the spectral parameter buffer (spectral offset 1099, bands 2, "
         "spectral parameters 1100): it reads values [1099, 1101); call "
         "set_emitter with another offset or upload_spectral_params a longer table"},
        {"sky one value short", [](VulkanSceneManager& s) { s.set_sky(kTable - kBands + 1); },
         "Vulkan: sky spectrum is outside the spectral parameter buffer (spectral offset 1099, bands 2, "
         "spectral parameters 1100): it reads values [1099, 1101); call "
         "set_sky with another offset (-1: no sky) or upload_spectral_params a longer table"},
        {"Hosek-Wilkie one value short",
         [](VulkanSceneManager& s) { s.set_hw_sky(kTable - 10 * kBands + 1, {0, 0, 1}); },
         "Vulkan: Hosek-Wilkie coefficients are outside the spectral parameter buffer (spectral offset 1081, bands 2, "
         "spectral parameters 1100): it reads values [1081, 1101); call "
         "set_hw_sky with another offset (-1: no sky) or upload_spectral_params a longer table"},
        {"directional table one value short",
         [](VulkanSceneManager& s) { s.set_directional_sky(kTable - 512 * kBands + 1); },
         "Vulkan: directional sky table is outside the spectral parameter buffer (spectral offset 77, bands 2, "
         "spectral parameters 1100): it reads values [77, 1101); call "
         "set_directional_sky with another offset (-1: no sky) or upload_spectral_params a longer table"},
        {"mesh without normals", [](VulkanSceneManager& s) { vulkan_test::add_unit_square(s, 0); },
         "Vulkan optical transport requires one normal per vertex: mesh 1 has none; give add_mesh a normals array "
         "of shape (N, 3), one row per vertex"},
        {"plain Lambertian material",
         [](VulkanSceneManager& s) {
             // The new square has normals, so the check gets past that requirement and reaches the
             // material's type.
             const int32_t m = s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, kNoSurfaceModelId);
             vulkan_test::add_unit_square(s, m, kUp);
         },
         "Vulkan optical transport does not support this surface property (mesh 1, material id 1, material type 0)"},
        {"water spectra one value short",
         [](VulkanSceneManager& s) {
             // Water reads five values per band, 10 in all, so offset 1100 - 10 + 1 = 1091
             // overruns the table by one.
             vulkan_test::add_unit_square(s, add_registered(s, kSurfaceWaterId, kTable - 5 * kBands + 1), kUp);
         },
         // The mesh is not placed, so compilation leaves its material alone; the pass checks every mesh's.
         "Vulkan: material spectrum is outside the spectral parameter buffer (material id 1, spectral offset 1091, "
         "values 10, spectral parameters 1100)"},
        {"every sky form and model in range",
         [](VulkanSceneManager& s) {
             // The offsets in this case are the largest that fit: the sky reads [1098, 1100) and
             // the directional table [76, 1100), both ending exactly at the table's end.
             s.set_sky(kTable - kBands);
             s.set_directional_sky(kTable - 512 * kBands);
             // With thermal mode off, an empty wavelength list is accepted despite the two bands.
             s.set_thermal_mode(false, {});
             for (uint32_t model : {kSurfaceDiffuseTransmitterId, kSurfaceRpvId, kSurfaceWaterId})
                 vulkan_test::add_unit_square(s, add_registered(s, model, kTable - 5 * kBands), kUp);
         },
         "accepted"},
    };
    for (const Case& c : cases) {
        // A fresh scene per case keeps one edit from leaking into the next and keeps the mesh and
        // material ids in the messages at 1.
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        accepted_scene(s);
        c.edit(s);
        EXPECT_EQ(refusal([&] {
                      // Compilation runs inside the guarded call, so a refusal raised there is
                      // compared in the same way as one from the check that follows.
                      s.compile_material_fields();
                      // Cases that add a mesh leave the scene unbuilt, and the last of them is
                      // still accepted: the built state is the concern of check_backward_scene,
                      // not of this check.
                      vulkan::check_backward_compiled_scene(s);
                  }),
                  c.message)
            << c.name;
    }
}

}  // namespace
