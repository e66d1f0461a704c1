/*
 * Converts a flat Python dictionary into the bathymetric LiDAR input record, and a result record
 * back into a flat dictionary. Each input value goes through one template that chooses between the
 * request's entry and a default, with thin wrappers fixing the type. The two directions share no
 * state, and running the executor between them is left to the caller. Values are converted to
 * their types here but not checked against physical ranges.
 */
#include "shared_bindings/units/homogeneous_water_lidar_request.h"

#include <cstdint>

#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

// A key holding None is present, so the float and int getters refuse it.
template <class T>
T optional(const py::dict& request, const char* key, T fallback) {
    // Only the chosen branch is evaluated, so an absent key never reaches the conversion. The key
    // is passed along with the value so that a failed conversion can name it.
    return request.contains(key) ? request_value_as<T>(request[key], key) : fallback;
}

// Fixing T here keeps the type of a default literal from deciding what the request's value is
// converted to.
float optional_float(const py::dict& request, const char* key, float fallback) {
    return optional<float>(request, key, fallback);
}

int32_t optional_int(const py::dict& request, const char* key, int32_t fallback) {
    return optional<int32_t>(request, key, fallback);
}

// There is no fallback parameter: an absent switch reads as false and leaves its flag bit clear.
bool optional_bool(const py::dict& request, const char* key) { return optional<bool>(request, key, false); }

}  // namespace

water_lidar::BathymetricLidarArtifactInputV1 read_homogeneous_water_lidar_request(const py::dict& request) {
    // Declared without braces, so the fields not assigned below rely on the record's own
    // initialisers for their zeros.
    water_lidar::BathymetricLidarArtifactInputV1 in;
    in.boundary.exterior_refractive_index = optional_float(request, "exterior_refractive_index", 1.0f);
    in.boundary.interior_refractive_index = optional_float(request, "interior_refractive_index", 1.333f);
    in.boundary.exterior_region_id = optional_int(request, "exterior_region_id", -1);
    in.boundary.interior_region_id = optional_int(request, "interior_region_id", 0);
    in.medium.absorption = optional_float(request, "absorption", 0.0f);
    // Must be read before phase_function_id, whose default tests the stored value: scattering 0.2
    // without an id gives 0, scattering 0 gives -1. An id given in the request is kept whatever
    // the scattering.
    in.medium.scattering = optional_float(request, "scattering", 0.0f);
    in.medium.density_scale = optional_float(request, "density_scale", 1.0f);
    // The default is not derived from the coefficients: absorption 0.1 and scattering 0.2 without
    // this key still leave 0.
    in.medium.majorant = optional_float(request, "majorant", 0.0f);
    // A scattering medium needs a phase function; default to the first one.
    in.medium.phase_function_id = optional_int(request, "phase_function_id", in.medium.scattering > 0.0f ? 0 : -1);
    in.medium.medium_provenance_id = optional_int(request, "medium_provenance_id", -1);
    // Independent of interior_refractive_index: setting one leaves the other at its own default,
    // 1.34 here and 1.333 there.
    in.medium.group_refractive_index = optional_float(request, "group_refractive_index", 1.34f);
    in.medium.phase_asymmetry = optional_float(request, "phase_asymmetry", 0.0f);
    in.medium.phase_provenance_id = optional_int(request, "phase_provenance_id", -1);
    // These two are fixed; a request key with either name is ignored, as is any other key this
    // function does not look up.
    in.medium.medium_option_a = 0;
    in.medium.medium_option_b = 0;

    uint32_t flags = water_lidar::kBathymetricHomogeneousWater;
    if (optional_bool(request, "deep_water_leaving")) flags |= water_lidar::kBathymetricDeepWaterLeaving;
    if (optional_bool(request, "macro_wave_mesh")) flags |= water_lidar::kBathymetricMacroWaveMesh;
    if (optional_bool(request, "cox_munk_micro_roughness")) flags |= water_lidar::kBathymetricCoxMunkMicroRoughness;
    // Read independently of cox_munk_micro_roughness, so one request can set both bits.
    if (optional_bool(request, "mesh_contains_micro_roughness"))
        flags |= water_lidar::kBathymetricMeshContainsMicroRoughness;
    in.flags = flags;

    in.air_path_m = optional_float(request, "air_path_m", 0.0f);
    in.water_depth_m = optional_float(request, "water_depth_m", 0.0f);
    in.sample_depth_m = optional_float(request, "sample_depth_m", 0.0f);
    in.sample_thickness_m = optional_float(request, "sample_thickness_m", 0.0f);
    // A cosine of 1 is normal incidence, so by default the pulse enters straight down through a
    // level surface.
    in.incident_cosine_air = optional_float(request, "incident_cosine_air", 1.0f);
    in.pulse_energy = optional_float(request, "pulse_energy", 1.0f);
    in.receiver_geometric_factor = optional_float(request, "receiver_geometric_factor", 1.0f);
    in.bottom_projected_response = optional_float(request, "bottom_projected_response", 0.0f);
    in.waveform_minimum_range_m = optional_float(request, "waveform_minimum_range_m", 0.0f);
    // With the default bin count below, 0.1 m times 100000 bins spans 10000 m of range beyond the
    // minimum range. Halving the resolution alone halves that span.
    in.waveform_range_resolution_m = optional_float(request, "waveform_range_resolution_m", 0.1f);
    in.waveform_num_bins = optional_int(request, "waveform_num_bins", 100000);
    return in;
}

py::dict homogeneous_water_lidar_answer(const water_lidar::BathymetricLidarArtifactResultV1& r, const char* backend) {
    py::dict out;
    out["interface_reflectance"] = r.interface_reflectance;
    out["interface_transmission_product"] = r.interface_transmission_product;
    out["volume_backscatter"] = r.volume_backscatter;
    out["bottom_echo"] = r.bottom_echo;
    out["interface_arrival_time_seconds"] = r.interface_arrival_time_seconds;
    out["volume_arrival_time_seconds"] = r.volume_arrival_time_seconds;
    out["bottom_arrival_time_seconds"] = r.bottom_arrival_time_seconds;
    // The cast hands Python a plain integer, so callers need no bound enum type to read the
    // status.
    out["status"] = static_cast<uint32_t>(r.status);
    // The comparison turns the record's flag into a Python bool.
    out["valid"] = r.valid != 0;
    out["interface_bin"] = r.interface_bin;
    out["volume_bin"] = r.volume_bin;
    out["bottom_bin"] = r.bottom_bin;
    out["backend"] = backend;
    out["workflow"] = "_homogeneous_water_lidar_debug";
    out["executor"] = r.execution.executor;
    out["native"] = r.execution.native;
    out["pipeline_create_jit_seconds"] = r.execution.pipeline_create_jit_seconds;
    out["dispatch_seconds"] = r.execution.dispatch_seconds;
    return out;
}

}  // namespace tarn::bindings
