// The passive and active microwave drivers: one procedure, two pipelines.
// Sizes, the material map and the channel count are refused before any
// buffer; the film, hit and random-number buffers stay in the simulator for
// calls of the same shape, so their random streams continue from the last
// call that completed.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/scene/table_entry.h"
#include "optix/device/device_buffer.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/drivers/built_scene_check.h"
#include "optix/simulator/drivers/photon_driver_support.h"
#include "optix/simulator/launch_grid_batches.h"
#include "optix/simulator/microwave_params.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

// The step names given to the CUDA and OptiX checks, one set per driver, so that an error tells
// which of the two failed and where. Both sets are filled by position: a field added or moved here
// must be added or moved in both lists.
struct MicrowaveSteps {
    const char* film;
    const char* film_zero;
    const char* hits;
    const char* rngs;
    const char* rngs_up;
    const char* mueller;
    const char* mueller_up;
    const char* cos_theta;
    const char* cos_theta_up;
    const char* dphi;
    const char* dphi_up;
    const char* specular;
    const char* specular_up;
    const char* materials;
    const char* materials_up;
    const char* map;
    const char* map_up;
    const char* params;
    const char* params_up;
    const char* launch;
    const char* sync;
    const char* download;
};

constexpr MicrowaveSteps kPassiveSteps = {
    "mw film",  "mw film zero", "mw hits",    "mw rngs",   "mw rngs up", "mw mueller lut",  "mw lut up",
    "mw cdf cts", "mw cct up",  "mw cdf dphi", "mw cph up", "mw specular lut", "mw specular up", "mw mats",
    "mw mats up", "mw map",     "mw map up",  "mw params", "mw params up", "launch mw",   "sync mw",
    "download mw"};
constexpr MicrowaveSteps kActiveSteps = {
    "mw active film",       "mw active film zero",  "mw active hits",        "mw active rngs",
    "mw active rngs up",    "mw active lut M",      "mw active lut M up",    "mw active lut Cct",
    "mw active lut Cct up", "mw active lut Cph",    "mw active lut Cph up",  "mw active specular lut",
    "mw active specular up", "mw active mats",      "mw active mats up",     "mw active map",
    "mw active map up",     "mw active params",     "mw active params up",   "launch mw active",
    "sync mw active",       "download mw active"};

// Decides whether a material brings lookup tables. The check and the upload both ask this
// function, so a table that is uploaded has had its size checked.
bool has_tables(const MwMaterialInput& m) { return (m.type == 2 || m.type == 3) && !m.mueller.empty(); }

// Refuses what would be read past a table or index past the materials.
void check_microwave(const MicrowaveParams& p, std::size_t scene_materials, bool active) {
    // Both drivers accept one or four channels; two channels are accepted for the passive one
    // alone.
    if (active ? !(p.n_channels == 1 || p.n_channels == 4)
               : !(p.n_channels == 1 || p.n_channels == 2 || p.n_channels == 4)) {
        throw std::invalid_argument(active ? "n_channels must be 1 or 4" : "n_channels must be 1, 2 or 4");
    }
    for (const MwMaterialInput& m : p.materials) {
        if (!has_tables(m)) continue;
        // The sizes follow from the dimensions. Dimensions 4, 3 and 2 give 24 cells, so mueller
        // needs 24 x 16 = 384 floats, dphi needs 24 and cos_theta needs 4 x 3 = 12. Longer tables
        // pass, and the upload ignores their tail.
        std::uint64_t cells = 1;
        for (const std::int32_t d : m.dims) {
            // Tested before the cast, since a negative dimension would become a very large
            // unsigned factor.
            if (d < 0) throw std::invalid_argument("microwave lookup table is smaller than its dimensions");
            cells *= static_cast<std::uint64_t>(d);
        }
        const std::uint64_t ab = static_cast<std::uint64_t>(m.dims[0]) * static_cast<std::uint64_t>(m.dims[1]);
        // The specular table is optional and belongs to type 3. Its size is checked under the same
        // condition that later decides whether it is uploaded.
        const bool specular = m.type == 3 && !m.specular.empty() && m.specular_count > 0;
        if (m.mueller.size() < cells * 16 || m.cos_theta.size() < ab || m.dphi.size() < cells ||
            (specular && m.specular.size() < static_cast<std::uint64_t>(m.specular_count) * 16)) {
            throw std::invalid_argument("microwave lookup table is smaller than its dimensions");
        }
    }
    // An empty map is accepted. One that is given must cover the scene's materials, and an entry
    // is either -1 or an index into p.materials.
    if (!p.material_map.empty()) {
        if (p.material_map.size() < scene_materials) {
            throw std::invalid_argument("material_map must cover every scene material");
        }
        for (const std::int32_t k : p.material_map) {
            if (k != -1 && !table_has_entry(k, p.materials.size())) {
                throw std::invalid_argument("material_map entries must be -1 or a microwave material index");
            }
        }
    }
}

// Copies a host array into a new device buffer. A count of zero skips the copy, which an empty map
// or material list relies on.
template <class T>
cuda::DeviceBuffer<T> upload(const T* values, std::size_t count, const char* alloc_step, const char* up_step) {
    cuda::DeviceBuffer<T> buffer;
    check_cuda(buffer.allocate(count), alloc_step);
    if (count > 0) check_cuda(cuda::copy_to_device(buffer.data(), values, count * sizeof(T)), up_step);
    return buffer;
}

}  // namespace

// Gives each pixel its own PCG stream, following the usual seeding with sequence 7 + 13i and
// initial state 31 + 17i. Pixel 0 gets increment 15 and state 46 x kMultiplier + 15; pixel 1 gets
// increment 41 and state 89 x kMultiplier + 41. Unsigned wraparound is intended.
PcgState microwave_pixel_seed(std::uint64_t i) {
    constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
    PcgState s;
    // Twice a number plus one is odd, which the generator needs to reach its full period.
    s.increment = 2 * (7 + 13 * i) + 1;
    s.state = (s.increment + 31 + 17 * i) * kMultiplier + s.increment;
    return s;
}

// Releases the four kept buffers and clears their pointers, so calling it twice or after a partly
// failed allocation does no harm. The shape becomes -1, -1, which no real call can match, so the
// next run allocates and seeds again.
void Simulator::free_microwave() noexcept {
    for (void** p : {&mw_.film, &mw_.hits, &mw_.rngs, &mw_.next_rngs}) {
        if (*p != nullptr) cuda::release(*p);
        *p = nullptr;
    }
    mw_.shape = {-1, -1};
}

// Checks the input, readies pipelines and kept buffers, packs the materials, launches in batches
// and downloads the film. The active flag selects the step names, the channel rule and the
// pipeline variant; the rest is shared.
std::vector<float> Simulator::run_microwave(SceneManager& scene, const MicrowaveParams& p, bool active) {
    const MicrowaveSteps& steps = active ? kActiveSteps : kPassiveSteps;
    require_built_scene(scene);
    check_microwave(p, scene.materials().size(), active);

    init();
    init_mw_pipeline();
    const std::vector<HitGroupData> hit_groups = scene.get_hitgroup_data();
    build_sbt_mw(HitGroupDataList(hit_groups));
    if (active) {
        init_mw_active_pipeline();
        build_sbt_mw_active(HitGroupDataList(hit_groups));
    }
    const SceneData data = scene.get_scene_data();
    // A negative sensor size counts as zero. The film then has no values and the call returns an
    // empty vector.
    const std::int32_t width = std::max(data.sensor.width, 0);
    const std::int32_t height = std::max(data.sensor.height, 0);
    // Multiplied in 64 bits, since both factors are 32-bit. A sensor of 64 by 32 has 2,048 pixels,
    // and with four channels the film holds 8,192 floats.
    const std::int64_t pixels = std::int64_t{width} * height;
    const std::size_t film_values = static_cast<std::size_t>(pixels) * static_cast<std::size_t>(p.n_channels);

    // The shape is the pixel count and the channel count. A change of channels alone therefore
    // restarts the random streams, while 200 by 100 and 100 by 200 pixels share the same buffers
    // and streams.
    if (mw_.shape != std::make_pair(static_cast<std::int32_t>(pixels), p.n_channels)) {
        free_microwave();
        // At least one byte is requested, so an empty sensor does not ask for an allocation of
        // size zero.
        check_cuda(cuda::allocate(&mw_.film, std::max<std::size_t>(film_values * sizeof(float), 1)), steps.film);
        check_cuda(cuda::allocate(&mw_.hits, std::max<std::size_t>(pixels * kMicrowaveHitBytes, 1)), steps.hits);
        check_cuda(cuda::allocate(&mw_.rngs, std::max<std::size_t>(pixels * sizeof(PcgState), 1)), steps.rngs);
        check_cuda(cuda::allocate(&mw_.next_rngs, std::max<std::size_t>(pixels * sizeof(PcgState), 1)), steps.rngs);
        // Seeds go into rngs alone; next_rngs is the buffer the launch writes to.
        std::vector<PcgState> seeds(static_cast<std::size_t>(pixels));
        for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i] = microwave_pixel_seed(i);
        if (!seeds.empty()) {
            check_cuda(cuda::copy_to_device(mw_.rngs, seeds.data(), seeds.size() * sizeof(PcgState)), steps.rngs_up);
        }
        // Recorded last. If an allocation or the seed upload throws, the shape stays at -1, -1 and
        // the next call starts afresh instead of using half-prepared buffers.
        mw_.shape = {static_cast<std::int32_t>(pixels), p.n_channels};
    }
    // Cleared on every call, because a film kept from an earlier call still holds that call's
    // values.
    if (film_values > 0) check_cuda(cuda::fill_zero(mw_.film, film_values * sizeof(float)), steps.film_zero);

    std::vector<MwMaterialRecord> records(p.materials.size());
    // Owns the lookup tables until the function returns, as the records store bare device
    // addresses. A material adds at most four: mueller, cos_theta, dphi and specular.
    std::vector<cuda::DeviceBuffer<float>> tables;
    tables.reserve(4 * p.materials.size());
    for (std::size_t k = 0; k < p.materials.size(); ++k) {
        const MwMaterialInput& m = p.materials[k];
        MwMaterialRecord& r = records[k];
        r.type = m.type;
        // Type 1 carries plain numbers, packed by byte offset: values[8] at 40, the model number
        // at 44, and two further parameters at 48 and 52. The offsets must agree with the layout
        // of MwMaterialRecord and with the device code that reads it.
        if (m.type == 1) {
            std::copy_n(m.values, 8, r.values);
            // A value that is not positive is replaced by a default: 0.008 for values[10] and 0.04
            // for values[11].
            const float v11 = m.values[10] > 0.0f ? m.values[10] : 0.008f;
            const float v12 = m.values[11] > 0.0f ? m.values[11] : 0.04f;
            // The model number arrives as a float and is cut towards zero, so 2.0 becomes 2. It is
            // stored as an integer, not as float bits.
            const auto model = static_cast<std::int32_t>(m.values[9]);
            std::memcpy(reinterpret_cast<unsigned char*>(&r) + 40, &m.values[8], 4);
            std::memcpy(reinterpret_cast<unsigned char*>(&r) + 44, &model, 4);
            std::memcpy(reinterpret_cast<unsigned char*>(&r) + 48, &v11, 4);
            std::memcpy(reinterpret_cast<unsigned char*>(&r) + 52, &v12, 4);
        } else if (m.type == 2 || m.type == 3) {
            // Type 2 takes eight leading values and type 3 takes seven. Their tables, if there are
            // any, follow below.
            std::copy_n(m.values, m.type == 2 ? 8 : 7, r.values);
        }
        if (has_tables(m)) {
            // The same products as in check_microwave, so the uploads read no more than was
            // checked there.
            const std::size_t cells = static_cast<std::size_t>(m.dims[0]) * m.dims[1] * m.dims[2];
            const std::size_t ab = static_cast<std::size_t>(m.dims[0]) * m.dims[1];
            tables.push_back(upload(m.mueller.data(), cells * 16, steps.mueller, steps.mueller_up));
            r.slot40 = device_address(tables.back().data());
            tables.push_back(upload(m.cos_theta.data(), ab, steps.cos_theta, steps.cos_theta_up));
            r.slot48 = device_address(tables.back().data());
            tables.push_back(upload(m.dphi.data(), cells, steps.dphi, steps.dphi_up));
            r.dphi = device_address(tables.back().data());
            r.a = m.dims[0];
            r.b = m.dims[1];
            r.c = m.dims[2];
            // Without a specular table the record keeps its initial specular fields.
            if (m.type == 3 && !m.specular.empty() && m.specular_count > 0) {
                tables.push_back(upload(m.specular.data(), static_cast<std::size_t>(m.specular_count) * 16,
                                        steps.specular, steps.specular_up));
                r.specular = device_address(tables.back().data());
                r.specular_count = m.specular_count;
            }
        }
    }
    const cuda::DeviceBuffer<MwMaterialRecord> materials =
        upload(records.data(), records.size(), steps.materials, steps.materials_up);
    const cuda::DeviceBuffer<std::int32_t> map =
        upload(p.material_map.data(), p.material_map.size(), steps.map, steps.map_up);

    // The host copy stays in use after the upload below: every batch changes its own fields in it
    // and sends the whole struct again.
    MicrowaveLaunchParams launch_params;
    launch_params.film = device_address(mw_.film);
    launch_params.width = width;
    launch_params.height = height;
    launch_params.channels = p.n_channels;
    launch_params.traversable = data.traversable;
    launch_params.materials = device_address(materials.data());
    launch_params.material_count = static_cast<std::int32_t>(records.size());
    launch_params.material_map = device_address(map.data());
    launch_params.material_map_count = static_cast<std::int32_t>(p.material_map.size());
    launch_params.frequency = p.frequency;
    // Speed of light in metres per second over the frequency in hertz, giving metres: 1.4e9 Hz
    // gives about 0.214 m.
    launch_params.wavelength = 2.998e8f / p.frequency;
    launch_params.air_temperature = p.air_temperature;
    // With the atmosphere switched off the optical depth is zero, whatever the caller passed in
    // atm_tau.
    launch_params.atm_tau = p.include_atmosphere ? p.atm_tau : 0.0f;
    launch_params.sensor = data.sensor;
    launch_params.max_depth = p.max_depth;
    launch_params.spp = p.spp;
    launch_params.hits = device_address(mw_.hits);
    // Streams are read from one buffer and written to the other. If a batch fails, the starting
    // states are still in rngs, and a repeated call begins from them.
    launch_params.rngs = device_address(mw_.rngs);
    launch_params.next_rngs = device_address(mw_.next_rngs);
    launch_params.pixels = static_cast<std::int32_t>(pixels);
    launch_params.scene_size_x = data.scene_size_x;
    launch_params.scene_size_y = data.scene_size_y;
    launch_params.scene_top = data.scene_max[2];
    launch_params.scene_bottom = data.scene_min[2];
    launch_params.repetitions = data.repetitions;
    const cuda::DeviceBuffer<MicrowaveLaunchParams> params =
        upload(&launch_params, 1, steps.params, steps.params_up);

    const PipelineVariant variant = active ? PipelineVariant::active_microwave : PipelineVariant::passive_microwave;
    // Pixels x rays cut into batches; a pixel whose rays are cut keeps its
    // sums in its hit slot between them.
    const int samples = p.spp > 0 ? p.spp : 1;
    run_launch_boxes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     static_cast<std::uint32_t>(samples), launch_batch_items(), steps.sync, [&](const LaunchBox& box) {
                         // The box origin tells the device where this batch lies in the image and
                         // in the ray count. The third extent is passed as first_sample and
                         // batch_samples, and optixLaunch itself gets a depth of 1, so one launch
                         // index handles all rays of its pixel in the batch.
                         launch_params.launch_origin[0] = box.origin[0];
                         launch_params.launch_origin[1] = box.origin[1];
                         launch_params.first_sample = static_cast<std::int32_t>(box.origin[2]);
                         launch_params.batch_samples = static_cast<std::int32_t>(box.size[2]);
                         launch_params.stop_word = launch_stop_.lowered_word();
                         // Has to precede the launch, which reads its parameters from this device
                         // buffer.
                         check_cuda(cuda::copy_to_device(params.data(), &launch_params, sizeof(launch_params)),
                                    steps.params_up);
                         // Created before the launch so that check_optix can add what was logged
                         // during it to an error.
                         const OptiXLogCapture log;
                         launch_stop_.run(context().stream, steps.launch, [&] {
                             const OptixResult launched =
                                 optixLaunch(pipeline(variant), static_cast<CUstream>(context().stream),
                                             reinterpret_cast<CUdeviceptr>(params.data()),
                                             sizeof(MicrowaveLaunchParams), &table(variant), box.size[0], box.size[1], 1);
                             check_optix(launched, steps.launch, log);
                         });
                     });
    // Read back after the last batch. An empty film skips the copy and is returned as an empty
    // vector.
    std::vector<float> film(film_values);
    if (film_values > 0) {
        check_cuda(cuda::copy_to_host(film.data(), mw_.film, film_values * sizeof(float)), steps.download);
    }
    // The call has its film: the streams its pixels' last batches left are
    // the ones the next call of this shape continues.
    std::swap(mw_.rngs, mw_.next_rngs);
    return film;
}

std::vector<float> Simulator::simulate_microwave(SceneManager& scene, const MicrowaveParams& params) {
    return run_microwave(scene, params, false);
}

std::vector<float> Simulator::simulate_active_microwave(SceneManager& scene, const MicrowaveParams& params) {
    return run_microwave(scene, params, true);
}

}  // namespace tarn::optix
