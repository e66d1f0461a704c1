// The tables an OptiX scene uploads, read back from device memory through its
// scene record, equal byte for byte what the CPU scene compiles from the same
// description, before and after a temperature publication; the programs'
// closure view of the record reads registered surfaces as the CPU's does.
#include <cstring>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/materials/registered_surface_ids.h"
#include "embree/embree_scene_manager.h"
#include "optix/programs/scene_views.h"
#include "tests/cpp/optix/scene/optix_scene_test.h"

namespace {

using namespace tarn;
using tarn::test::OptixSceneTest;

// Three registered surfaces (one textured), two bands, a mesh with normals
// and texcoords under two instances.
template <class Scene>
void describe(Scene& s) {
    // As a template, this gives the CPU and the OptiX scene the same calls, so a change made here
    // reaches both sides of a comparison. Order matters: the texture binding names material 0 and
    // the texture index, and the instances name the mesh index, so those have to exist first.
    s.set_num_bands(2);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_material(MaterialType::RegisteredSurface, 8, EnergyPolicy::Reject, kSurfaceRpvId);
    s.upload_spectral_params({0.1f, 0.4f, 0.3f, 0.8f, 0.2f, 0.1f, 0.5f, 0.3f,
                              0.2f, 0.3f, 0.7f, 0.8f, -0.1f, 0.1f, 0.5f, 0.5f});
    // A 2 x 2 texture with one channel takes the four values listed; the returned index is what
    // the binding below refers to.
    const int32_t texture = s.add_texture2d(2, 2, 1, {0.1f, 0.5f, 0.2f, 0.6f}, {}, FieldMapping::WorldXy,
                                            FieldFilter::Nearest, FieldWrap::Clamp, -1.0f, {1, 0, 0, 0, 1, 0}, 1, {});
    s.bind_material_texture(0, static_cast<int32_t>(FieldQuantity::Reflectance), texture, 0, 0.0f);
    const int32_t mesh = s.add_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                                    {{0, 1, 2}, {0, 2, 3}}, 1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    s.add_instance(mesh, 0, 0, 0, 1);
    s.add_instance(mesh, 2, 0, 1, 0.5f);
}

// The count is checked before the device is read, so the copy runs with the length of the CPU
// table. A failed ASSERT leaves only this helper: the caller still goes on to the next table,
// which reports under its own name.
template <class T>
void expect_bytes(uint64_t address, uint32_t count, const std::vector<T>& expected, const char* table) {
    ASSERT_EQ(count, expected.size()) << table;
    // An empty table must have address 0, and returning here avoids copying from that null
    // address.
    if (expected.empty()) {
        EXPECT_EQ(address, 0u) << table;
        return;
    }
    std::vector<T> device(expected.size());
    ASSERT_EQ(cuda::copy_to_host(device.data(), reinterpret_cast<const void*>(address), device.size() * sizeof(T)),
              cuda::kSuccess);
    // Comparing bytes is stricter than comparing values: 0.0f and -0.0f would differ here, and so
    // would any padding inside T.
    EXPECT_EQ(std::memcmp(device.data(), expected.data(), device.size() * sizeof(T)), 0) << table;
}

void expect_tables(const optix::SceneData& d, const embree::EmbreeSceneManager& cpu) {
    expect_bytes(d.materials, d.material_count, cpu.materials(), "materials");
    expect_bytes(d.field_descriptors, d.field_descriptor_count, cpu.field_descriptors(), "descriptors");
    expect_bytes(d.optical_properties, d.optical_property_count, cpu.compiled_optical(), "optical");
    expect_bytes(d.texture_resources, d.texture_resource_count, cpu.field_resources().textures(), "textures");
    expect_bytes(d.texture_values, d.texture_value_count, cpu.field_resources().texels(), "texels");
    expect_bytes(d.state_resources, d.state_resource_count, cpu.process_state_fields().registry().resources(),
                 "state resources");
    expect_bytes(d.state_values, d.state_value_count, cpu.process_state_fields().registry().values(), "state values");
    expect_bytes(d.spectral_params, static_cast<uint32_t>(d.spectral_param_count), cpu.spectral_params(), "spectra");
    // The bindings are readable from the host through the record, so their 24 bytes are compared
    // without a device copy.
    EXPECT_EQ(std::memcmp(d.process_state_bindings, cpu.process_state_bindings().data(), 24), 0);
}

TEST_F(OptixSceneTest, UploadedTablesEqualTheCpuScenesCompiledTables) {
    embree::EmbreeSceneManager cpu;
    describe(cpu);
    describe(*scene_);
    cpu.build();
    scene_->build();
    expect_tables(scene_->get_scene_data(), cpu);

    // One temperature per primitive: two triangles under each of two instances make four.
    const std::vector<float> temperatures{290.0f, 291.0f, 300.0f, 301.5f};
    cpu.set_primitive_temperatures(temperatures);
    scene_->set_primitive_temperatures(temperatures);
    // The record is fetched again because a publication can replace the state tables, which would
    // leave an earlier copy with old addresses.
    const optix::SceneData d = scene_->get_scene_data();
    // Without this check two empty state tables would compare equal, and the publication would go
    // untested.
    ASSERT_GT(d.state_value_count, 0u);
    expect_tables(d, cpu);
}

}  // namespace

namespace {

// The field-program profile travels in the record: under "constant" the
// programs read registered surfaces' direct parameters, as the CPU does.
TEST_F(OptixSceneTest, ProgramsReadTheCpusFieldProgramProfile) {
    for (const char* profile : {"", "constant", "sampled"}) {
        SCOPED_TRACE(profile);
        // The CPU scene is new in each pass, while scene_ belongs to the fixture and lives through
        // the whole loop.
        embree::EmbreeSceneManager cpu;
        describe(cpu);
        describe(*scene_);
        // A profile without characters skips the call on both scenes, so that pass compares their
        // defaults.
        if (*profile != '\0') {
            const backend::FieldProgramRequirements r = backend::compiler_field_program_requirements(
                "optical_surface", profile, 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a'));
            // Both scenes get the same requirements object, and get it before they are built.
            cpu.set_field_program_requirements(r);
            scene_->set_field_program_requirements(r);
        }
        cpu.build();
        scene_->build();
        EXPECT_EQ(optix::programs::scene_closure_view(scene_->get_scene_data()).constant_profile,
                  cpu.closure_view().constant_profile);
        // Empties the shared scene, so that describe() in the next pass does not add to what this
        // pass left.
        scene_->clear_for_reuse();
    }
}

}  // namespace
