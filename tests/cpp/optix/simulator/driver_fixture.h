/*
 * Lets tests of the simulator's drivers see what each launch was given and control what it leaves
 * in the device buffers. A test builds a small scene, attaches a probe under a ray generation
 * entry name and runs the simulator; the test library then calls the probe for the launch indices.
 * The probe stores one record per launch and passes each index on to an optional callback, which
 * can write through the addresses in the parameter block. The library keeps a plain pointer to the
 * probe, so a probe must outlive the launches, and teardown unregisters the entries before it
 * destroys the simulator and the scene.
 */
#pragma once
// A built OptiX scene beside a simulator, and a probe program that records
// every launch's parameter block and grid and writes what a device program
// would.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/materials/registered_surface_ids.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/launch_params.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace tarn::test {

// Holds copies, not pointers, so a test can inspect a launch after the driver has moved on to the
// next one.
struct RecordedLaunch {
    optix::LaunchParams params;
    unsigned width = 0;
    unsigned height = 0;
    optix::HitGroupData first_hit_record{};  // the table's first mesh record
};

// Runs for every launch index of the entry it is registered for; `write`
// sees each index with the block.
struct LaunchProbe {
    std::vector<RecordedLaunch> launches;
    std::function<void(const TarnTestOptixLaunch&, const optix::LaunchParams&)> write;

    static void run(const TarnTestOptixLaunch* at, void* user) {
        auto* probe = static_cast<LaunchProbe*>(user);
        const auto& params = *reinterpret_cast<const optix::LaunchParams*>(at->params);
        // The probe runs once per index, so recording at the origin alone gives one entry per
        // launch, whatever the grid size.
        if (at->index[0] == 0 && at->index[1] == 0 && at->index[2] == 0) {
            RecordedLaunch r;
            std::memcpy(&r.params, &params, sizeof(params));
            r.width = at->dimensions[0];
            r.height = at->dimensions[1];
            const auto* table = static_cast<const OptixShaderBindingTable*>(at->shader_binding_table);
            // Each record starts with the OptiX header, and the scene's data follows it. If the
            // table has no hit records, first_hit_record keeps its zeros.
            if (table->hitgroupRecordBase != 0 && table->hitgroupRecordCount > 0) {
                std::memcpy(&r.first_hit_record,
                            reinterpret_cast<const unsigned char*>(table->hitgroupRecordBase) + optix::kSbtHeaderBytes,
                            sizeof(r.first_hit_record));
            }
            probe->launches.push_back(r);
        }
        // An empty callback is allowed: the launch is then recorded and writes nothing.
        if (probe->write) probe->write(*at, params);
    }
};

class DriverTest : public SimulatorTest {
protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        scene_ = std::make_unique<optix::SceneManager>(*context_);
    }
    void TearDown() override {
        // A null program removes the entry. The probes are usually locals of the test body and are
        // gone by now, so their addresses must not stay registered.
        for (const std::string& entry : registered_) library_.register_program(entry.c_str(), nullptr, nullptr);
        simulator_.reset();
        // The scene must be gone before the base teardown, which expects no live device
        // allocation.
        scene_.reset();
        SimulatorTest::TearDown();
    }

    void attach(const std::string& entry, LaunchProbe& p) {
        library_.register_program(entry.c_str(), &LaunchProbe::run, &p);
        registered_.push_back(entry);
    }

    // A Lambertian square under an orthographic sensor of width x height,
    // `bands` bands; with `homogeneous`, its material bounds a homogeneous
    // medium.
    void build_scene(int32_t width, int32_t height, int32_t bands = 2, bool homogeneous = false) {
        build_scene_on(*scene_, width, height, bands, homogeneous);
    }
    static void build_scene_on(optix::SceneManager& s, int32_t width, int32_t height, int32_t bands = 2,
                               bool homogeneous = false) {
        s.set_num_bands(bands);
        // Two bands give 4 * 2 + 4 = 12 values, all 0.5, so the materials read the same number
        // wherever they point.
        s.upload_spectral_params(std::vector<float>(static_cast<std::size_t>(4 * bands + 4), 0.5f));
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
        s.add_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{0, 1, 2}, {0, 2, 3}}, 0, {});
        if (homogeneous) {
            s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
            s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {-1, 0});
            s.set_homogeneous_medium(0, 0, 280.0f, 1.0f, 0.5f);
        }
        backend::SensorData sensor;
        sensor.width = width;
        sensor.height = height;
        sensor.ortho_width = 1;
        sensor.ortho_height = 1;
        // Row-major, with the translation in the last column: the sensor sits at (0.5, 0.5, 10),
        // above the centre of the unit square, and its 1 x 1 extent matches the square.
        const float cam[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 10, 0, 0, 0, 1};
        std::copy(cam, cam + 16, sensor.camera_to_world);
        s.set_sensor(sensor);
        s.set_field_program_requirements(backend::compiler_field_program_requirements(
            "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, homogeneous ? 0x3 : 0x1, false, 1,
            std::string(64, 'a')));
        s.build();
    }

    std::unique_ptr<optix::SceneManager> scene_;
    std::vector<std::string> registered_;
};

}  // namespace tarn::test
