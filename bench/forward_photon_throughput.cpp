// Forward and flux photons per second at one thread and at all cores, for a
// mesh canopy and for a turbid (volume) canopy over the same ground.
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/contract/compiler_field_program_requirements.h"
#include "common/geometry/vector_math.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/photons/flux_renderer.h"
#include "embree/integrators/photons/forward_renderer.h"
#include "leaf_layer.h"

namespace {

using namespace tarn;
using tarn::embree::EmbreeSceneManager;

// The corners run counter-clockwise seen from above, so the normal points up.
int32_t add_quad(EmbreeSceneManager& s, float lo, float hi, float z, int32_t material) {
    return s.add_mesh({{lo, lo, z}, {hi, lo, z}, {hi, hi, z}, {lo, hi, z}}, {}, {{0, 1, 2}, {0, 2, 3}}, material, {});
}

// The ground and the foliage take materials 0 and 1 in both variants; only the foliage geometry,
// the turbid medium and the declared requirements change with the flag.
void build(EmbreeSceneManager& s, bool turbid) {
    s.set_num_bands(3);
    s.upload_spectral_params({0.1f, 0.15f, 0.2f, 0.05f, 0.1f, 0.05f, 0.05f, 0.1f, 0.05f, 0.02f, 0.1f, 0.03f, 1, 1, 1});
    s.add_material(MaterialType::RegisteredSurface, 0, EnergyPolicy::Reject, kSurfaceLambertianId);
    s.add_material(MaterialType::RegisteredSurface, 3, EnergyPolicy::Rescale, kSurfaceDiffuseTransmitterId);
    s.add_instance(add_quad(s, 0, 20, 0, 0), 0, 0, 0, 1);
    if (turbid) {
        std::vector<float3> v;
        // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z, so k = 5 is (21,
        // -1, 4). The box reaches 1 m past the 20 m tile on each side, which keeps its side walls
        // outside the tile.
        for (int k = 0; k < 8; ++k) v.push_back({(k & 1) ? 21.0f : -1.0f, (k & 2) ? 21.0f : -1.0f, (k & 4) ? 4.0f : 1.0f});
        // Corner indices of the six faces, ordered so that the normals point out of the box; each
        // face is then split along its first diagonal.
        const int q[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        std::vector<int3> t;
        for (const auto& f : q) {
            t.push_back({f[0], f[1], f[2]});
            t.push_back({f[0], f[2], f[3]});
        }
        s.set_optical_turbid_media({1.0f}, {0}, {1}, {0.05f}, {-1, 0});
        s.add_instance(s.add_mesh(v, {}, t, 1, {}), 0, 0, 0, 1);
    } else {
        // Leaves filling the same volume, LAI about 3.
        bench::add_leaf_layer(s, 60000, {20.0f, 1.0f, 3.0f, 0.15f, 1, 1});
    }
    s.set_emitter(0, normalized(float3{0.3f, 0.2f, 0.9f}), 12);
    // The period equals the ground's edge, so neighbouring copies of the ground meet without gaps.
    s.set_repetitive(20, 20.0f, 20.0f);
    // One metre above the turbid box's top at 4 m.
    s.set_measurement_plane(5.0f);
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        "optical_surface", "constant", 0, 0, 0, 0, 0, 0, 0x1, turbid ? 0x3 : 0x1, false, 1, std::string(64, 'a')));
    s.build();
}

}  // namespace

int main() {
    for (const bool turbid : {false, true}) {
        // Built once per canopy and shared by both thread counts, so the build stays outside the
        // timed spans.
        EmbreeSceneManager s;
        build(s, turbid);
        std::printf("%s canopy:\n", turbid ? "turbid" : "mesh (60,000 leaves)");
        for (const int threads : {1, omp_get_max_threads()}) {
            const int64_t photons = 400000;
            const auto t0 = std::chrono::steady_clock::now();
            // The ground, then the bottom, middle and top of the foliage. The request is given the
            // array and its length separately, so the two must agree and the array must live until
            // the render returns.
            const float heights[4] = {0.0f, 1.0f, 2.5f, 4.0f};
            requests::ForwardRequest forward;
            forward.nx = forward.ny = 4;
            forward.layer_heights = heights;
            forward.layer_height_count = 4;
            forward.num_photons = photons;
            forward.num_bands = 3;
            forward.num_threads = threads;
            embree::render_forward(s, forward);
            const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Photons launched over wall time: 400,000 in 0.5 s print as 0.800.
            std::printf("  forward %2d thread(s): %8.3f Mphotons/s\n", threads, photons / sec * 1e-6);
            const auto t1 = std::chrono::steady_clock::now();
            requests::FluxRequest flux;
            flux.nx = flux.ny = 4;
            flux.num_photons = photons;
            flux.num_bands = 3;
            flux.rr_depth = 3;
            flux.decompose = true;
            flux.num_threads = threads;
            embree::render_flux(s, flux);
            const double flux_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            std::printf("  flux    %2d thread(s): %8.3f Mphotons/s\n", threads, photons / flux_seconds * 1e-6);
        }
    }
    return 0;
}
