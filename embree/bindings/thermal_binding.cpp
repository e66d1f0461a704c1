// Thermal simulation functions of the CPU module: single-band and multiband
// energy-balance radiation per primitive, and the turbid leaf radiative
// transfer. Every length the renderers will index by is checked here, before
// any work, since the renderers themselves trust their arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"
#include "shared_bindings/array_conversion.h"
#include "embree/bindings/embree_bindings.h"
#include "embree/bindings/released_render.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/energy_balance_multiband_renderer.h"
#include "embree/integrators/energy_balance_renderer.h"
#include "embree/integrators/turbid_leaf_rrt.h"
#include "shared_bindings/execution/execution_envelope.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

// None stands for an empty array; anything else is converted, and a NumPy
// conversion error propagates as NumPy raised it.
F32ArrayC optional_array(const py::object& value) {
    if (value.is_none()) return F32ArrayC(py::ssize_t{0});
    return F32ArrayC(value);
}

// The renderers take an empty array as absent.
const float* data_or_null(const F32ArrayC& a) { return a.size() > 0 ? a.data() : nullptr; }

// A given (non-empty) array must hold exactly `expected` values.
void require_length_if_given(const py::array& a, uint64_t expected, const char* name) {
    if (a.size() > 0) backend::require_match(static_cast<uint64_t>(a.size()), expected, name);
}

void require_sun_direction(float x, float y, float z) {
    const float length2 = x * x + y * y + z * z;
    if (!(length2 > 0.0f) || !std::isfinite(length2))
        throw std::invalid_argument("sun direction must be a finite non-zero vector");
}

// The sun direction matters only to a run that has a sun: there it must be
// usable; a run without one (longwave, no sun irradiance) takes any value and
// hands the renderer a harmless vertical one.
void use_sun_direction_if(bool uses_sun, float& x, float& y, float& z) {
    if (uses_sun) {
        require_sun_direction(x, y, z);
        return;
    }
    x = 0.0f;
    y = 0.0f;
    z = 1.0f;
}

// Radiances and irradiances: finite and never negative.
void require_radiances(const F32ArrayC& a, const char* name) {
    backend::require_all_in_range(name, a.data(), static_cast<std::size_t>(a.size()), 0.0, backend::kNoUpperBound);
}

// Per-element optics of the split form: each in [0, 1] and, where all three
// are given, reflectance plus transmittance at most 1 on either side.
void require_split_optics(const F32ArrayC& albedos, const F32ArrayC& reflectance, const F32ArrayC& back,
                          const F32ArrayC& transmittance) {
    for (const auto& [a, name] : {std::pair<const F32ArrayC*, const char*>{&albedos, "sw_albedos"},
                                  {&reflectance, "sw_reflectance"},
                                  {&back, "sw_back_reflectance"},
                                  {&transmittance, "sw_transmittance"}})
        backend::require_all_in_range(name, a->data(), static_cast<std::size_t>(a->size()), 0.0, 1.0);
    if (reflectance.size() == 0 || back.size() != reflectance.size() || transmittance.size() != reflectance.size())
        return;
    for (py::ssize_t i = 0; i < reflectance.size(); ++i)
        backend::require_diffuse_optics("sw_reflectance, sw_back_reflectance and sw_transmittance:",
                                        reflectance.data()[i], back.data()[i], transmittance.data()[i], false);
}

// n_bands x n_primitives, refused beyond native indexing.
uint64_t band_major_count(int32_t n_bands, int32_t n_primitives, const char* name) {
    const uint64_t extents[2] = {static_cast<uint64_t>(n_bands), static_cast<uint64_t>(n_primitives)};
    const uint64_t count = backend::checked_element_count(extents, 2, name);
    backend::require_native_index(count, name);
    return count;
}

// [n_bands, n] for a filled vector; an empty vector that the render may leave
// unfilled is [0, 0].
py::array_t<float> spectral(const std::vector<float>& v, int32_t n_bands, int32_t n, bool always_filled) {
    if (v.empty() && !always_filled) return to_numpy(v, {0, 0});
    return to_numpy(v, {n_bands, n});
}

py::dict run_energy_balance_multiband_cpu(const EmbreeSceneManager& scene, int32_t n_bands, int32_t n_samples,
                                          int32_t max_depth, const py::object& sun_irradiance_arg,
                                          const py::object& sky_diffuse_radiance_arg,
                                          const py::object& sky_directional_table_arg, float sun_dir_x,
                                          float sun_dir_y, float sun_dir_z, bool two_sided,
                                          const py::object& sw_albedos_arg, const py::object& sw_reflectance_arg,
                                          const py::object& sw_back_reflectance_arg,
                                          const py::object& sw_transmittance_arg) {
    const F32ArrayC sun_irradiance = optional_array(sun_irradiance_arg);
    const F32ArrayC sky_diffuse_radiance = optional_array(sky_diffuse_radiance_arg);
    const F32ArrayC sky_directional_table = optional_array(sky_directional_table_arg);
    const F32ArrayC sw_albedos = optional_array(sw_albedos_arg);
    const F32ArrayC sw_reflectance = optional_array(sw_reflectance_arg);
    const F32ArrayC sw_back_reflectance = optional_array(sw_back_reflectance_arg);
    const F32ArrayC sw_transmittance = optional_array(sw_transmittance_arg);
    // No band, sample or scattering event gives arrays of zeros.
    backend::require_at_least("n_bands", n_bands, 1);
    backend::require_at_least("n_samples", n_samples, 1);
    backend::require_at_least("max_depth", max_depth, 1);
    require_radiances(sun_irradiance, "sun_irradiance");
    require_radiances(sky_diffuse_radiance, "sky_diffuse_radiance");
    require_radiances(sky_directional_table, "sky_directional_table");
    require_split_optics(sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance);
    use_sun_direction_if(sun_irradiance.size() > 0, sun_dir_x, sun_dir_y, sun_dir_z);
    const int32_t n = scene.n_primitives();
    const auto bands = static_cast<uint64_t>(n_bands);
    require_length_if_given(sun_irradiance, bands, "sun_irradiance buffer length");
    require_length_if_given(sky_diffuse_radiance, bands, "sky_diffuse_radiance buffer length");
    require_length_if_given(sky_directional_table, bands * static_cast<uint64_t>(tarn::kDirectionalSkyFloatsPerBand),
                            "sky_directional_table buffer length");
    const uint64_t optics = band_major_count(n_bands, n, "n_bands x n_primitives");
    require_length_if_given(sw_albedos, optics, "sw_albedos buffer length");
    require_length_if_given(sw_reflectance, optics, "sw_reflectance buffer length");
    require_length_if_given(sw_back_reflectance, optics, "sw_back_reflectance buffer length");
    require_length_if_given(sw_transmittance, optics, "sw_transmittance buffer length");
    // Eight band-major result arrays.
    backend::require_allocation("multiband energy-balance results", backend::checked_product("results", {optics, 8}),
                                sizeof(float));

    const backend::SceneRead use(scene.use_guard());
    const embree::EnergyBalanceResult r = run_released([&] {
        return embree::render_energy_balance_multiband(
            scene, n_bands, n_samples, max_depth, data_or_null(sun_irradiance), data_or_null(sky_diffuse_radiance),
            data_or_null(sky_directional_table), sun_dir_x, sun_dir_y, sun_dir_z, two_sided, data_or_null(sw_albedos),
            data_or_null(sw_reflectance), data_or_null(sw_back_reflectance), data_or_null(sw_transmittance), 0);
    });

    py::array_t<uint8_t> valid(static_cast<py::ssize_t>(n));
    std::fill(valid.mutable_data(), valid.mutable_data() + n, uint8_t{0});
    std::copy(r.absorption_partition_valid.begin(), r.absorption_partition_valid.end(), valid.mutable_data());
    const py::tuple payload = py::make_tuple(
        spectral(r.top, n_bands, n, true), spectral(r.bottom, n_bands, n, false),
        spectral(r.direct_top, n_bands, n, true), spectral(r.direct_bottom, n_bands, n, false),
        to_numpy(r.sunlit_fraction, {n}), spectral(r.partitioned_top, n_bands, n, false),
        spectral(r.partitioned_bottom, n_bands, n, false), spectral(r.partitioned_direct_top, n_bands, n, false),
        spectral(r.partitioned_direct_bottom, n_bands, n, false), valid);
    return make_execution_envelope(payload, r.execution);
}

py::tuple run_energy_balance_cpu(const EmbreeSceneManager& scene, int32_t n_samples, int32_t max_depth, int32_t band_type,
                                 const py::object& sun_irradiance_arg, const py::object& sky_diffuse_radiance_arg,
                                 float sky_lw_radiance, float sun_dir_x, float sun_dir_y, float sun_dir_z,
                                 bool two_sided, const py::object& sw_albedos_arg,
                                 const py::object& sw_reflectance_arg, const py::object& sw_back_reflectance_arg,
                                 const py::object& sw_transmittance_arg) {
    const F32ArrayC sun_irradiance = optional_array(sun_irradiance_arg);
    const F32ArrayC sky_diffuse_radiance = optional_array(sky_diffuse_radiance_arg);
    const F32ArrayC sw_albedos = optional_array(sw_albedos_arg);
    const F32ArrayC sw_reflectance = optional_array(sw_reflectance_arg);
    const F32ArrayC sw_back_reflectance = optional_array(sw_back_reflectance_arg);
    const F32ArrayC sw_transmittance = optional_array(sw_transmittance_arg);
    backend::require_at_least("n_samples", n_samples, 1);
    backend::require_in_range("sky_lw_radiance", sky_lw_radiance, 0.0, backend::kNoUpperBound);
    require_radiances(sun_irradiance, "sun_irradiance");
    require_radiances(sky_diffuse_radiance, "sky_diffuse_radiance");
    require_split_optics(sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance);
    // Only a shortwave band reads the sun, at its first irradiance value.
    use_sun_direction_if(band_type != 1 && sun_irradiance.size() > 0 && sun_irradiance.data()[0] > 0.0f, sun_dir_x,
                         sun_dir_y, sun_dir_z);
    // The sun and the sky are read at their first value only, which a given array has.
    const auto n = static_cast<uint64_t>(scene.n_primitives());
    require_length_if_given(sw_albedos, n, "sw_albedos buffer length");
    require_length_if_given(sw_reflectance, n, "sw_reflectance buffer length");
    require_length_if_given(sw_back_reflectance, n, "sw_back_reflectance buffer length");
    require_length_if_given(sw_transmittance, n, "sw_transmittance buffer length");

    const backend::SceneRead use(scene.use_guard());
    const embree::EnergyBalanceResult r = run_released([&] {
        return embree::render_energy_balance(
            scene, n_samples, max_depth, band_type, data_or_null(sun_irradiance), data_or_null(sky_diffuse_radiance),
            sky_lw_radiance, sun_dir_x, sun_dir_y, sun_dir_z, two_sided, data_or_null(sw_albedos),
            data_or_null(sw_reflectance), data_or_null(sw_back_reflectance), data_or_null(sw_transmittance), 0);
    });
    return py::make_tuple(to_numpy(r.top), to_numpy(r.bottom));
}

py::dict run_turbid_leaf_rrt_cpu(const EmbreeSceneManager& scene, const F32ArrayC& positions, const F32ArrayC& normals,
                                 const py::object& medium_ids_arg, const py::object& instance_ids_arg,
                                 const py::object& active_medium_offsets_arg, const py::object& active_medium_ids_arg,
                                 const py::object& active_instance_ids_arg, int32_t n_bands, int32_t rays_per_sample,
                                 int32_t max_depth, const F32ArrayC& sun_irradiance,
                                 const F32ArrayC& sky_diffuse_radiance, const py::object& sky_directional_table_arg,
                                 const F32ArrayC& medium_reflectance, const F32ArrayC& medium_back_reflectance,
                                 const F32ArrayC& medium_transmittance, bool thermal_mode,
                                 const F32ArrayC& instance_lw_radiance, const F32ArrayC& instance_emissivity,
                                 float sun_dir_x, float sun_dir_y, float sun_dir_z) {
    const I32ArrayC medium_ids = exact_int32_array(medium_ids_arg, "medium_ids");
    const I32ArrayC instance_ids = exact_int32_array(instance_ids_arg, "instance_ids");
    const I32ArrayC active_medium_offsets = exact_int32_array(active_medium_offsets_arg, "active_medium_offsets");
    const I32ArrayC active_medium_ids = exact_int32_array(active_medium_ids_arg, "active_medium_ids");
    const I32ArrayC active_instance_ids = exact_int32_array(active_instance_ids_arg, "active_instance_ids");
    if (!has_shape_n_by(positions, 3)) throw std::runtime_error("positions must have shape [n_leaf_samples, 3]");
    const py::ssize_t n = positions.shape(0);
    if (!has_shape_n_by(normals, 3) || normals.shape(0) != n)
        throw std::runtime_error("normals must have the same [n_leaf_samples, 3] shape");
    if (medium_ids.ndim() != 1 || medium_ids.shape(0) != n)
        throw std::runtime_error("medium_ids must have shape [n_leaf_samples]");
    if (instance_ids.ndim() != 1 || instance_ids.shape(0) != n)
        throw std::runtime_error("instance_ids must have shape [n_leaf_samples]");
    if (active_medium_offsets.ndim() != 1 || active_medium_offsets.shape(0) != n + 1)
        throw std::runtime_error("active_medium_offsets must have shape [n_leaf_samples + 1]");
    if (n_bands <= 0) throw std::runtime_error("n_bands must be positive");
    backend::require_at_least("rays_per_sample", rays_per_sample, 1);
    backend::require_at_least("max_depth", max_depth, 1);
    F32ArrayC table;
    if (!sky_directional_table_arg.is_none()) {
        table = F32ArrayC(sky_directional_table_arg);
        if (table.ndim() != 3 || table.shape(0) != n_bands || table.shape(1) != 16 || table.shape(2) != 32)
            throw std::runtime_error("sky_directional_table must have shape [n_bands, 16, 32]");
    }
    backend::require_native_index(static_cast<uint64_t>(n), "n_leaf_samples");
    const uint64_t cells = band_major_count(n_bands, static_cast<int32_t>(n), "n_bands x n_leaf_samples");
    // Four band-major irradiance arrays, twice (the native result and its copy).
    backend::require_allocation("leaf irradiance results", backend::checked_product("results", {cells, 8}),
                                sizeof(float));
    backend::require_world_coordinates("positions", positions.data(), static_cast<std::size_t>(positions.size()));
    require_radiances(sun_irradiance, "sun_irradiance");
    require_radiances(sky_diffuse_radiance, "sky_diffuse_radiance");
    if (!sky_directional_table_arg.is_none()) require_radiances(table, "sky_directional_table");
    const auto entries = static_cast<uint64_t>(active_medium_ids.size());
    backend::require_native_index(entries, "active_medium_ids");
    backend::require_match(static_cast<uint64_t>(active_instance_ids.size()), entries,
                           "active_instance_ids buffer length");
    {
        // Negative offsets become huge here and fail the range test.
        std::vector<uint64_t> offsets(static_cast<std::size_t>(n) + 1);
        for (std::size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = static_cast<uint64_t>(static_cast<int64_t>(active_medium_offsets.data()[i]));
        backend::validate_offsets(offsets.data(), offsets.size(), offsets.size(), entries, "active_medium_offsets");
    }
    require_length_if_given(sun_irradiance, static_cast<uint64_t>(n_bands), "sun_irradiance buffer length");
    require_length_if_given(sky_diffuse_radiance, static_cast<uint64_t>(n_bands),
                            "sky_diffuse_radiance buffer length");
    if (thermal_mode) {
        const auto instances = static_cast<uint64_t>(scene.num_instances());
        require_length_if_given(instance_lw_radiance, instances, "instance_lw_radiance buffer length");
        require_length_if_given(instance_emissivity, instances, "instance_emissivity buffer length");
        require_radiances(instance_lw_radiance, "instance_lw_radiance");
        backend::require_all_in_range("instance_emissivity", instance_emissivity.data(),
                                      static_cast<std::size_t>(instance_emissivity.size()), 0.0, 1.0);
    }
    const float* nv = normals.data();
    for (py::ssize_t i = 0; i < n; ++i) {
        const float length2 = nv[3 * i] * nv[3 * i] + nv[3 * i + 1] * nv[3 * i + 1] + nv[3 * i + 2] * nv[3 * i + 2];
        if (!(length2 > 0.0f) || !std::isfinite(length2))
            throw std::invalid_argument("normals must be finite and non-zero");
    }
    use_sun_direction_if(sun_irradiance.size() > 0, sun_dir_x, sun_dir_y, sun_dir_z);
    const backend::SceneRead use(scene.use_guard());
    // The contract comes before any work, like every executor's.
    const embree::FieldProgramSelection contract = embree::check_turbid_leaf_rrt_contract(scene);

    embree::TurbidLeafRRTParams q;
    q.positions = positions.data();
    q.normals = normals.data();
    q.medium_ids = medium_ids.data();
    q.instance_ids = instance_ids.data();
    q.active_medium_offsets = active_medium_offsets.data();
    q.active_medium_ids = active_medium_ids.data();
    q.active_instance_ids = active_instance_ids.data();
    q.n_leaf_samples = static_cast<int32_t>(n);
    q.n_active_entries = static_cast<int32_t>(entries);
    q.n_bands = n_bands;
    q.rays_per_sample = rays_per_sample;
    q.max_depth = max_depth;
    q.sun_irradiance = data_or_null(sun_irradiance);
    q.sky_diffuse_radiance = data_or_null(sky_diffuse_radiance);
    q.sky_directional_table = sky_directional_table_arg.is_none() ? nullptr : table.data();
    q.medium_reflectance = medium_reflectance.data();
    q.medium_back_reflectance = medium_back_reflectance.data();
    q.medium_transmittance = medium_transmittance.data();
    q.thermal_mode = thermal_mode;
    if (thermal_mode) {
        q.instance_lw_radiance = data_or_null(instance_lw_radiance);
        q.instance_emissivity = data_or_null(instance_emissivity);
    }
    q.sun_direction = {sun_dir_x, sun_dir_y, sun_dir_z};
    const embree::TurbidLeafRRTResult r = run_released([&] { return embree::run_turbid_leaf_rrt_cpu(scene, q); });

    backend::ExecutionRecord record =
        embree::cpu_execution_record(backend::ExecutionWorkflow::radiation_field_process, "embree.cpu.turbid_leaf_rrt");
    embree::fill_provenance(record, contract);
    const auto samples = static_cast<int32_t>(n);
    const py::tuple payload = py::make_tuple(
        to_numpy(r.absorbed_top, {n_bands, samples}), to_numpy(r.absorbed_bottom, {n_bands, samples}),
        to_numpy(r.direct_top, {n_bands, samples}), to_numpy(r.direct_bottom, {n_bands, samples}),
        to_numpy(r.sunlit_probability, {samples}));
    return make_execution_envelope(payload, record);
}

}  // namespace

void bind_embree_thermal(py::module_& m) {
    m.def("run_energy_balance_multiband_cpu", &run_energy_balance_multiband_cpu, py::arg("scene"),
          py::arg("n_bands"), py::arg("n_samples") = 64, py::arg("max_depth") = 8,
          py::arg("sun_irradiance") = py::none(), py::arg("sky_diffuse_radiance") = py::none(),
          py::arg("sky_directional_table") = py::none(), py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f,
          py::arg("sun_dir_z") = 1.0f, py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(),
          py::arg("sw_reflectance") = py::none(), py::arg("sw_back_reflectance") = py::none(),
          py::arg("sw_transmittance") = py::none());
    m.def("run_energy_balance_cpu", &run_energy_balance_cpu, py::arg("scene"), py::arg("n_samples") = 64,
          py::arg("max_depth") = 8, py::arg("band_type") = 0, py::arg("sun_irradiance") = py::none(),
          py::arg("sky_diffuse_radiance") = py::none(), py::arg("sky_lw_radiance") = 0.0f,
          py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
          py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(), py::arg("sw_reflectance") = py::none(),
          py::arg("sw_back_reflectance") = py::none(), py::arg("sw_transmittance") = py::none());
    m.def("run_turbid_leaf_rrt_cpu", &run_turbid_leaf_rrt_cpu, py::arg("scene"), py::arg("positions"),
          py::arg("normals"), py::arg("medium_ids"), py::arg("instance_ids"), py::arg("active_medium_offsets"),
          py::arg("active_medium_ids"), py::arg("active_instance_ids"), py::arg("n_bands"),
          py::arg("rays_per_sample") = 64, py::arg("max_depth") = 8, py::arg("sun_irradiance"),
          py::arg("sky_diffuse_radiance"), py::arg("sky_directional_table") = py::none(),
          py::arg("medium_reflectance"), py::arg("medium_back_reflectance"), py::arg("medium_transmittance"),
          py::arg("thermal_mode") = false, py::arg("instance_lw_radiance"), py::arg("instance_emissivity"),
          py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f);
}

}  // namespace tarn::bindings
