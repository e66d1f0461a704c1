// The scene tables of the tracing passes, compared word for word on the
// host: geometry concatenated mesh by mesh with local indices, instance rows
// in both forms with running primitive offsets, material records taken field
// by field, the one-value stand-ins, and the refusals that come before any
// table is built.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/materials/registered_surface_ids.h"
#include "../lavapipe_device.h"
#include "../scene_fixture.h"
#include "../thrown_message.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/scene/vulkan_scene_manager.h"

using tarn::float2;
using tarn::float3;
using tarn::int3;

namespace {

using namespace tarn::vulkan;
using tarn::EnergyPolicy;
using tarn::MaterialType;

// Copies a record's bytes into 32-bit words, so a comparison covers padding too and floats match
// by bit pattern: 0.0f and -0.0f count as different. T must be trivially copyable with a size
// divisible by four, since the vector's length rounds down while the copy takes all sizeof(T)
// bytes.
template <class T>
std::vector<uint32_t> words_of(const T& record) {
    std::vector<uint32_t> words(sizeof(T) / 4);
    std::memcpy(words.data(), &record, sizeof(T));
    return words;
}

// Gives a float's IEEE pattern, so expected rows can mix floats and integers in one list:
// bits(1.0f) is 0x3F800000.
uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A strip of `triangles` triangles over the x axis, with texture coordinates.
int32_t add_strip(VulkanSceneManager& s, int32_t triangles, int32_t material, bool normals = true) {
    std::vector<float3> vertices;
    std::vector<float2> uv;
    for (int32_t i = 0; i < triangles + 2; ++i) {
        // Integer division and remainder make the zigzag: three triangles take five vertices,
        // (0,0), (0,1), (1,0), (1,1), (2,0), and each triangle shares two vertices with the next.
        vertices.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f});
        uv.push_back({0.1f * static_cast<float>(i), 0.5f});
    }
    std::vector<int3> tris;
    for (int32_t i = 0; i < triangles; ++i) tris.push_back({i, i + 1, i + 2});
    // Without normals the mesh gets an empty array, which the refusal test relies on; otherwise
    // there is one +z normal per vertex.
    const std::vector<float3> n = normals ? std::vector<float3>(vertices.size(), {0, 0, 1}) : std::vector<float3>{};
    return s.add_mesh(vertices, n, tris, material, uv);
}

// The label becomes part of the refusal messages ("Vulkan flux requires ..."), so renaming it
// changes the texts expected below.
SceneTableOptions flux_options() { return {"flux", InstanceRows::normal, true, true, true}; }

class SceneTables : public vulkan_test::LavapipeTest {
protected:
    // Material 0 a Lambertian registered surface, material 1 a transmitter.
    void add_materials(VulkanSceneManager& s) {
        // Order matters: the tests name these materials by index, and a material that a refusal
        // case adds afterwards becomes number 2.
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, tarn::kSurfaceLambertianId);
        s.add_material(MaterialType::RegisteredSurface, 2, EnergyPolicy::Rescale, tarn::kSurfaceDiffuseTransmitterId);
        // Eight values, so the band wavelengths that follow them start at index 8, as the material
        // test expects.
        s.upload_spectral_params({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
        s.set_num_bands(2);
    }
};

TEST_F(SceneTables, GeometryIsConcatenatedMeshByMeshWithLocalIndices) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    add_materials(s);
    // The square still needs its four normals, because the flux form refuses a mesh without them.
    vulkan_test::add_unit_square(s, 1, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});  // no texture coordinates
    add_strip(s, 3, 0);
    const auto t = pack_scene_tables(s, flux_options());

    // Four vertices of the square, then five of the strip.
    ASSERT_EQ(t.positions.size(), 9u);
    ASSERT_EQ(t.texcoords.size(), 9u);  // parallel to positions
    for (int v = 0; v < 4; ++v) EXPECT_EQ(words_of(t.texcoords[v]), std::vector<uint32_t>(4, 0u)) << v;
    // Entry 5 is the strip's vertex 1, with u = 0.1 * 1. The third word is 1 for a mesh with
    // texture coordinates and 0 in the square's filled-in entries.
    EXPECT_EQ(words_of(t.texcoords[5]), (std::vector<uint32_t>{bits(0.1f), bits(0.5f), bits(1.0f), 0u}));
    EXPECT_EQ(words_of(t.positions[5]), (std::vector<uint32_t>{0u, bits(1.0f), 0u, bits(1.0f)}));
    EXPECT_EQ(words_of(t.normals[4]), (std::vector<uint32_t>{0u, 0u, bits(1.0f), 0u}));
    // The strip's triangles keep their own numbering; its record gives the base.
    EXPECT_EQ(words_of(t.triangles[2]), (std::vector<uint32_t>{0, 1, 2, 0}));
    // A mesh record holds its first vertex, first normal, first triangle and material. The strip
    // follows four vertices and two triangles, hence 4, 4, 2 and material 0.
    EXPECT_EQ(words_of(t.meshes[0]), (std::vector<uint32_t>{0, 0, 0, 1}));
    EXPECT_EQ(words_of(t.meshes[1]), (std::vector<uint32_t>{4, 4, 2, 0}));
    // The transform form builds no normals: word 1 is 0.
    const auto transform_form = pack_scene_tables(s, {"four-component", InstanceRows::transform, false, false, false});
    EXPECT_TRUE(transform_form.normals.empty() && transform_form.texcoords.empty());
    EXPECT_EQ(words_of(transform_form.meshes[1]), (std::vector<uint32_t>{4, 0, 2, 0}));
}

TEST_F(SceneTables, InstancesCarryTheirRowsAndRunningPrimitiveOffsets) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    add_materials(s);
    const int32_t strip = add_strip(s, 10, 0);
    s.add_instance(strip, 0, 0, 0, 1);
    // Three rows of four, the translation (5, 6, 7) in the last column. The stretch is along x
    // alone, so the normal rows differ from the transform rows.
    const float stretched[12] = {2, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    s.add_instance(strip, stretched);
    const auto t = pack_scene_tables(s, flux_options());
    // Offsets count primitives per instance, not per mesh: both instances share one ten-triangle
    // strip, so the second starts at 10 and the total is 20.
    EXPECT_EQ(t.instance_primitive_offsets, (std::vector<uint32_t>{0, 10}));
    EXPECT_EQ(t.primitive_count, 20u);
    // Normals go by the inverse transpose of the linear part: diag(2, 1, 1) becomes diag(0.5, 1,
    // 1), and the translation drops out. The last four words stay zero.
    EXPECT_EQ(words_of(t.instances[1]),
              (std::vector<uint32_t>{bits(0.5f), 0, 0, 0, 0, bits(1.0f), 0, 0, 0, 0, bits(1.0f), 0, 0, 0, 0, 0}));
    const auto transform_form = pack_scene_tables(s, {"four-component", InstanceRows::transform, false, false, false});
    EXPECT_EQ(words_of(transform_form.instances[1]),
              (std::vector<uint32_t>{bits(2.0f), 0, 0, bits(5.0f), 0, bits(1.0f), 0, bits(6.0f), 0, 0, bits(1.0f),
                                     bits(7.0f), 0, 0, 0, 0}));
}

TEST_F(SceneTables, MaterialRecordsTakeTheirWordsFieldByField) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    add_materials(s);
    // Eight different values, 1.5 to 8.5, so that a swapped or repeated parameter word shows up.
    for (int k = 0; k < 8; ++k) s.material(1).params[k] = 1.5f + static_cast<float>(k);
    // Compiling comes before packing, since word 3 of the packed record is copied from what it
    // leaves in the material.
    s.compile_material_fields();
    const auto t = pack_scene_tables(s, flux_options());
    ASSERT_EQ(t.materials.size(), 2u);
    // Room for 24 words, which the host record must not exceed: the copy below takes its whole
    // size.
    std::vector<uint32_t> fields(24);
    std::memcpy(fields.data(), &s.materials()[1], sizeof(tarn::MaterialData));
    const std::vector<uint32_t> words = words_of(t.materials[1]);
    // Entry w is the host word that packed word w comes from: word 3 is taken from host word 23
    // and word 12 from host word 1, the rest nearly in sequence.
    const int from[13] = {0, 2, 3, 23, 4, 5, 6, 7, 8, 9, 10, 11, 1};
    for (int w = 0; w < 13; ++w) EXPECT_EQ(words[w], fields[from[w]]) << "word " << w;
    for (int w = 13; w < 16; ++w) EXPECT_EQ(words[w], 0u) << "word " << w;
    EXPECT_EQ(words[2], 3u);  // a diffuse transmitter reads three spectra
    // The loop above would also pass with -1 on both sides, so this checks that a compiled value
    // was really there.
    EXPECT_NE(static_cast<int32_t>(words[3]), -1);  // compiled
    // The spectral table, then the band wavelengths.
    EXPECT_EQ(t.wavelength_offset, 8u);
}

TEST_F(SceneTables, EmptyTablesHaveTheirStandIns) {
    VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
    add_materials(s);
    auto t = pack_scene_tables(s, {"four-component", InstanceRows::transform, false, false, false});
    // Packing itself supplies these one-value lists, while the geometry lists stay empty until
    // fill_geometry_placeholders is called.
    EXPECT_EQ(t.texel_values, std::vector<float>{0.0f});
    EXPECT_EQ(t.texture_wavelengths, std::vector<float>{0.0f});
    EXPECT_TRUE(t.positions.empty() && t.instances.empty() && t.media.empty());
    fill_geometry_placeholders(t);
    EXPECT_EQ(words_of(t.positions.at(0)), (std::vector<uint32_t>{0, 0, 0, bits(1.0f)}));
    EXPECT_EQ(words_of(t.triangles.at(0)), std::vector<uint32_t>(4, 0u));
    EXPECT_EQ(words_of(t.meshes.at(0)), std::vector<uint32_t>(4, 0u));
    EXPECT_EQ(words_of(t.instances.at(0)), std::vector<uint32_t>(16, 0u));
    EXPECT_EQ(placeholder_material_medium_ids(), std::vector<int32_t>{-1});
    std::vector<uint32_t> medium = words_of(placeholder_medium());
    ASSERT_EQ(medium.size(), 101u);
    EXPECT_EQ(medium[97], 0xFFFFFFFFu);  // byte offset 388
    // With the one nonzero word cleared, a single comparison covers the other hundred.
    medium[97] = 0;
    EXPECT_EQ(medium, std::vector<uint32_t>(101, 0u));
}

TEST_F(SceneTables, UnsupportedScenesAreRefusedBeforeAnyTable) {
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas below capture nothing; each gets
        // its scene as the argument.
        void (*make)(VulkanSceneManager&);
        const char* message;
    };
    const Case cases[] = {
        {"mesh without normals", [](VulkanSceneManager& s) { add_strip(s, 2, 0, false); },
         "Vulkan flux requires one normal per vertex: mesh 0 has none; give add_mesh a normals array of shape (N, "
         "3), one row per vertex"},
        {"plain Lambertian material",
         [](VulkanSceneManager& s) {
             s.add_material(MaterialType::Lambertian, 0, EnergyPolicy::Reject, tarn::kNoSurfaceModelId);
             add_strip(s, 2, 2);
         },
         "Vulkan flux requires a registered surface model (material 2, material type 0)"},
        {"unknown registered model",
         [](VulkanSceneManager& s) {
             // 0x1234 is 4660 in decimal, the form the message prints.
             s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, 0x1234u);
             add_strip(s, 2, 2);
         },
         "Vulkan flux requires a registered surface model (material 2, surface model id 4660)"},
        {"singular transform",
         [](VulkanSceneManager& s) {
             // The determinant is 0.004 cubed, 6.4e-8: not zero, yet small enough to be refused as
             // singular.
             const float tiny[12] = {0.004f, 0, 0, 0, 0, 0.004f, 0, 0, 0, 0, 0.004f, 0};
             s.add_instance(add_strip(s, 2, 0), tiny);
         },
         "Vulkan: instance transform has a singular linear component"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh scene, so mesh 0 and material 2 in the messages hold whatever ran
        // before.
        VulkanSceneManager s(context(), vulkan_test::module_trace_shader());
        add_materials(s);
        c.make(s);
        // Only packing runs inside the catch. The scene calls in make must succeed, and the
        // refusal must come from pack_scene_tables with exactly this text.
        EXPECT_EQ(vulkan_test::thrown_message<std::exception>([&] { pack_scene_tables(s, flux_options()); }),
                  c.message)
            << c.what;
    }
}

}  // namespace
