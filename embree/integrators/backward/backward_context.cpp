/*
 * Gathers what a backward render reads of the scene into one BackwardContext. The scene's offsets,
 * light and, for thermal renders, temperatures are checked first; then the closures, sensor,
 * spectral data, primitive state and media are collected, and last come the choices that depend on
 * them, such as camera packets. Several fields are raw pointers into data the scene holds, so the
 * scene must outlive the context and keep those arrays in place while it is used.
 */
#include "embree/integrators/backward/backward_context.h"

#include <algorithm>

#include "common/illumination/sky_radiance.h"
#include "common/scene/table_entry.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

// Needs table, table_size and sky to be set. make_backward_context calls it on the half-built
// context to fill uniform_sky, so those three are assigned before that loop.
float BackwardContext::selected_sky_radiance(const float3& d, int32_t band) const noexcept {
    return illumination::sky_radiance(table, table_size, sky.directional_offset, sky.hosek_wilkie_offset,
                                              sky.sun_direction, sky.uniform_offset, d, band);
}

BackwardContext make_backward_context(const SceneRays& rays, int32_t max_depth, int32_t rr_depth,
                                      const requests::ProductRequest& request, const backend::SensorData* sensor) {
    const EmbreeSceneManager& scene = rays.scene();
    // Every offset into the spectral table is checked here, once, so no read
    // during the render can leave it; then the light and the temperatures
    // the render reads.
    scene.check_spectral_reads(HostScene::SpectralReads::everything);
    scene.check_scene_light(HostScene::LightReads::sun_and_sky, scene.num_bands());
    // Only thermal renders depend on emitting temperatures, so a scene in another mode is not held
    // to this check.
    if (scene.emission_modes().mode() == EmissionMode::Thermal)
        scene.check_emitting_temperatures(HostScene::EmissionReads::thermal_image);
    BackwardContext c;
    c.rays = rays;
    c.closures = scene.closure_view();
    c.constant_surfaces = std::make_shared<const surface::ConstantSurfaceOptics>(c.closures);
    // The view holds a plain pointer to the table that the shared_ptr owns. Copies of the context
    // share that ownership, so the pointer stays valid in each copy. The table is built from the
    // closures first, and only then linked into them.
    c.closures.constant_surfaces = c.constant_surfaces.get();
    c.sensor = sensor != nullptr ? *sensor : scene.sensor();
    c.width = c.sensor.width;
    c.height = c.sensor.height;
    c.bands = scene.num_bands();
    c.max_depth = max_depth;
    c.rr_depth = rr_depth;
    c.request = request;
    c.mode = scene.emission_modes().mode();
    c.sun = scene.emitter().direction;
    c.table = scene.spectral_params().data();
    c.table_size = scene.spectral_params().size();
    const int32_t sun_offset = scene.emitter().spectral_offset;
    // A sun block that does not fit the table gives null, which solar_irradiance reads as zero.
    // With offset 8 and 4 bands, solar[0] to solar[3] are table entries 8 to 11.
    c.solar = table_has_block(sun_offset, c.bands, c.table_size) ? c.table + sun_offset : nullptr;
    c.sky = scene.sky();
    // With neither a directional nor a Hosek-Wilkie sky the radiance is the same in all
    // directions, so the zenith stands for them all. Otherwise uniform_sky stays empty, and
    // sky_radiance evaluates the sky per direction.
    if (c.sky.directional_offset < 0 && c.sky.hosek_wilkie_offset < 0)
        for (int32_t b = 0; b < c.bands; ++b) c.uniform_sky.push_back(c.selected_sky_radiance({0, 0, 1}, b));
    c.repetition = scene.repetition();
    c.terrain_following = scene.terrain_following();
    c.footprints = scene.field_program_requirements() && scene.field_program_requirements()->requires_footprint;
    c.scene_max_z = scene.bounds().max_z;
    c.scene_min_z = scene.bounds().min_z;
    c.primitive_count = scene.n_primitives();
    const PrimitiveState& state = scene.primitive_state();
    c.temperatures = PrimitiveState::published(state.temperatures);
    c.temperature_count = PrimitiveState::published_count(state.temperatures);
    c.emissivities = PrimitiveState::published(state.emissivities);
    c.emissivity_count = PrimitiveState::published_count(state.emissivities);
    // Sized by the band count and zero-filled, so a short list is harmless: 4 bands with 3 listed
    // wavelengths leave the last at 0. A negative count gives an empty vector.
    c.wavelengths.assign(static_cast<std::size_t>(std::max(c.bands, 0)), 0.0f);
    const auto& w = scene.band_wavelengths();
    for (std::size_t b = 0; b < c.wavelengths.size() && b < w.size(); ++b) c.wavelengths[b] = w[b];
    const auto& media = scene.optical_turbid_media();
    c.turbid = !media.empty();
    c.media = media.data();
    c.media_count = static_cast<int32_t>(media.size());
    c.query.rays = rays;
    c.tables = turbid_scene_tables(scene);
    c.has_homogeneous = c.tables.has_homogeneous;
    c.instance_count = scene.num_instances();
    c.instance_thermal = state.current_instance_thermal(c.instance_count);
    c.instance_sif = state.current_instance_sif_spectra(c.instance_count);
    // The size follows the pointer: without current spectra for this instance count it is 0, even
    // if the state still holds older values.
    c.instance_sif_size = c.instance_sif != nullptr ? state.instance_sif_spectra.size() : 0;
    c.instance_sif_grids = transport::instance_sif_grids(state.current_instance_sif_sources(c.instance_count));
    // Packets pay while the rays of neighbouring pixels share most of their
    // traversal: measured on the ceiling benchmark's canopies, a packet of 4 x 2
    // orthographic camera rays costs a third (1e3 leaves over 256^2 pixels) to
    // a half (1e5) of eight single queries, and more than eight (about 1.4x)
    // once every pixel's footprint holds some 15 triangles (1e6 leaves).
    const auto sensor_type = static_cast<backend::SensorType>(c.sensor.type);
    // Widened to 64 bits before multiplying, since a 50000 x 50000 image exceeds the 32-bit range.
    const int64_t pixels = static_cast<int64_t>(std::max(c.width, 0)) * std::max(c.height, 0);
    // The limit is four primitives per pixel: a 256 x 256 image has 65536 pixels and takes packets
    // up to 262144 primitives.
    c.camera_packets = !c.turbid && !c.terrain_following &&
                       (sensor_type == backend::SensorType::Orthographic ||
                        sensor_type == backend::SensorType::Perspective) &&
                       static_cast<int64_t>(c.primitive_count) <= 4 * pixels;
    if (c.turbid)
        c.collision_sources = transport::TurbidCollisionSources(scene.turbid_fields(), scene.turbid_domains(),
                                                                static_cast<int32_t>(c.mode), c.instance_count);
    return c;
}

}  // namespace tarn::embree
