// The microwave wavefront pass: every check before any Buffer, then the
// shader's three stages over each batch of rays in one submission, and the four
// result floats of each ray read back. What the shader computes (soils,
// vegetation volumes through their Mueller tables and distributions, trunks
// with the trunk-ground double bounce, max_depth events, periodic tiles) and
// the table layouts are written down in vulkan/microwave_wavefront.h.
#include <array>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/microwave/microwave_temperature_checks.h"
#include "common/scene/table_entry.h"
#include "common/validation/band_count.h"
#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"
#include "vulkan/device/dispatch_grid.h"
#include "vulkan/passes/microwave/microwave_wavefront.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_recording.h"
#include "vulkan/scene/scene_tables.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/scene/primitive_order.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "common/execution/work_batches.h"

namespace tarn::vulkan {
namespace {

constexpr const char* kPass = "microwave";
constexpr const char* kShader = "active_microwave.spv";
constexpr uint32_t kGroupSize = 64;
// Storage Buffers the host writes and reads directly, nothing preferred.
constexpr BufferMemory kMicrowaveMemory{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0};

// All counts 0 (no tables), or A, B >= 1 with a cosine count of A B, an
// azimuth count of A B C for some C >= 1 and 16 Mueller values per (a, b, c).
bool scattering_table_shape_agrees(const uint32_t* info) {
    const uint64_t mueller = info[1], cosine = info[3], azimuth = info[5], a = info[6], b = info[7];
    if (mueller == 0 && cosine == 0 && azimuth == 0) return true;
    return a >= 1 && b >= 1 && cosine == a * b && azimuth >= cosine && azimuth % cosine == 0 &&
           mueller == 16 * azimuth;
}

[[noreturn]] void refuse(const std::string& message) { throw std::invalid_argument(message); }

// Tables whose sizes the request's counts fix: the first one of another size
// is named, with its size and the one its counts ask for.
struct TableSize {
    const char* name;
    uint64_t values, expected;
};
void require_table_sizes(const char* what, std::initializer_list<TableSize> tables) {
    for (const TableSize& t : tables) {
        if (t.values != t.expected)
            refuse(std::string(what) + " (" + t.name + " holds " + std::to_string(t.values) + " values, " +
                   std::to_string(t.expected) + " expected)");
    }
}

// The temperatures the shader emits from, as the one temperature rule takes
// them (common/microwave/microwave_temperature_checks.h): the air's and each
// vegetation volume's (the third of its values), refused above the hottest
// that emits where a passive run reads them. The soil and trunk rows come
// from the microwave surface unit, which applies the rule itself; a trunk's
// own temperature (its fourth value) is not read.
struct EmittedTemperatures {
    float air = 0.0f;
    // The vegetation_parameters and trunk_parameters with their temperatures so taken.
    std::vector<float> vegetation, trunks;
};

EmittedTemperatures emitted_temperatures(const MicrowaveWavefrontRequest& r) {
    // Backscatter reads neither.
    const bool read = !r.active_mode;
    EmittedTemperatures out{microwave::air_temperature(r.air_temperature, read), r.vegetation_parameters,
                            r.trunk_parameters};
    const auto take = [](std::vector<float>& records, std::size_t column, const char* kind, const char* table,
                         bool read_here) {
        for (std::size_t k = column; k < records.size(); k += 8) {
            const microwave::MicrowaveElementName name{kind + std::string(" ") + std::to_string(k / 8), table,
                                                       table + std::string("[")};
            records[k] = microwave::element_temperature(records[k], read_here, name, static_cast<int>(k));
        }
    };
    take(out.vegetation, 2, "vegetation", "vegetation_parameters", read);
    take(out.trunks, 3, "trunk", "trunk_parameters", false);
    return out;
}

// The values the shader takes as they are: a NaN or a zero direction would
// flow into every result, a map entry past the tables would read as inert.
EmittedTemperatures check_values(const MicrowaveWavefrontRequest& r) {
    EmittedTemperatures emitted = emitted_temperatures(r);
    backend::require_in_range("atmosphere_tau", r.atmosphere_tau, 0.0, backend::kNoUpperBound);
    backend::require_world_coordinates("origins", r.origins.data(), r.origins.size());
    for (std::size_t k = 0; k + 3 < r.directions.size(); k += 4)
        backend::require_direction("each direction", {r.directions[k], r.directions[k + 1], r.directions[k + 2]});
    const std::pair<const char*, const std::vector<float>*> tables[] = {
        {"passive_soil_table", &r.passive_soil_table},
        {"active_soil_table", &r.active_soil_table},
        {"smooth_soil_table", &r.smooth_soil_table},
        {"vegetation_parameters", &emitted.vegetation},
        {"trunk_parameters", &emitted.trunks},
        {"trunk_response_table", &r.trunk_response_table},
        {"trunk_dihedral_scattering", &r.trunk_dihedral_scattering},
        {"dihedral_ground_table", &r.dihedral_ground_table},
        {"mueller_lut", &r.mueller_lut},
        {"cosine_cdf", &r.cosine_cdf},
        {"azimuth_cdf", &r.azimuth_cdf},
    };
    for (const auto& [name, values] : tables) backend::require_finite(values->data(), values->size(), name);
    // -1 marks a material without microwave response; the others index soil, vegetation and trunk entries.
    const int64_t entries = int64_t{r.soil_count} + r.vegetation_count + r.trunk_count;
    for (const int32_t m : r.material_map)
        if (m != -1) backend::require_index("material_map entry", m, entries);
    return emitted;
}

EmittedTemperatures check_request(const MicrowaveWavefrontRequest& r) {
    if (r.max_depth < 1 || r.response_table_size < 2 || r.soil_count < 0 || r.vegetation_count < 0 ||
        r.trunk_count < 0)
        refuse("Vulkan microwave wavefront received invalid dimensions: max_depth must be positive, "
               "response_table_size at least 2 and the counts not negative" +
               backend::named_counts({{"max_depth", r.max_depth},
                                      {"response_table_size", r.response_table_size},
                                      {"soil_count", r.soil_count},
                                      {"vegetation_count", r.vegetation_count},
                                      {"trunk_count", r.trunk_count}}));
    if (r.origins.size() % 4 != 0 || r.origins.size() != r.directions.size())
        refuse("Vulkan microwave origins and directions must have shape (N, 4)" +
               backend::named_counts({{"origins values", static_cast<int64_t>(r.origins.size())},
                                      {"directions values", static_cast<int64_t>(r.directions.size())}}));
    const auto s = static_cast<uint64_t>(r.soil_count), v = static_cast<uint64_t>(r.vegetation_count),
               t = static_cast<uint64_t>(r.trunk_count), n = static_cast<uint64_t>(r.response_table_size);
    require_table_sizes("Vulkan microwave soil response tables have invalid sizes",
                        {{"passive_soil_table", r.passive_soil_table.size(), 4 * n * s},
                         {"active_soil_table", r.active_soil_table.size(), 4 * n * s},
                         {"smooth_soil_table", r.smooth_soil_table.size(), 2 * n * s}});
    constexpr const char* kVegetationSizes = "Vulkan microwave vegetation/trunk data has invalid sizes";
    require_table_sizes(kVegetationSizes,
                        {{"vegetation_parameters", r.vegetation_parameters.size(), 8 * v},
                         {"trunk_parameters", r.trunk_parameters.size(), 8 * t},
                         {"trunk_response_table", r.trunk_response_table.size(), 4 * n * t},
                         {"trunk_dihedral_scattering", r.trunk_dihedral_scattering.size(), kTrunkDihedralValues * t},
                         {"dihedral_ground_table", r.dihedral_ground_table.size(), 2 * n * s},
                         {"lut_info", r.lut_info.size(), 8 * (v + t)}});
    // The shader reads the three tables through these entries: each lies
    // within its table, and the counts agree with the node counts A and B.
    constexpr std::array<const char*, 3> kLuts{"mueller_lut", "cosine_cdf", "azimuth_cdf"};
    for (std::size_t e = 0; e < r.lut_info.size(); e += 8) {
        const std::array<uint64_t, 3> lengths{r.mueller_lut.size(), r.cosine_cdf.size(), r.azimuth_cdf.size()};
        const std::string entry = " (lut_info entry " + std::to_string(e / 8);
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t offset = r.lut_info[e + 2 * k], count = r.lut_info[e + 2 * k + 1];
            if (uint64_t{offset} + count > lengths[k])
                refuse(kVegetationSizes + entry + ": " + kLuts[k] + " offset " + std::to_string(offset) +
                       " and count " + std::to_string(count) + " past its " + std::to_string(lengths[k]) +
                       " values)");
        }
        if (!scattering_table_shape_agrees(&r.lut_info[e]))
            refuse(kVegetationSizes + entry + ": its counts do not describe one scattering table)");
    }
    return check_values(r);
}

template <class T>
std::vector<T> or_one(const std::vector<T>& values, T placeholder) {
    return values.empty() ? std::vector<T>{placeholder} : values;
}

std::vector<float> or_records(const std::vector<float>& values, std::size_t record_floats) {
    return values.empty() ? std::vector<float>(record_floats, 0.0f) : values;
}

}  // namespace

void VulkanSceneManager::create_microwave_pipeline() {
    microwave_pipeline_.ensure(0, resolve_shader_path(trace_shader_, kShader));
}

std::vector<float> VulkanSceneManager::run_microwave_wavefront(const MicrowaveWavefrontRequest& r) {
    if (!built_ || top_level() == VK_NULL_HANDLE)
        throw std::runtime_error("Vulkan: build the scene before microwave transport");
    const EmittedTemperatures emitted = check_request(r);
    const uint64_t rays = r.origins.size() / 4;
    std::vector<GpuMicrowavePrimitive> primitives;
    for (const backend::PrimitiveGeometry& p : primitive_geometry()) {
        if (!table_has_entry(p.material_id, static_cast<int64_t>(r.material_map.size())))
            refuse("Vulkan microwave material map does not cover scene materials" +
                   backend::named_counts({{"material id", p.material_id},
                                          {"material_map entries", static_cast<int64_t>(r.material_map.size())}}));
        GpuMicrowavePrimitive g{{p.normal[0], p.normal[1], p.normal[2]}, 0.0f, p.material_id, 0u, {0, 0}, {}};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) g.corners[k][c] = p.vertices[k][c];
        primitives.push_back(g);
    }
    const std::vector<int32_t> order = instance_device_primitive_order(*this);
    for (std::size_t i = 0; i < primitives.size(); ++i) primitives[i].caller = static_cast<uint32_t>(order[i]);
    if (rays == 0) return {};
    backend::require_native_index(rays, "Vulkan microwave ray");
    std::vector<int32_t> offsets = instance_primitive_offsets();

    // Binding k + 1 is served by slot k, in binding order.
    const std::vector<std::vector<uint8_t>> contents = [&] {
        std::vector<std::vector<uint8_t>> c;
        const auto bytes = [&c](const auto& values) {
            const auto* first = reinterpret_cast<const uint8_t*>(values.data());
            c.emplace_back(first, first + values.size() * sizeof(values[0]));
        };
        bytes(r.origins);
        bytes(r.directions);
        bytes(or_one(primitives, GpuMicrowavePrimitive{}));
        bytes(or_one(offsets, 0));
        bytes(or_one(r.material_map, -1));
        bytes(or_one(r.passive_soil_table, 0.0f));
        bytes(or_one(r.active_soil_table, 0.0f));
        bytes(or_one(r.smooth_soil_table, 0.0f));
        bytes(or_records(emitted.vegetation, 8));
        bytes(or_one(r.lut_info.empty() ? std::vector<uint32_t>(8, 0u) : r.lut_info, 0u));
        bytes(or_one(r.mueller_lut, 0.0f));
        bytes(or_one(r.cosine_cdf, 0.0f));
        bytes(or_one(r.azimuth_cdf, 0.0f));
        bytes(or_one(r.trunk_response_table, 0.0f));
        bytes(or_records(emitted.trunks, 8));
        bytes(or_one(r.trunk_dihedral_scattering, 0.0f));
        bytes(or_one(r.dihedral_ground_table, 0.0f));
        return c;
    }();
    const uint64_t state_bytes = rays * kMicrowaveStateBytes, result_bytes = rays * 16;
    for (const auto& c : contents) require_storage_buffer_range(context_, c.size(), kPass);
    require_storage_buffer_range(context_, state_bytes, kPass);

    if (!microwave_workspace_) microwave_workspace_ = std::make_unique<MicrowaveWorkspace>();
    auto& slots = microwave_workspace_->slots;
    for (std::size_t k = 0; k < contents.size(); ++k) {
        ensure_buffer_capacity(context_, slots[k], VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, contents[k].size(), kPass,
                               kMicrowaveMemory);
        slots[k].upload(contents[k].data(), contents[k].size());
    }
    ensure_buffer_capacity(context_, slots[17], VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, state_bytes, kPass,
                           kMicrowaveMemory);
    ensure_buffer_capacity(context_, slots[18], VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, result_bytes, kPass,
                           kMicrowaveMemory);

    if (microwave_pipeline_.pipeline() == VK_NULL_HANDLE) create_microwave_pipeline();
    std::vector<const Buffer*> buffers;
    for (const Buffer& b : slots) buffers.push_back(&b);
    const PassDescriptorSet set(microwave_pipeline_, buffers, top_level());
    MicrowavePushConstants push{static_cast<uint32_t>(rays),
                                0,
                                r.active_mode ? 1u : 0u,
                                r.max_depth,
                                r.soil_count,
                                r.vegetation_count,
                                r.response_table_size,
                                0,
                                repetition_.num_repetitions < 0 ? 0 : repetition_.num_repetitions,
                                0,
                                r.trunk_count,
                                0,
                                emitted.air,
                                r.atmosphere_tau,
                                repetition_.scene_x_size,
                                repetition_.scene_y_size,
                                0,
                                0,
                                bounds_.min.z,
                                bounds_.max.z};
    backend::for_each_work_batch(rays, microwave_batch_rays_, [&](const backend::WorkBatch& batch) {
        const DispatchGrid grid = linear_dispatch_grid(batch.count, kGroupSize);
        push.groups_x = grid.x;
        push.first_ray = static_cast<uint32_t>(batch.first);
        push.ray_end = static_cast<uint32_t>(batch.first + batch.count);
        context_.immediate_submit([&](VkCommandBuffer cmd) {
            bind_pass(cmd, microwave_pipeline_, set);
            for (uint32_t stage = 0; stage < 3; ++stage) {
                push.stage = stage;
                push.zero0 = 0;
                push_record(cmd, microwave_pipeline_, push);
                dispatch(cmd, grid);
                if (stage < 2) barrier_dispatch_to_dispatch(cmd);
            }
            if (batch.last) {
                barrier_dispatch_to_host(cmd);
            } else {
                barrier_dispatch_to_dispatch(cmd);
            }
        });
    });
    return download_values<float>(slots[18], 4 * rays);
}

}  // namespace tarn::vulkan
