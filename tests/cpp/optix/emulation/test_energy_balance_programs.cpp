// The energy-balance programs run in the twin against the CPU renderers on
// the same scene: each face's irradiance and each leaf sample's, whatever
// order the launch visits the faces, samples and rays in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <type_traits>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/materials/registered_surface_ids.h"
#include "common/transport/multiband_path_sample.h"
#include "common/transport/transport_failure.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/thermal/energy_balance_multiband_renderer.h"
#include "embree/integrators/thermal/energy_balance_renderer.h"
#include "embree/integrators/thermal/turbid_leaf_rrt.h"
#include "optix/emulation/twin_device_api.h"
#include "optix/programs/device_api.h"
#include "optix/scene/scene_manager.h"
#include "tests/cpp/embree/scene_test_fixtures.h"
#include "tests/cpp/embree/thermal_canopy_fixture.h"
#include "tests/cpp/optix/emulation/twin_build_fixture.h"

namespace {

using namespace tarn;
using optix::PipelineVariant;

// A closed 2 m box, faces wound outward, every face black at 300 K.
template <class Scene>
void describe_black_box(Scene& s) {
    // Neither temperature nor emissivity is set here. The test supplies them, first through the
    // material and then per primitive. The box gives 12 triangles, numbered 0 to 11.
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_box_mesh(s, {0, 0, 0}, {2, 2, 2}, 0), 0, 0, 0, 1);
}

// Ground under three panels (one plain, one turned and scaled, one
// mirrored) and a box that bounds a turbid medium, lit obliquely: faces in
// shadow, faces seeing each other, and boundary faces the balance skips.
// With `late_material` the panels' material is added after the media, past
// the end of their material-to-medium map.
template <class Scene>
void describe_shelter(Scene& s, bool late_material = false) {
    // The order of the instances fixes the primitive numbers the tests rely on: ground 0 and 1,
    // the three panels 2 to 7, the medium box 8 to 19. Adding or moving an instance means changing
    // kShelterPrimitives and kShelterBoundaryFirst too.
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    // The last list maps materials to media: material 0 bounds none (-1) and material 1 bounds
    // medium 0. It has two entries, so a material added later gets index 2, which the map does not
    // cover.
    s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.0f}, {-1, 0});
    if (late_material) s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_instance(test::add_square_mesh(s, 0.0f, 3.0f, 0), 0, 0, 0, 1);
    const int32_t panel = test::add_square_mesh(s, 0.0f, 0.5f, late_material ? 2 : 0);
    s.add_instance(panel, 0.3f, -0.2f, 1.0f, 1);
    // Row-major 3x4 transform: a quarter turn about z scaled by 1.5, then a shift to (-1, 1, 0.6).
    // The panel's local x axis (1, 0, 0) becomes (0, 1.5, 0).
    const float turned[12] = {0, -1.5f, 0, -1.0f, 1.5f, 0, 0, 1.0f, 0, 0, 1.5f, 0.6f};
    s.add_instance(panel, turned);
    // Only z is negated, so the determinant is negative and the triangles' winding is reversed.
    // This checks that top and bottom are told apart the same way as on the CPU.
    const float mirrored[12] = {1, 0, 0, 1.2f, 0, 1, 0, 1.0f, 0, 0, -1, 1.4f};
    s.add_instance(panel, mirrored);
    s.add_instance(test::add_box_mesh(s, {1.5f, -2.0f, 0.2f}, {2.5f, -1.0f, 1.2f}, 1), 0, 0, 0, 1);
}
// Ground under two turbid boxes of different leaf area that share a wall
// (x = 0), lit obliquely across it: paths and sun rays cross coincident
// medium walls.
template <class Scene>
void describe_adjacent_media(Scene& s) {
    // Templated, like the other descriptions, because the same calls are made on the Embree scene
    // and on the OptiX one; only members that both have can be used.
    s.set_num_bands(1);
    s.upload_spectral_params({0.5f});
    // One material for the ground and one for each box. The two boxes need their own because the
    // medium is looked up by material.
    for (int k = 0; k < 3; ++k)
        s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    // Materials 1 and 2 map to media 0 and 1, with leaf areas 1 and 3. Different values make it
    // matter which medium a path is taken to be in after the shared wall.
    s.set_optical_turbid_media({1.0f, 3.0f}, {0, 0}, {1, 1}, {0.0f, 0.0f}, {-1, 0, 1});
    s.add_instance(test::add_square_mesh(s, 0.0f, 2.0f, 0), 0, 0, 0, 1);
    s.add_instance(test::add_box_mesh(s, {-1.0f, -1.0f, 0.2f}, {0.0f, 1.0f, 1.2f}, 1), 0, 0, 0, 1);
    s.add_instance(test::add_box_mesh(s, {0.0f, -1.0f, 0.2f}, {1.0f, 1.0f, 1.2f}, 2), 0, 0, 0, 1);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
}
// Two ground triangles, then twelve for each box: 26.
constexpr int32_t kAdjacentPrimitives = 2 + 2 * 12;

// A periodic 4 m tile of ground under 99 small translucent leaves, tilted
// and turned every way between 0.5 and 2 m (leaf area index about 1): 200
// leaf triangles, two bands (or `bands`, every optic rising band by band).
// With `partition` the leaves' absorption is split by a texture that
// varies over each leaf and between the bands (the ground has none), and
// the requirements ask for the partitioned outputs.
template <class Scene>
void describe_leaf_canopy(Scene& s, int32_t bands = 2, bool partition = false) {
    // The spectral table holds five quantities one after another, each with `bands` values. The
    // offsets used below follow from that: ground at 0, leaf at `bands`, sky at 4 * bands.
    s.set_num_bands(bands);
    // ground R; leaf R, back R, T; sky
    if (bands == 2) {
        s.upload_spectral_params({0.2f, 0.25f, 0.4f, 0.45f, 0.35f, 0.4f, 0.3f, 0.35f, 30.0f, 40.0f});
    } else {
        std::vector<float> table;
        for (const float first : {0.2f, 0.4f, 0.35f, 0.3f, 30.0f}) {
            // Each quantity rises from its first value by nearly half. With 65 bands the last
            // factor is 1 + 0.5 * 64 / 65, about 1.49, so the leaf's front reflectance and
            // transmittance go from 0.7 together to about 1.04; the leaf material is the one added
            // with EnergyPolicy::Rescale.
            for (int32_t b = 0; b < bands; ++b)
                table.push_back(first * (1.0f + 0.5f * static_cast<float>(b) / static_cast<float>(bands)));
        }
        s.upload_spectral_params(table);
    }
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, bands, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    // The square reaches 2 m each way from its centre, so placing it at (2, 2) covers 0 to 4 in x
    // and y: the same tile that the leaves' positions are wrapped into and that the scene repeats.
    s.add_instance(test::add_square_mesh(s, 0.0f, 2.0f, 0), 2, 2, 0, 1);
    // The corner coordinates are needed only by the texture, which is mapped through the mesh's
    // UVs; without a partition the mesh carries none.
    const int32_t leaf = partition ? test::add_square_mesh(s, 0.0f, 0.2f, 1, {}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                                   : test::add_square_mesh(s, 0.0f, 0.2f, 1);
    for (int k = 0; k < 99; ++k) {
        // The tilt steps through nine values from 0 to 2.8 radians, so some leaves are turned past
        // vertical and show their back to the sky. The turn keeps growing with k.
        const float tilt = 0.35f * static_cast<float>(k % 9), turn = 0.7f * static_cast<float>(k);
        const float ct = std::cos(tilt), st = std::sin(tilt), cp = std::cos(turn), sp = std::sin(turn);
        // Row-major transform: tilt about x, then turn about z, then the shift. The remainders
        // keep every leaf's centre in the tile; k = 2 lands at (3.4, 0.2, 1.24). A leaf covers
        // 0.16 square metres, so 99 of them over 16 give an index of 0.99.
        const float placed[12] = {cp, -sp * ct, sp * st, std::fmod(3.7f * k, 4.0f),
                                  sp, cp * ct, -cp * st, std::fmod(6.1f * k, 4.0f),
                                  0, st, ct, 0.5f + std::fmod(0.37f * k, 1.5f)};
        s.add_instance(leaf, placed);
    }
    // The sky's values are the fifth group of the table, after the ground's one group and the
    // leaf's three.
    s.set_sky(4 * bands);
    s.set_repetitive(20, 4.0f, 4.0f);
    if (!partition) {
        s.set_field_program_requirements(backend::compiler_field_program_requirements(
            "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x1, false, 1, std::string(64, 'a')));
        return;
    }
    // Two spectral samples per texel; the bands' wavelengths lie between them.
    std::vector<float> wavelengths;
    // Spreads the bands evenly from 500 to 600: two bands get the two ends, and of 65 bands number
    // 32 gets 550. The max() keeps a single band from dividing by zero.
    for (int32_t b = 0; b < bands; ++b)
        wavelengths.push_back(500.0f + 100.0f * static_cast<float>(b) / static_cast<float>(std::max(bands - 1, 1)));
    s.set_thermal_mode(false, wavelengths);
    // Two by two texels with two spectral samples each make the eight shares. They differ between
    // texels and between samples, so a lookup at the wrong place or wavelength changes the result.
    const int32_t shares = s.add_texture2d(2, 2, 2, {0.1f, 0.3f, 0.9f, 0.6f, 0.4f, 0.2f, 0.7f, 1.0f}, {500.0f, 600.0f},
                                           FieldMapping::MeshUv, FieldFilter::Bilinear, FieldWrap::Clamp, 0.0f,
                                           {1, 0, 0, 0, 1, 0}, 1, {});
    // Bound to material 1, the leaves, only. The ground therefore has no partition, which the
    // partitioned test expects to see in its flags.
    s.bind_material_texture(1, static_cast<int32_t>(FieldQuantity::AbsorptionPartition), shares, 0, 0.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "sampled", 0x2, 0x1, 0x1, 0x2, 0x1, 0x40, 0x1, 0x1, false, 1, std::string(64, 'a')));
}
// The ground's two triangles come first, then two for each of the 99 leaves: 200 in all, with the
// leaves from index 2 on.
constexpr int32_t kCanopyPrimitives = 2 + 99 * 2;

// Ground, three panels of two triangles each, and the box: 20.
constexpr int32_t kShelterPrimitives = 2 + 3 * 2 + 12;
constexpr int32_t kShelterBoundaryFirst = 8;  // the medium box's triangles follow the panels'

// One value per primitive for each side. `bottom` stays empty after a one-sided run.
struct Faces {
    std::vector<float> top, bottom;
};

// Holds the same scene twice, once for the CPU renderer and once for the twin. The run_twin
// helpers fill the launch block by hand, launch, and copy the results back, which lets a test
// choose the launch depth; tests of the drivers go through the simulator's own entry points
// instead.
class EnergyBalanceProgramsTwin : public test::TwinBuildTest {
protected:
    void SetUp() override {
        TwinBuildTest::SetUp();
        optix::twin::clear_programs();
        optix::device::register_twin_programs();
        scene_ = std::make_unique<optix::SceneManager>(*context_);
        scene_->set_populate_primitive_soa(true);  // the instance offsets the programs index by
    }
    void TearDown() override {
        optix::twin::clear_programs();
        // Puts the launch order back to 0, the value the tests begin with.
        library_.shuffle_launches(0);
        // The simulator goes first, then the scene it ran on. Both must go before the base
        // tear-down, since the scene was made on the base fixture's context.
        simulator_.reset();
        scene_.reset();
        TwinBuildTest::TearDown();
    }

    template <class Describe>
    void build_both(const Describe& describe) {
        // The callback runs once for each scene type, so it has to be a generic lambda, and it has
        // to describe both scenes identically: primitives are later compared by index.
        describe(cpu_);
        describe(*scene_);
        cpu_.build();
        scene_->build();
    }
    // Both vectors hold one value per primitive in scene order. Setting them on both scenes
    // together keeps the CPU's reference and the twin's input the same.
    void set_temperatures(const std::vector<float>& kelvin, const std::vector<float>& emissivities) {
        cpu_.set_primitive_temperatures(kelvin);
        scene_->set_primitive_temperatures(kelvin);
        cpu_.set_primitive_emissivities(emissivities);
        scene_->set_primitive_emissivities(emissivities);
    }

    // The single-band program over the request: one launch index per face
    // (all its samples), or per face and sample when `depth` is the sample
    // count.
    Faces run_twin(const requests::EnergyBalanceRequest& r, unsigned depth) {
        const optix::SceneData data = scene_->get_scene_data();
        // The pipeline comes before its table: OptiX packs a record's header from a program group,
        // and so the groups must exist first.
        simulator().init_eb_pipeline();
        simulator().build_sbt_eb(optix::HitGroupDataList(scene_->get_hitgroup_data()));
        const std::size_t n = data.primitive_count;
        // Value-initialised, so an array that is not filled in below stays a null pointer. That is
        // how the block says that albedos or a bottom side are absent.
        optix::LaunchParams p{};
        p.scene = data;
        p.eb_band_type = r.band_type;
        p.samples_per_element = r.n_samples;
        // This program handles one band, so only the first value is used. An empty array counts as
        // zero.
        p.sun_irradiance = r.sun_irradiance.size > 0 ? r.sun_irradiance.data[0] : 0.0f;
        p.sky_diffuse_radiance = r.sky_diffuse_radiance.size > 0 ? r.sky_diffuse_radiance.data[0] : 0.0f;
        p.sky_longwave_radiance = r.sky_lw_radiance;
        p.sun_direction[0] = r.sun_direction.x;
        p.sun_direction[1] = r.sun_direction.y;
        p.sun_direction[2] = r.sun_direction.z;
        // Starts at zero, so a face that the launch passes over reads back as 0, which is what the
        // CPU gives for medium boundaries.
        p.eb_top = upload(std::vector<float>(n, 0.0f));
        if (r.two_sided) p.eb_bottom = upload(std::vector<float>(n, 0.0f));
        if (r.sw_albedos.size > 0)
            p.eb_albedos = upload(std::vector<float>(r.sw_albedos.data, r.sw_albedos.data + r.sw_albedos.size));
        const OptixPipeline pipeline = simulator().pipeline(PipelineVariant::energy_balance);
        const OptixShaderBindingTable& table = simulator().table(PipelineVariant::energy_balance);
        // The width is the largest mesh's triangle count and the height the instance count, so an
        // index names a triangle of an instance. The shelter launches 12 by 5, or 60 indices, for
        // 20 primitives; the smaller meshes leave some without a triangle.
        if (depth == 1) {
            simulator().launch(pipeline, table, p, data.max_mesh_triangles, data.instance_count, context_->stream);
        } else {
            // A depth above one is launched directly, because the simulator's launch() is called
            // without a depth. optixLaunch reads its parameters from device memory, so the block
            // is uploaded first.
            const CUdeviceptr block = upload(std::vector<optix::LaunchParams>{p});
            EXPECT_EQ(optixLaunch(pipeline, static_cast<CUstream>(context_->stream), block, sizeof(p), &table,
                                  data.max_mesh_triangles, data.instance_count, depth),
                      OPTIX_SUCCESS);
        }
        Faces f;
        f.top.resize(n);
        cuda::copy_to_host(f.top.data(), reinterpret_cast<const void*>(p.eb_top), n * sizeof(float));
        if (r.two_sided) {
            f.bottom.resize(n);
            cuda::copy_to_host(f.bottom.data(), reinterpret_cast<const void*>(p.eb_bottom), n * sizeof(float));
        }
        return f;
    }

    // The leaf program over the request: one launch index per (sample,
    // band) with all its rays, or per ray too when `depth` is the ray count.
    backend::TurbidLeafRRTResult run_twin_leaves(const requests::LeafRRTRequest& q, unsigned depth) {
        const optix::SceneData data = scene_->get_scene_data();
        simulator().init_tvl_pipeline();
        simulator().build_sbt_tvl(optix::HitGroupDataList(scene_->get_hitgroup_data()));
        const int32_t n = q.n_leaf_samples();
        // Results are kept per sample and band; the sunlit probability further down is per sample
        // alone.
        const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(q.n_bands);
        optix::LaunchParams p{};
        p.scene = data;
        p.band_count = q.n_bands;
        // Folds the 64-bit seed to 31 bits so that it fits a non-negative int32. For the seed
        // 0x0123456789abcdef the halves 0x01234567 and 0x89abcdef give 0x88888888, and the mask
        // leaves 0x08888888.
        p.stream_index = static_cast<int32_t>(((q.seed >> 32) ^ q.seed) & 0x7fffffffull);
        p.sun_direction[0] = q.sun_direction.x;
        p.sun_direction[1] = q.sun_direction.y;
        p.sun_direction[2] = q.sun_direction.z;
        // Copies a host view to the device and returns its address, or 0 for an empty view. The
        // element type loses its const because a std::vector cannot hold const elements.
        const auto device = [&](const auto& view) -> uint64_t {
            if (view.size == 0) return 0;
            using T = std::remove_const_t<std::remove_pointer_t<decltype(view.data)>>;
            return upload(std::vector<T>(view.data, view.data + view.size));
        };
        // The order is fixed: these lists fill slots 2 to 6 of tvl_samples, after the positions
        // and normals.
        const requests::ArrayView<int32_t>* lists[] = {&q.medium_ids, &q.instance_ids, &q.active_medium_offsets,
                                                       &q.active_medium_ids, &q.active_instance_ids};
        p.tvl_samples[0] = device(q.positions);
        p.tvl_samples[1] = device(q.normals);
        for (int k = 0; k < 5; ++k) p.tvl_samples[2 + k] = device(*lists[k]);
        p.tvl_sample_count = n;
        p.tvl_band_count = q.n_bands;
        p.tvl_rays_per_sample = q.rays_per_sample;
        p.tvl_max_depth = q.max_depth;
        p.tvl_sky[0] = device(q.sun_irradiance);
        p.tvl_sky[1] = device(q.sky_diffuse_radiance);
        p.tvl_sky[2] = device(q.sky_directional_table);
        // Each result slot gets its own zeroed buffer; the reference lets the loop write the
        // addresses into the block.
        for (uint64_t& r : p.tvl_results) r = upload(std::vector<float>(cells, 0.0f));
        p.tvl_sunlit_probability = upload(std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        p.tvl_thermal = q.thermal_mode ? 1 : 0;
        p.tvl_longwave_radiance = device(q.instance_lw_radiance);
        p.tvl_emissivity = device(q.instance_emissivity);
        const OptixPipeline pipeline = simulator().pipeline(PipelineVariant::turbid_leaf);
        const OptixShaderBindingTable& table = simulator().table(PipelineVariant::turbid_leaf);
        // Uploaded only now, when every address is in the block: later changes to p would not
        // reach the device copy.
        const CUdeviceptr block = upload(std::vector<optix::LaunchParams>{p});
        // Width is the samples and height the bands. With 12 samples, 2 bands and 6 rays, a depth
        // of 6 gives 144 launch indices, and a depth of 1 gives 24 that each handle six rays.
        EXPECT_EQ(optixLaunch(pipeline, static_cast<CUstream>(context_->stream), block, sizeof(p), &table,
                              static_cast<unsigned>(n), static_cast<unsigned>(q.n_bands), depth),
                  OPTIX_SUCCESS);
        backend::TurbidLeafRRTResult r;
        // The list follows the order of the result slots: absorbed top and bottom, then direct top
        // and bottom. Swapping two entries would swap the results without any error.
        std::vector<float>* outputs[] = {&r.absorbed_top, &r.absorbed_bottom, &r.direct_top, &r.direct_bottom};
        for (int k = 0; k < 4; ++k) {
            outputs[k]->resize(cells);
            cuda::copy_to_host(outputs[k]->data(), reinterpret_cast<const void*>(p.tvl_results[k]),
                               cells * sizeof(float));
        }
        r.sunlit_probability.resize(static_cast<std::size_t>(n));
        cuda::copy_to_host(r.sunlit_probability.data(), reinterpret_cast<const void*>(p.tvl_sunlit_probability),
                           n * sizeof(float));
        return r;
    }

    // The multiband program over the request: one launch index per face
    // (all its samples), or per face and sample when `depth` is the sample
    // count; through the turbid scenes' pipeline or the mesh one.
    embree::EnergyBalanceResult run_twin_bands(const requests::EnergyBalanceMultibandRequest& r, unsigned depth,
                                               bool mesh, uint32_t* status = nullptr) {
        const optix::SceneData data = scene_->get_scene_data();
        const std::vector<optix::HitGroupData> records = scene_->get_hitgroup_data();
        const optix::HitGroupDataList meshes(records);
        // The two pipelines use different tables. The turbid one has both the single-band and the
        // multiband table built before its launch, the mesh one only its own.
        if (mesh) {
            simulator().init_eb_mb_mesh_pipeline(false);
            simulator().build_sbt_eb_mb_mesh(meshes, false);
        } else {
            simulator().init_eb_mb_pipeline();
            simulator().build_sbt_eb(meshes);
            simulator().build_sbt_eb_mb(meshes);
        }
        const PipelineVariant variant =
            mesh ? PipelineVariant::energy_balance_mesh : PipelineVariant::energy_balance_multiband;
        // One cell per primitive and band, stored band after band: the values of band b start at b
        // * n.
        const std::size_t n = data.primitive_count, cells = n * static_cast<std::size_t>(r.n_bands);
        optix::LaunchParams p{};
        p.scene = data;
        p.samples_per_element = r.n_samples;
        p.sun_direction[0] = r.sun_direction.x;
        p.sun_direction[1] = r.sun_direction.y;
        p.sun_direction[2] = r.sun_direction.z;
        p.mb_band_count = r.n_bands;
        p.mb_max_depth = r.max_depth;
        const auto device = [&](const requests::FloatArray& a) -> uint64_t {
            return a.size > 0 ? upload(std::vector<float>(a.data, a.data + a.size)) : 0;
        };
        p.mb_sun_irradiance = device(r.sun_irradiance);
        p.mb_sky_radiance = device(r.sky_diffuse_radiance);
        p.mb_sky_table = device(r.sky_directional_table);
        p.mb_optics[0] = device(r.sw_albedos);
        // Even slots are the top side and odd ones the bottom, total first and then direct. A
        // one-sided request leaves slots 1 and 3 null, and the copy back relies on that.
        for (int k = 0; k < 4; ++k)
            if (k % 2 == 0 || r.two_sided) p.mb_results[k] = upload(std::vector<float>(cells, 0.0f));
        p.mb_sunlit_fraction = upload(std::vector<float>(n, 0.0f));
        // The status word starts at zero so that a bit found afterwards was set by this launch.
        p.transport_status = upload(std::vector<uint32_t>{0});
        p.has_transport_status = 1;
        // Room for every launch index to have a path of its own, whatever order they run in. The
        // canopy has 2 triangles by 100 instances, so a depth of 4 needs 800 paths, each with
        // kMultibandBandArrays floats per band.
        const std::size_t paths = static_cast<std::size_t>(data.max_mesh_triangles) * data.instance_count * depth;
        p.throughput = upload(std::vector<float>(
            paths * static_cast<std::size_t>(transport::kMultibandBandArrays * r.n_bands), 0.0f));
        const OptixPipeline pipeline = simulator().pipeline(variant);
        const OptixShaderBindingTable& table = simulator().table(variant);
        const CUdeviceptr block = upload(std::vector<optix::LaunchParams>{p});
        EXPECT_EQ(optixLaunch(pipeline, static_cast<CUstream>(context_->stream), block, sizeof(p), &table,
                              data.max_mesh_triangles, data.instance_count, depth),
                  OPTIX_SUCCESS);
        embree::EnergyBalanceResult out;
        std::vector<float>* fields[] = {&out.top, &out.bottom, &out.direct_top, &out.direct_bottom};
        for (int k = 0; k < 4; ++k) {
            // A slot without a buffer leaves its vector empty, the shape expected for a one-sided
            // result.
            if (p.mb_results[k] == 0) continue;
            fields[k]->resize(cells);
            cuda::copy_to_host(fields[k]->data(), reinterpret_cast<const void*>(p.mb_results[k]), cells * sizeof(float));
        }
        out.sunlit_fraction.resize(n);
        cuda::copy_to_host(out.sunlit_fraction.data(), reinterpret_cast<const void*>(p.mb_sunlit_fraction),
                           n * sizeof(float));
        // Only a caller that passes a pointer sees the status; for the others a failure shows in
        // the values.
        if (status != nullptr)
            cuda::copy_to_host(status, reinterpret_cast<const void*>(p.transport_status), sizeof(uint32_t));
        return out;
    }

    embree::EmbreeSceneManager cpu_;
    // A pointer because the scene needs the context, which is there only after the base set-up,
    // and because it must be released before the base tear-down.
    std::unique_ptr<optix::SceneManager> scene_;
};

// The tolerance is relative, plus 1e-6 so that an expected zero does not demand exact equality:
// 459.3 at 1e-5 allows about 0.0046. A NaN fails. The size check comes first because a mismatch
// would index past the end; it leaves only this helper, and the calling test goes on.
void expect_faces_near(const std::vector<float>& got, const std::vector<float>& expected, float relative) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], relative * std::fabs(expected[i]) + 1e-6f) << "primitive " << i;
}

// Multiband faces: all but a few (float sums in another order) within 1e-4
// of the CPU's, total, direct, their partitioned parts and sunlit fraction
// on both faces; the partition flags the CPU's.
void expect_mostly_cpus(const backend::EnergyBalanceResult& got, const backend::EnergyBalanceResult& cpu) {
    // Fields that are empty in both results pass, which covers the bottom side of one-sided runs
    // and the partitioned parts of ordinary ones. A field that only one side filled fails on its
    // size.
    const std::pair<const std::vector<float>*, const std::vector<float>*> fields[] = {
        {&got.top, &cpu.top},
        {&got.bottom, &cpu.bottom},
        {&got.direct_top, &cpu.direct_top},
        {&got.direct_bottom, &cpu.direct_bottom},
        {&got.partitioned_top, &cpu.partitioned_top},
        {&got.partitioned_bottom, &cpu.partitioned_bottom},
        {&got.partitioned_direct_top, &cpu.partitioned_direct_top},
        {&got.partitioned_direct_bottom, &cpu.partitioned_direct_bottom},
        {&got.sunlit_fraction, &cpu.sunlit_fraction}};
    EXPECT_EQ(got.absorption_partition_valid, cpu.absorption_partition_valid);
    for (const auto& [twin, expected] : fields) {
        ASSERT_EQ(twin->size(), expected->size());
        std::size_t equal = 0;
        // Adds one for each value within tolerance. A NaN on either side compares false and counts
        // as a miss.
        for (std::size_t i = 0; i < twin->size(); ++i)
            equal += std::fabs((*twin)[i] - (*expected)[i]) <= 1e-4f * std::fabs((*expected)[i]) + 1e-6f;
        // Of 400 values, two bands of 200 primitives, at least 396 must agree; of the 200 sunlit
        // fractions, 198.
        EXPECT_GE(static_cast<double>(equal), 0.99 * static_cast<double>(twin->size()));
    }
}

// Every ray from inside a closed box at 300 K meets a wall: each inward
// (back) face receives the walls' emission, sigma T^4 when black (the
// primitives' own temperatures and emissivities), 0.97 of it from the
// material's temperature and the default emissivity; outward faces see the
// sky's pi L.
TEST_F(EnergyBalanceProgramsTwin, ClosedBlackBoxFacesReceiveTheWallsEmission) {
    build_both([](auto& s) {
        describe_black_box(s);
        // Set before the build, on both scenes. This slot of the material is where the first
        // round's wall temperature comes from.
        s.material(0).params[2] = 300.0f;
    });
    // The order matters: per-primitive values stay on the scenes once set, so the round that
    // relies on the material has to come first.
    for (const bool per_primitive : {false, true}) {
        SCOPED_TRACE(per_primitive ? "per-primitive state" : "material temperature");
        if (per_primitive) set_temperatures(std::vector<float>(12, 300.0f), std::vector<float>(12, 1.0f));
        requests::EnergyBalanceRequest r;
        r.band_type = requests::kEnergyBalanceLongwave;
        r.n_samples = 16;
        r.sky_lw_radiance = 100.0f;
        // sigma T^4 at 300 K is 5.670374e-8 * 8.1e9, or 459.30. With the default emissivity the
        // walls give 0.97 of that, about 445.5.
        const float inward = per_primitive ? 459.30f : 0.97f * 459.30f;
        // The request keeps its default of two sides, which the reads of `bottom` below depend on.
        const Faces f = run_twin(r, 1);
        const embree::EnergyBalanceResult cpu = embree::render_energy_balance(cpu_, r);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_NEAR(f.bottom[i], inward, inward * 1e-4f) << i;
            // An outward face sees only sky, whose radiance of 100 integrates to 100 pi.
            EXPECT_NEAR(f.top[i], 314.159265f, 314.159265f * 1e-5f) << i;
            EXPECT_NEAR(f.bottom[i], cpu.bottom[i], cpu.bottom[i] * 1e-5f) << i;
        }
    }
}

// Per primitive the CPU's irradiance, in every launch order and shape:
// shortwave with the direct sun (two-sided), shortwave without it
// (one-sided), longwave from per-primitive temperatures and emissivities.
TEST_F(EnergyBalanceProgramsTwin, EachFaceReceivesTheCpusIrradiance) {
    build_both([](auto& s) { describe_shelter(s); });
    // Stops at once if the scene's size has changed, since the arrays below are sized and indexed
    // by the constant.
    ASSERT_EQ(cpu_.n_primitives(), kShelterPrimitives);
    std::vector<float> albedos, kelvin, emissivities;
    for (int32_t i = 0; i < kShelterPrimitives; ++i) {
        // All three vary with the index, so reading a neighbour's value would show. The ranges
        // stay physical: albedo 0.1 to 0.4, temperature 280 to 299 K, emissivity 0.9 to 0.995.
        albedos.push_back(0.1f + 0.05f * static_cast<float>(i % 7));
        kelvin.push_back(280.0f + static_cast<float>(i));
        emissivities.push_back(0.9f + 0.005f * static_cast<float>(i));
    }
    set_temperatures(kelvin, emissivities);
    const float sun = 800.0f, sky = 50.0f;
    struct Case {
        const char* name;
        int32_t band_type;
        bool two_sided;
    };
    const Case cases[] = {
        {"shortwave with the direct sun", requests::kEnergyBalanceShortwave, true},
        {"shortwave without the direct sun", 2, false},
        {"longwave", requests::kEnergyBalanceLongwave, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests::EnergyBalanceRequest r;
        r.band_type = c.band_type;
        r.n_samples = 12;
        r.two_sided = c.two_sided;
        r.sun_irradiance = requests::vector_view(&sun, 1);
        r.sky_diffuse_radiance = requests::vector_view(&sky, 1);
        r.sky_lw_radiance = 120.0f;
        r.sun_direction = {0.4f, 0.2f, 0.9f};
        r.sw_albedos = requests::vector_view(albedos.data(), static_cast<int64_t>(albedos.size()));
        r.num_threads = 2;
        const embree::EnergyBalanceResult cpu = embree::render_energy_balance(cpu_, r);
        // Fixes the reference itself: the CPU skips the medium box's triangles. Comparing the twin
        // with these zeros then shows that it skips them too.
        for (int32_t i = kShelterBoundaryFirst; i < kShelterPrimitives; ++i) EXPECT_EQ(cpu.top[i], 0.0f);
        struct Launch {
            unsigned long long order;
            unsigned depth;
        };
        // The second launch changes only the order and the third also the shape. Its depth of 12
        // has to equal n_samples, because there each launch index takes one sample.
        for (const Launch l : {Launch{0, 1}, Launch{7, 1}, Launch{3, 12}}) {
            SCOPED_TRACE("launch order " + std::to_string(l.order) + " depth " + std::to_string(l.depth));
            library_.shuffle_launches(l.order);
            const Faces f = run_twin(r, l.depth);
            expect_faces_near(f.top, cpu.top, 1e-5f);
            // For the one-sided case both vectors are empty, and the comparison checks just that.
            expect_faces_near(f.bottom, cpu.bottom, 1e-5f);
        }
    }
}

// The single-band driver gives the programs' faces the CPU's irradiance:
// two-sided, and one-sided with a null bottom and an empty bottom vector.
TEST_F(EnergyBalanceProgramsTwin, DriverReturnsTheCpusFaces) {
    build_both([](auto& s) { describe_shelter(s); });
    std::vector<float> albedos(kShelterPrimitives, 0.3f);
    const float sun = 800.0f, sky = 50.0f;
    for (const bool two_sided : {true, false}) {
        SCOPED_TRACE(two_sided ? "two-sided" : "one-sided");
        requests::EnergyBalanceRequest r;
        r.n_samples = 12;
        r.two_sided = two_sided;
        r.sun_irradiance = requests::vector_view(&sun, 1);
        r.sky_diffuse_radiance = requests::vector_view(&sky, 1);
        r.sun_direction = {0.4f, 0.2f, 0.9f};
        r.sw_albedos = requests::vector_view(albedos.data(), static_cast<int64_t>(albedos.size()));
        const embree::EnergyBalanceResult cpu = embree::render_energy_balance(cpu_, r);
        // The bottom vector starts with a value in it, so the one-sided run has to clear it rather
        // than merely leave it alone.
        std::vector<float> top, bottom{1.0f};
        simulator().run_energy_balance(*scene_, r, top, bottom);
        expect_faces_near(top, cpu.top, 1e-5f);
        expect_faces_near(bottom, cpu.bottom, 1e-5f);
        // This entry point leaves the faces on the device and returns pointers; a null bottom is
        // its sign for a one-sided run.
        const optix::Simulator::EnergyBalanceFaces faces = simulator().run_energy_balance_device(*scene_, r);
        EXPECT_EQ(faces.primitives, kShelterPrimitives);
        EXPECT_NE(faces.top, nullptr);
        EXPECT_EQ(faces.bottom == nullptr, !two_sided);
    }
}

// Coincident walls of two media are crossed as on the CPU (the boundary
// filter passes over the wall at a crossing's start): the ground's faces
// receive the CPU's irradiance.
TEST_F(EnergyBalanceProgramsTwin, CoincidentMediumWallsAreCrossedAsOnTheCpu) {
    build_both([](auto& s) { describe_adjacent_media(s); });
    const float sun = 800.0f, sky = 50.0f;
    requests::EnergyBalanceRequest r;
    r.n_samples = 32;
    r.sun_irradiance = requests::vector_view(&sun, 1);
    r.sky_diffuse_radiance = requests::vector_view(&sky, 1);
    // A unit vector in the x-z plane: the sun rays run across the wall at x = 0 instead of along
    // it.
    r.sun_direction = {-0.6f, 0.0f, 0.8f};
    const embree::EnergyBalanceResult cpu = embree::render_energy_balance(cpu_, r);
    std::vector<float> top, bottom;
    simulator().run_energy_balance(*scene_, r, top, bottom);
    ASSERT_EQ(top.size(), static_cast<std::size_t>(kAdjacentPrimitives));
    expect_faces_near(top, cpu.top, 1e-5f);
    // The ground's two triangles must receive something, or a balance of zeros on both sides would
    // pass.
    EXPECT_GT(top[0] + top[1], 0.0f);
}

// Panels of a material added after the media (past the end of the
// material-to-medium map, which the faces are bounded by) are balanced as
// on the CPU.
TEST_F(EnergyBalanceProgramsTwin, FacesOfAMaterialAddedAfterTheMediaAreBalanced) {
    build_both([](auto& s) { describe_shelter(s, true); });
    const optix::SceneData d = scene_->get_scene_data();
    // Confirms the premise, two map entries against three materials. If the map grew with each new
    // material, the test would no longer cover the case it is named for.
    ASSERT_LT(d.material_medium_id_count, d.material_count);
    const float sun = 800.0f;
    requests::EnergyBalanceRequest r;
    r.n_samples = 4;
    r.sun_irradiance = requests::vector_view(&sun, 1);
    r.sun_direction = {0.4f, 0.2f, 0.9f};
    const embree::EnergyBalanceResult cpu = embree::render_energy_balance(cpu_, r);
    std::vector<float> top, bottom;
    simulator().run_energy_balance(*scene_, r, top, bottom);
    expect_faces_near(top, cpu.top, 1e-5f);
    expect_faces_near(bottom, cpu.bottom, 1e-5f);
}

// The driver's refusals in order, each before any upload or launch.
TEST_F(EnergyBalanceProgramsTwin, DriverRefusesInOrder) {
    build_both([](auto& s) { describe_black_box(s); });
    // The box has 12 primitives, so this is one value short.
    std::vector<float> short_albedos(11, 0.5f);
    const float not_a_number = std::nanf("");
    struct Case {
        const char* name;
        // A plain function pointer, so the edits cannot capture and get their data as arguments.
        // The float comes by reference because one edit keeps its address in the request; a
        // by-value parameter would be gone before the driver reads it.
        void (*edit)(requests::EnergyBalanceRequest&, const std::vector<float>&, const float&);
        const char* message;
    };
    const Case cases[] = {
        {"no samples before short albedos",
         [](requests::EnergyBalanceRequest& r, const std::vector<float>& a, const float&) {
             // Both faults are present at once, and the expected message shows that the sample
             // count is checked first.
             r.n_samples = 0;
             r.sw_albedos = requests::vector_view(a.data(), static_cast<int64_t>(a.size()));
         },
         "run_energy_balance: n_samples must be > 0"},
        {"albedos of another count",
         [](requests::EnergyBalanceRequest& r, const std::vector<float>& a, const float&) {
             r.sw_albedos = requests::vector_view(a.data(), static_cast<int64_t>(a.size()));
         },
         "run_energy_balance: sw_albedos must have n_primitives values"},
        {"NaN sun",
         [](requests::EnergyBalanceRequest& r, const std::vector<float>&, const float& v) {
             r.sun_irradiance = requests::vector_view(&v, 1);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        requests::EnergyBalanceRequest r;
        c.edit(r, short_albedos, not_a_number);
        std::vector<float> top, bottom;
        try {
            simulator().run_energy_balance(*scene_, r, top, bottom);
            ADD_FAILURE() << "no refusal";
        } catch (const std::exception& e) {
            // A null message means that only the mention of the faulty field is checked, not the
            // whole text.
            if (c.message != nullptr) EXPECT_STREQ(e.what(), c.message);
            else EXPECT_NE(std::string(e.what()).find("sun_irradiance"), std::string::npos) << e.what();
        }
        // A refused call must not have touched the caller's output.
        EXPECT_TRUE(top.empty());
    }
    // Only constructed, neither described nor built. This refusal must be a std::runtime_error;
    // another type would escape the handler and fail the test.
    optix::SceneManager unbuilt(*context_);
    std::vector<float> top, bottom;
    try {
        simulator().run_energy_balance(unbuilt, requests::EnergyBalanceRequest{}, top, bottom);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Scene not built. Call scene.build() first.");
    }
}

// Leaf samples inside the canopy slab, above and below its panels: each
// sample's faces, direct sun and sunlit probability the CPU's, shortwave
// from the materials' optics and longwave (incident radiation per face from
// the instances' radiance), in every launch order and shape.
TEST_F(EnergyBalanceProgramsTwin, LeafSamplesReceiveTheCpusRadiation) {
    build_both([](auto& s) { test::make_thermal_canopy(s); });
    std::vector<float> positions, normals;
    // The offsets begin with one zero and gain another per sample, giving n + 1 entries. With all
    // of them zero, no sample has further active media, and the two lists they index can stay
    // empty.
    std::vector<int32_t> media, keys, offsets{0};
    for (int k = 0; k < 12; ++k) {
        // The samples run diagonally from (0, 9, 0.6) to (8.8, 1.3, 2.36).
        positions.insert(positions.end(), {0.8f * k, 9.0f - 0.7f * k, 0.6f + 0.16f * k});
        // The normals are not unit length. Their z falls from 1 to -0.65 and turns negative from k
        // = 7, so both orientations towards the sky are covered.
        normals.insert(normals.end(), {std::sin(0.5f * k), 0.2f, 1.0f - 0.15f * k});
        media.push_back(0);
        keys.push_back(test::kCanopySlabInstance);
        offsets.push_back(0);
    }
    const int64_t n = 12;
    const float sun[2] = {800.0f, 600.0f}, sky[2] = {30.0f, 40.0f};
    const float longwave[6] = {0.0f, 350.0f, 0.0f, 20.0f, 0.0f, 0.0f}, emissivity[6] = {0.9f, 0.95f, 0.9f, 1, 1, 1};
    requests::LeafRRTRequest q;
    // The view holds 3 * n values in two dimensions, n rows of three.
    q.positions = {positions.data(), 3 * n, 2, {n, 3, 0}};
    q.normals = {normals.data(), 3 * n, 2, {n, 3, 0}};
    q.medium_ids = requests::vector_view(media.data(), n);
    q.instance_ids = requests::vector_view(keys.data(), n);
    q.active_medium_offsets = requests::vector_view(offsets.data(), n + 1);
    q.n_bands = 2;
    q.rays_per_sample = 6;
    q.max_depth = 8;
    // Both 32-bit halves are non-zero, so the folding in run_twin_leaves has an effect on the
    // stream.
    q.seed = 0x123456789abcdefull;
    q.sun_direction = {0.3f, 0.1f, 0.9f};
    q.num_threads = 2;
    // Longwave takes its sources from the sky and the instances and has no sun; shortwave has the
    // sun and the sky. The shared settings are copied from q, so neither round sees the other's
    // arrays.
    for (const bool thermal : {false, true}) {
        SCOPED_TRACE(thermal ? "longwave" : "shortwave");
        requests::LeafRRTRequest r = q;
        if (thermal) {
            r.thermal_mode = true;
            r.sky_diffuse_radiance = requests::vector_view(sky, 2);
            r.instance_lw_radiance = requests::vector_view(longwave, 6);
            r.instance_emissivity = requests::vector_view(emissivity, 6);
        } else {
            r.sun_irradiance = requests::vector_view(sun, 2);
            r.sky_diffuse_radiance = requests::vector_view(sky, 2);
        }
        const backend::TurbidLeafRRTResult cpu = embree::run_turbid_leaf_rrt_cpu(cpu_, r);
        struct Launch {
            unsigned long long order;
            unsigned depth;
        };
        // The depth of 6 in the last launch must equal rays_per_sample, with one launch index per
        // ray.
        for (const Launch l : {Launch{0, 1}, Launch{5, 1}, Launch{9, 6}}) {
            SCOPED_TRACE("launch order " + std::to_string(l.order) + " depth " + std::to_string(l.depth));
            library_.shuffle_launches(l.order);
            const backend::TurbidLeafRRTResult got = run_twin_leaves(r, l.depth);
            expect_faces_near(got.absorbed_top, cpu.absorbed_top, 1e-4f);
            expect_faces_near(got.absorbed_bottom, cpu.absorbed_bottom, 1e-4f);
            expect_faces_near(got.direct_top, cpu.direct_top, 1e-4f);
            expect_faces_near(got.direct_bottom, cpu.direct_bottom, 1e-4f);
            expect_faces_near(got.sunlit_probability, cpu.sunlit_probability, 1e-4f);
        }
        // The fixture lights every sample and shades some of the sun.
        for (float v : cpu.absorbed_top) EXPECT_GT(v, 0.0f);
        if (!thermal) {
            // The probabilities have to spread, some below 0.9 and some above 0, or the comparison
            // would say little about shading.
            EXPECT_LT(*std::min_element(cpu.sunlit_probability.begin(), cpu.sunlit_probability.end()), 0.9f);
            EXPECT_GT(*std::max_element(cpu.sunlit_probability.begin(), cpu.sunlit_probability.end()), 0.0f);
        }
    }
}

// The multiband driver gives the CPU's absorbed radiation per band and
// records the dispatch time.
TEST_F(EnergyBalanceProgramsTwin, MultibandDriverGivesTheCpusBands) {
    build_both([](auto& s) {
        describe_leaf_canopy(s);
        s.build();
    });
    // The scene has two bands in both rounds, so the first one also covers a request for fewer
    // bands than the scene holds.
    for (const int32_t bands : {1, 2}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        std::vector<float> sun, albedos;
        for (int32_t b = 0; b < bands; ++b) sun.push_back(300.0f + 10.0f * static_cast<float>(b));
        // One value per primitive and band, cycling from 0.1 to 0.59. The second band starts at i
        // = 200.
        for (int32_t i = 0; i < bands * kCanopyPrimitives; ++i) albedos.push_back(0.1f + 0.01f * static_cast<float>(i % 50));
        requests::EnergyBalanceMultibandRequest r;
        r.n_bands = bands;
        r.n_samples = 2;
        r.max_depth = 4;
        r.sun_irradiance = requests::vector_view(sun.data(), bands);
        r.sw_albedos = requests::vector_view(albedos.data(), static_cast<int64_t>(albedos.size()));
        r.sun_direction = {0.3f, 0.1f, 0.9f};
        r.num_threads = 2;
        const embree::EnergyBalanceResult cpu = embree::render_energy_balance_multiband(cpu_, r);
        const backend::EnergyBalanceResult got = simulator().run_energy_balance_multiband(*scene_, r);
        expect_mostly_cpus(got, cpu);
        // The last band is lit: rows written at the wrong band would leave it zero.
        const auto last = got.top.begin() + static_cast<std::ptrdiff_t>(bands - 1) * kCanopyPrimitives;
        EXPECT_GT(*std::max_element(last, got.top.end()), 0.0f);
        // The result must also name the executor that produced it and carry a positive dispatch
        // time.
        EXPECT_EQ(got.execution.executor, "optix.cuda.radiation_field_process");
        EXPECT_GT(got.execution.dispatch_seconds, 0.0);
    }
}

// 65 bands run as chunks of 64 and 1: every band is the CPU's, the last one
// too (read at its own scene band, not at the chunk's first).
TEST_F(EnergyBalanceProgramsTwin, MultibandBandsPastOneLaunchAreTheCpus) {
    // One more than the 64 bands of a chunk, so the second chunk holds a single band and starts at
    // a band other than 0.
    constexpr int32_t kBands = 65;
    build_both([](auto& s) {
        describe_leaf_canopy(s, kBands);
        s.build();
    });
    std::vector<float> sun;
    for (int32_t b = 0; b < kBands; ++b) sun.push_back(300.0f + 10.0f * static_cast<float>(b));
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = kBands;
    r.n_samples = 2;
    r.max_depth = 4;
    r.sun_irradiance = requests::vector_view(sun.data(), kBands);
    r.sun_direction = {0.3f, 0.1f, 0.9f};
    r.two_sided = true;
    r.num_threads = 2;
    const embree::EnergyBalanceResult cpu = embree::render_energy_balance_multiband(cpu_, r);
    const backend::EnergyBalanceResult got = simulator().run_energy_balance_multiband(*scene_, r);
    expect_mostly_cpus(got, cpu);
    // Results are stored band after band, so the last band is the final 200 values.
    const auto last_band = [](const std::vector<float>& v) {
        return std::vector<float>(v.end() - kCanopyPrimitives, v.end());
    };
    // The full comparison lets 130 of 13000 values differ, which could hide errors confined to one
    // band. Taken alone, the last band may have only 2 of its 200 off. The fields not filled here
    // are empty on both sides and pass.
    backend::EnergyBalanceResult got_last, cpu_last;
    got_last.top = last_band(got.top);
    got_last.bottom = last_band(got.bottom);
    cpu_last.top = last_band(cpu.top);
    cpu_last.bottom = last_band(cpu.bottom);
    expect_mostly_cpus(got_last, cpu_last);
    EXPECT_GT(got.execution.dispatch_seconds, 0.0);
}

// A partitioned run: the CPU's four partitioned outputs and flags (the
// leaves split their absorption, the ground does not), two- and one-sided,
// in one launch and in band chunks.
struct PartitionedRun {
    int32_t bands;
    bool two_sided;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure messages instead of its raw bytes.
void PrintTo(const PartitionedRun& r, std::ostream* os) {
    *os << r.bands << " bands, " << (r.two_sided ? "two-sided" : "one-sided");
}

// Takes the scenes and helpers from the twin fixture and adds only the parameter.
class PartitionedMultibandTwin : public EnergyBalanceProgramsTwin,
                                 public ::testing::WithParamInterface<PartitionedRun> {};

TEST_P(PartitionedMultibandTwin, GivesTheCpusPartitionedBands) {
    const PartitionedRun run = GetParam();
    build_both([&](auto& s) { describe_leaf_canopy(s, run.bands, true); });
    std::vector<float> sun;
    // Falls by 5 per band and is still 480 at band 64, so every band is lit and no two are alike.
    for (int32_t b = 0; b < run.bands; ++b) sun.push_back(800.0f - 5.0f * static_cast<float>(b));
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = run.bands;
    r.n_samples = 2;
    r.max_depth = 4;
    r.sun_irradiance = requests::vector_view(sun.data(), run.bands);
    r.sun_direction = {0.3f, 0.1f, 0.9f};
    r.two_sided = run.two_sided;
    r.num_threads = 2;
    const embree::EnergyBalanceResult cpu = embree::render_energy_balance_multiband(cpu_, r);
    const backend::EnergyBalanceResult got = simulator().run_energy_balance_multiband(*scene_, r);
    expect_mostly_cpus(got, cpu);
    // The fixture splits: each band's leaves keep a part of their radiation,
    // between none and all of it, and the ground keeps none.
    const std::size_t n = kCanopyPrimitives, last = static_cast<std::size_t>(run.bands - 1) * n;
    // Checked before the loop below indexes into the last band.
    ASSERT_EQ(cpu.partitioned_top.size(), static_cast<std::size_t>(run.bands) * n);
    for (const std::size_t band : {std::size_t{0}, last}) {
        int32_t split = 0;
        // Starts at 2 to leave out the ground. The comparisons are strict, so a leaf that received
        // nothing is not counted as split; more than 150 of the 198 leaf triangles have to be.
        for (std::size_t i = 2; i < n; ++i)
            split += cpu.partitioned_top[band + i] > 0.05f * cpu.top[band + i] &&
                     cpu.partitioned_top[band + i] < 0.95f * cpu.top[band + i];
        EXPECT_GT(split, 150);
        // The first value of each band belongs to a ground triangle.
        EXPECT_EQ(got.partitioned_top[band], 0.0f);
    }
    // One flag per primitive, not per band: 0 for the two ground triangles and 1 for every leaf
    // triangle.
    std::vector<uint8_t> flags(n, 1);
    flags[0] = flags[1] = 0;
    EXPECT_EQ(got.absorption_partition_valid, flags);
}

// The first two runs differ only in the number of sides; the third needs more than one chunk of
// bands.
INSTANTIATE_TEST_SUITE_P(Runs, PartitionedMultibandTwin,
                         ::testing::Values(PartitionedRun{2, true}, PartitionedRun{2, false},
                                           PartitionedRun{65, true}),
                         [](const ::testing::TestParamInfo<PartitionedRun>& p) {
                             // Builds names such as 2BandsTwoSided. GoogleTest requires them to be
                             // unique and made of letters, digits and underscores, so the text
                             // from PrintTo, which has spaces, would not do.
                             return std::to_string(p.param.bands) + (p.param.two_sided ? "BandsTwoSided" : "BandsOneSided");
                         });

// The multiband driver's refusals in their order.
TEST_F(EnergyBalanceProgramsTwin, MultibandDriverRefusesInOrder) {
    build_both([](auto& s) {
        describe_leaf_canopy(s);
        s.build();
    });
    // A directional sky for two bands needs 2 * 16 * 32 = 1024 values and gets 1023. The optics
    // have their full 400, so the split-optics rows fail for a missing array and not for a wrong
    // length.
    const std::vector<float> table(2 * 512 - 1, 1.0f), optics(2 * kCanopyPrimitives, 0.2f);
    const auto view = [](const std::vector<float>& v) { return requests::vector_view(v.data(), static_cast<int64_t>(v.size())); };
    struct Case {
        const char* name;
        // A std::function here, because several edits capture the arrays above.
        std::function<void(requests::EnergyBalanceMultibandRequest&)> edit;
        const char* message;
    };
    // The first two rows each carry two faults, and the message expected is that of the earlier
    // check; this is what fixes the order.
    const Case cases[] = {
        {"no bands before no samples", [](auto& r) { r.n_bands = 0; r.n_samples = 0; },
         "run_energy_balance_multiband: n_bands must be > 0"},
        {"no samples before no depth", [](auto& r) { r.n_samples = 0; r.max_depth = 0; },
         "run_energy_balance_multiband: n_samples must be > 0"},
        {"no depth", [](auto& r) { r.max_depth = 0; }, "run_energy_balance_multiband: max_depth must be > 0"},
        {"more bands than the scene", [](auto& r) { r.n_bands = 3; },
         "run_energy_balance_multiband: n_bands must not exceed the scene's band count "
         "(n_bands 3, scene bands 2)"},
        {"table one short", [&](auto& r) { r.sky_directional_table = view(table); },
         "run_energy_balance_multiband: directional sky must have n_bands * 16 * 32 values"},
        {"albedos one band", [&](auto& r) { r.sw_albedos = requests::vector_view(optics.data(), kCanopyPrimitives); },
         "run_energy_balance_multiband: sw_albedos must have n_bands * n_primitives values"},
        {"transmittance without reflectance", [&](auto& r) { r.sw_transmittance = view(optics); },
         "run_energy_balance_multiband: split optics require front reflectance, back reflectance, and transmittance "
         "arrays with n_bands * n_primitives values"},
        {"reflectance without back", [&](auto& r) { r.sw_reflectance = view(optics); r.sw_transmittance = view(optics); },
         "run_energy_balance_multiband: split optics require front reflectance, back reflectance, and transmittance "
         "arrays with n_bands * n_primitives values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a request that fits the scene and breaks it through its edit alone.
        requests::EnergyBalanceMultibandRequest r;
        r.n_bands = 2;
        r.n_samples = 2;
        c.edit(r);
        try {
            simulator().run_energy_balance_multiband(*scene_, r);
            ADD_FAILURE() << "no refusal";
        } catch (const std::exception& e) {  // the band count's is an invalid argument, as on every module
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Each primitive of a 200-leaf canopy absorbs the CPU's multiband radiation
// (total, direct, sunlit fraction; both faces), in every launch order and
// shape, through either pipeline.
TEST_F(EnergyBalanceProgramsTwin, CanopyPrimitivesAbsorbTheCpusMultibandRadiation) {
    build_both([](auto& s) {
        describe_leaf_canopy(s);
        s.build();
    });
    ASSERT_EQ(cpu_.n_primitives(), kCanopyPrimitives);
    const float sun[2] = {800.0f, 600.0f};
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = 2;
    r.n_samples = 4;
    r.max_depth = 6;
    r.sun_irradiance = requests::vector_view(sun, 2);
    // No sky array is given, so the request brings only the sun.
    r.sun_direction = {0.3f, 0.1f, 0.9f};
    r.num_threads = 2;
    const embree::EnergyBalanceResult cpu = embree::render_energy_balance_multiband(cpu_, r);
    struct Launch {
        unsigned long long order;
        unsigned depth;
        bool mesh;
    };
    // The depth of 4 must equal n_samples. The last entry sends the same request through the mesh
    // pipeline, which is possible because this scene holds no turbid medium.
    for (const Launch l : {Launch{0, 1, false}, Launch{4, 1, false}, Launch{2, 4, false}, Launch{6, 1, true}}) {
        SCOPED_TRACE("launch order " + std::to_string(l.order) + " depth " + std::to_string(l.depth) +
                     (l.mesh ? " mesh pipeline" : ""));
        library_.shuffle_launches(l.order);
        const embree::EnergyBalanceResult got = run_twin_bands(r, l.depth, l.mesh);
        expect_mostly_cpus(got, cpu);
    }
    // The fixture has lit leaves and leaves in others' shade.
    EXPECT_GT(std::count(cpu.sunlit_fraction.begin(), cpu.sunlit_fraction.end(), 1.0f), 20);
    // Exactly 1 means that every sample saw the sun, so anything below it marks a primitive at
    // least partly shaded.
    EXPECT_GT(std::count_if(cpu.sunlit_fraction.begin(), cpu.sunlit_fraction.end(), [](float f) { return f < 1.0f; }),
              20);
}

// Ground inside nine nested media at once: the CPU refuses the run with its
// transport failure; the program sets the same bit in the launch's status
// and leaves the ground's results not a number.
TEST_F(EnergyBalanceProgramsTwin, NinthContainingMediumSetsTheCpusFailureBit) {
    build_both([](auto& s) {
        s.set_num_bands(1);
        s.upload_spectral_params({0.3f});
        std::vector<int32_t> map{-1};
        // Makes ten materials and a map of ten entries. Material 0, the ground, has -1 from the
        // initial value, and material k + 1 bounds medium k.
        for (int k = 0; k <= 9; ++k) {
            s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
            if (k < 9) map.push_back(k);
        }
        s.set_optical_turbid_media(std::vector<float>(9, 0.1f), std::vector<int32_t>(9, 0), std::vector<int32_t>(9, 1),
                                   std::vector<float>(9, 0.0f), map);
        // Lies at z = 0 and reaches 1 m each way, well inside the innermost box, so every point of
        // it is in all nine media.
        s.add_instance(test::add_square_mesh(s, 0.0f, 1.0f, 0), 0, 0, 0, 1);
        // Nested, no two walls in one plane: a probe meets every boundary.
        for (int k = 0; k < 9; ++k) {
            // Each box is 0.1 m larger on every side than the one before: from 2 by 2 by 1 half
            // extents for k = 0 to 2.8 by 2.8 by 1.8 for k = 8.
            const float e = 0.1f * static_cast<float>(k);
            s.add_instance(test::add_box_mesh(s, {-2 - e, -2 - e, -1 - e}, {2 + e, 2 + e, 1 + e}, k + 1), 0, 0, 0, 1);
        }
        s.set_field_program_requirements(backend::compiler_field_program_requirements(
            "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, 0x3, false, 1, std::string(64, 'a')));
        s.build();
    });
    requests::EnergyBalanceMultibandRequest r;
    r.n_bands = 1;
    r.n_samples = 2;
    r.num_threads = 1;
    // The CPU's refusal sets the reference: this must be the transport failure and not some other
    // exception.
    EXPECT_THROW(embree::render_energy_balance_multiband(cpu_, r), backend::TransportFailure);
    uint32_t status = 0;
    const embree::EnergyBalanceResult got = run_twin_bands(r, 1, false, &status);
    // Compares the whole word, so any further bit would fail the test as well.
    EXPECT_EQ(status, static_cast<uint32_t>(backend::kActiveRegionCapacityExceeded));
    // The result buffers were uploaded as zeros, so a NaN in the ground's two triangles can only
    // have been written by the program.
    EXPECT_TRUE(std::isnan(got.top[0]));
    EXPECT_TRUE(std::isnan(got.top[1]));
}

}  // namespace
