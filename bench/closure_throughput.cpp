// Single-thread throughput of material closures: optical closure evaluations
// per second for a constant, a bilinear-textured and an RGB2Spec material, and
// the cost of the band-mean sampling weights against the band count, with and
// without the per-build cache of constant rows.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "common/closures/material_closures.h"
#include "common/fields/field_table_view_builder.h"
#include "common/materials/field_resource_registry.h"
#include "common/state_fields/state_field_registry.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Owns the tables a scene manager would own for three diffuse materials:
// band constants, a 256 x 256 bilinear reflectance texture, and a 256 x 256
// bilinear RGB2Spec coefficient texture.
struct BenchScene {
    // Descriptors are addressed by their index in the vector, which serves as the field handle,
    // and the views point into these vectors. Adding entries while a view is in use could move the
    // storage and leave its pointers dangling.
    std::int32_t bands = 0;
    std::vector<float> wavelengths;
    std::vector<float> params;
    std::vector<FieldDescriptor> descriptors;
    std::vector<MaterialData> materials;
    std::vector<CompiledOpticalProperty> optical;
    FieldResourceRegistry textures;
    StateFieldRegistry state;
    OpticalSamplingWeightCache cache;

    explicit BenchScene(std::int32_t band_count) : bands(band_count) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.0f, 0.45f);
        // Centres of equal bands over 400 to 800 nm: 10 bands give 420, 460 and so on up to 780,
        // and a single band gives 600.
        for (std::int32_t b = 0; b < bands; ++b) wavelengths.push_back(400.0f + 400.0f * (b + 0.5f) / bands);
        // Appends one value per band to the shared parameter array and records where the run
        // starts. With 10 bands the three calls below start at offsets 0, 10 and 20 and return
        // handles 0, 1 and 2. Values stay within 0.45, so a reflectance and a transmittance
        // together stay within 0.9.
        auto band_constant = [&](FieldQuantity q) {
            const auto offset = static_cast<std::int32_t>(params.size());
            for (std::int32_t b = 0; b < bands; ++b) params.push_back(u(rng));
            descriptors.push_back({kFieldKindConstant, FieldValueType::Spectral, q, offset, bands, 0.0f, kNoField});
            return static_cast<FieldHandle>(descriptors.size() - 1);
        };
        const FieldHandle r = band_constant(FieldQuantity::Reflectance);
        const FieldHandle rb = band_constant(FieldQuantity::BackReflectance);
        const FieldHandle t = band_constant(FieldQuantity::Transmittance);

        constexpr int kSize = 256;
        // The generator carries on from the band constants, so the texel values differ between
        // band counts but repeat from run to run.
        std::vector<float> values(kSize * kSize);
        for (float& v : values) v = u(rng);
        const std::int32_t plain = textures.add_texture2d(kSize, kSize, 1, values, {}, FieldMapping::MeshUv,
                                                          FieldFilter::Bilinear, FieldWrap::Repeat,
                                                          FieldRepresentation::SpectralSamples, -1.0f,
                                                          {1, 0, 0, 0, 1, 0}, 1, {});
        std::vector<float> coefficients;
        std::uniform_real_distribution<float> c2(-2.0f, 2.0f);
        // Three interleaved coefficients per texel, matching the three channels declared below;
        // only the third varies over the texture.
        for (int i = 0; i < kSize * kSize; ++i) coefficients.insert(coefficients.end(), {1e-5f, -1e-2f, c2(rng)});
        const std::int32_t rgb = textures.add_texture2d(kSize, kSize, 3, coefficients, {}, FieldMapping::MeshUv,
                                                        FieldFilter::Bilinear, FieldWrap::Repeat,
                                                        FieldRepresentation::Rgb2Spec, -1.0f, {1, 0, 0, 0, 1, 0},
                                                        1, {});
        // The descriptor names the constant reflectance r in its last field, so r has to exist
        // before a texture is described.
        auto texture = [&](std::int32_t id, std::int32_t channels) {
            descriptors.push_back(
                {kFieldKindTexture, FieldValueType::Spectral, FieldQuantity::Reflectance, id, channels, 0.0f, r});
            return static_cast<FieldHandle>(descriptors.size() - 1);
        };
        const FieldHandle textured = texture(plain, 1);
        const FieldHandle spectral = texture(rgb, 3);

        // The three materials differ only in their reflectance field, so a difference between
        // their rates comes from that lookup. Their order (constant, bilinear, RGB2Spec) is what
        // main's names and material indices rely on.
        for (FieldHandle reflectance : {r, textured, spectral}) {
            CompiledOpticalProperty p;
            p.reflectance = reflectance;
            p.back_reflectance = rb;
            p.transmittance = t;
            p.energy_policy = EnergyPolicy::Rescale;
            MaterialData m;
            m.type = MaterialType::DiffuseTransmitter;
            // Read before the push, so the size is the index that this material's own property is
            // about to take.
            m.property_index = static_cast<std::int32_t>(optical.size());
            optical.push_back(p);
            materials.push_back(m);
        }
        // Comes last, because the cache is computed from the finished tables, and through a view
        // without the cache, since it has no contents yet.
        cache.rebuild(view(false));
    }

    // The view borrows the scene's storage, so the scene must outlive it. The flag only decides
    // whether the cache is attached, which lets the same tables be measured with and without it.
    ClosureSceneView view(bool cached) const {
        ClosureSceneView v;
        v.fields = make_field_table_view(descriptors, params, textures, state);
        v.materials = materials.data();
        v.material_count = static_cast<std::int32_t>(materials.size());
        v.optical = optical.data();
        v.optical_count = static_cast<std::int32_t>(optical.size());
        v.band_count = bands;
        v.band_wavelengths = wavelengths.data();
        v.band_wavelength_count = bands;
        v.sampling_weight_cache = cached ? &cache : nullptr;
        return v;
    }
};

// 4096 is a power of two, so callers can wrap their index with i & 4095 instead of a division.
// Bands cycle and odd points are back faces: with 10 bands, point 13 is a back face in band 3. For
// an even band count the back faces therefore fall on odd bands only.
std::vector<FieldContext> shading_points(std::int32_t bands, const std::vector<float>& wavelengths) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<FieldContext> points(4096);
    for (std::size_t i = 0; i < points.size(); ++i) {
        FieldContext& c = points[i];
        c.uv = {u(rng), u(rng)};
        c.has_uv = true;
        c.band = static_cast<std::int32_t>(i % static_cast<std::size_t>(bands));
        c.wavelength_nm = wavelengths[c.band];
        c.is_back_face = (i & 1) != 0;
    }
    return points;
}

// The body is a template parameter, so the compiler can inline it and no indirect call enters the
// timing. The body must itself make the stated number of calls, as nothing here counts them.
template <typename F>
double per_second(std::int64_t calls, F&& body) {
    const auto start = Clock::now();
    body();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(calls) / seconds;
}

// Writing a sum to a volatile is an observable effect, so the compiler cannot drop the timed loops
// as unused work.
volatile float g_sink = 0.0f;

}  // namespace

int main() {
    {
        const BenchScene scene(10);
        const ClosureSceneView view = scene.view(false);
        const auto points = shading_points(scene.bands, scene.wavelengths);
        const char* names[] = {"constant", "bilinear texture", "RGB2Spec texture"};
        constexpr std::int64_t kCalls = 4'000'000;
        std::printf("optical closure evaluations per second (1 thread, 10 bands)\n");
        for (std::size_t m = 0; m < scene.materials.size(); ++m) {
            float sum = 0.0f;
            const double rate = per_second(kCalls, [&] {
                for (std::int64_t i = 0; i < kCalls; ++i) {
                    sum += evaluate_optical_closure(view, scene.materials[m], points[i & 4095]).reflectance;
                }
            });
            g_sink = g_sink + sum;
            std::printf("  %-18s %12.3e\n", names[m], rate);
        }
    }
    std::printf("sampling weights per second against band count (1 thread)\n");
    std::printf("  %6s %16s %16s %16s\n", "bands", "constant", "constant cached", "bilinear texture");
    for (std::int32_t bands : {1, 10, 100, 400}) {
        const BenchScene scene(bands);
        const auto points = shading_points(bands, scene.wavelengths);
        // Fewer calls for more bands keep calls times bands constant: 8,000,000 calls for 1 band,
        // 800,000 for 10 and 20,000 for 400. The uncached run times thus stay of similar order if
        // a call's cost grows with the band count.
        const std::int64_t calls = 8'000'000 / bands;
        double rates[3];
        // These two arrays are read in parallel and define the printed columns: material 0 without
        // the cache, material 0 with it, and the bilinear texture without it.
        const bool cached[3] = {false, true, false};
        const std::size_t material[3] = {0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            const ClosureSceneView view = scene.view(cached[k]);
            float sum = 0.0f;
            rates[k] = per_second(calls, [&] {
                for (std::int64_t i = 0; i < calls; ++i) {
                    sum += evaluate_optical_sampling_weights(view, scene.materials[material[k]], points[i & 4095])
                               .reflectance;
                }
            });
            g_sink = g_sink + sum;
        }
        std::printf("  %6d %16.3e %16.3e %16.3e\n", bands, rates[0], rates[1], rates[2]);
    }
    return 0;
}
