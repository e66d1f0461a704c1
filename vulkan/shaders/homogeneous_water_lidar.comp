#version 460
// Bathymetric LiDAR over a flat homogeneous water column, run once (entry
// point homogeneousWaterLidar): the processor's analytic model step by step,
// in its order and precision (float for the optics, double for the times and
// bins), so that the record equals the processor's. Binding 0 is the input
// record, binding 1 the result record.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 1) in;

struct Input {
    float exterior_refractive_index;
    float interior_refractive_index;
    int exterior_region_id;
    int interior_region_id;
    float absorption;
    float scattering;
    float density_scale;
    float majorant;
    int phase_function_id;
    int medium_provenance_id;
    int medium_option_a;
    int medium_option_b;
    float group_refractive_index;
    float phase_asymmetry;
    int phase_provenance_id;
    uint flags;
    float air_path_m;
    float water_depth_m;
    float sample_depth_m;
    float sample_thickness_m;
    float incident_cosine_air;
    float pulse_energy;
    float receiver_geometric_factor;
    float bottom_projected_response;
    float waveform_minimum_range_m;
    float waveform_range_resolution_m;
    int waveform_num_bins;
};

struct Result {
    float interface_reflectance;
    float interface_transmission_product;
    float volume_backscatter;
    float bottom_echo;
    float interface_arrival_time_seconds;
    float volume_arrival_time_seconds;
    float bottom_arrival_time_seconds;
    int status;
    int valid;
    int interface_bin;
    int volume_bin;
    int bottom_bin;
};

layout(std430, binding = 0) readonly buffer InputRecord { Input request; };
layout(std430, binding = 1) writeonly buffer ResultRecord { Result result; };

#include "exact_float.glsl"
#include "double_math.glsl"
#include "table_entry.glsl"

const double kSpeedOfLight = 299792458.0lf;

bool finite(float v) { return !isnan(v) && !isinf(v); }
bool finite_non_negative(float v) { return finite(v) && v >= 0.0; }

bool boundary_valid() {
    const float n_ext = request.exterior_refractive_index;
    const float n_int = request.interior_refractive_index;
    return finite(n_ext) && n_ext > 0.0 && finite(n_int) && n_int > 0.0 && request.exterior_region_id >= -1 &&
           request.interior_region_id >= 0 && request.exterior_region_id != request.interior_region_id;
}

bool values_valid() {
    if (!boundary_valid()) return false;
    if (!finite_non_negative(request.absorption) || !finite_non_negative(request.scattering) ||
        !finite_non_negative(request.density_scale) || !finite_non_negative(request.majorant))
        return false;
    if (request.phase_function_id < -1 || request.medium_provenance_id < -1) return false;
    if (request.medium_option_a < 0 || request.medium_option_a > 1 || request.medium_option_b < 0 ||
        request.medium_option_b > 2)
        return false;
    precise float sigma_a = request.absorption * request.density_scale;
    precise float sigma_s = request.density_scale * request.scattering;
    precise float sigma_t = sigma_a + sigma_s;
    if (!finite(sigma_t)) return false;
    if (sigma_s > 0.0 && request.phase_function_id == -1) return false;
    // Options other than 0 describe media this closed form does not model.
    if (request.medium_option_a != 0 || request.medium_option_b != 0) return false;
    if (!finite(request.group_refractive_index) || request.group_refractive_index < 1.0) return false;
    if (!finite(request.phase_asymmetry) || abs(request.phase_asymmetry) >= 1.0) return false;
    if (request.phase_provenance_id < -1) return false;
    if (!finite_non_negative(request.air_path_m) || !finite_non_negative(request.water_depth_m) ||
        !finite_non_negative(request.sample_depth_m) || request.sample_depth_m > request.water_depth_m)
        return false;
    if (!finite_non_negative(request.sample_thickness_m) || !finite_non_negative(request.pulse_energy) ||
        !finite_non_negative(request.receiver_geometric_factor) ||
        !finite_non_negative(request.bottom_projected_response) ||
        !finite_non_negative(request.waveform_minimum_range_m))
        return false;
    if (!finite(request.waveform_range_resolution_m) || request.waveform_range_resolution_m <= 0.0) return false;
    return request.waveform_num_bins > 0;
}

struct Boundary {
    float reflectance;
    float transmittance;
    float transmitted_cosine;
    bool total_internal_reflection;
    bool valid;
};

Boundary evaluate_boundary(float incident_cosine, bool entering) {
    Boundary b = Boundary(0.0, 0.0, 0.0, false, false);
    if (!boundary_valid() || !finite(incident_cosine)) return b;
    const float n_ext = request.exterior_refractive_index;
    const float n_int = request.interior_refractive_index;
    const float n_i = entering ? n_ext : n_int;
    const float n_t = entering ? n_int : n_ext;
    const float eta = divide_float(n_i, n_t);
    const float cos_i = std_min(abs(incident_cosine), 1.0);
    precise float sin2t = (1.0 - cos_i * cos_i) * eta * eta;
    if (sin2t >= 1.0) {
        b.total_internal_reflection = true;
        b.reflectance = 1.0;
        b.transmittance = 0.0;
    } else {
        precise float cos_t = sqrt_float(1.0 - sin2t);
        b.transmitted_cosine = cos_t;
        precise float s_num = n_i * cos_i - n_t * cos_t;
        precise float s_den = n_i * cos_i + n_t * cos_t;
        precise float p_num = n_t * cos_i - n_i * cos_t;
        precise float p_den = n_t * cos_i + n_i * cos_t;
        const float r_s = divide_float(s_num, std_max(abs(s_den), 1e-20));
        const float r_p = divide_float(p_num, std_max(abs(p_den), 1e-20));
        precise float reflectance = (r_s * r_s + r_p * r_p) * 0.5;
        b.reflectance = reflectance;
        precise float transmittance = 1.0 - reflectance;
        b.transmittance = transmittance;
    }
    b.valid = true;
    return b;
}

float henyey_greenstein_backscatter(float g) {
    precise float base = 1.0 + g * g + 2.0 * g;
    const float d = std_max(base, 1e-20);
    precise float numerator = 1.0 - g * g;
    precise float denominator = 12.566371 * d * sqrt_float(d);
    return divide_float(numerator, denominator);
}

float two_way_transmittance(float path_length) {
    precise float sigma_t = request.absorption * request.density_scale + request.density_scale * request.scattering;
    precise float exponent = -2.0 * sigma_t * std_max(path_length, 0.0);
    return float(exp_of_float(exponent));
}

double round_trip_seconds(float air_path, float water_path, float group_index) {
    // std::max of doubles: NaN stays.
    const double air = double(air_path) < 0.0lf ? 0.0lf : double(air_path);
    const double water = double(water_path) < 0.0lf ? 0.0lf : double(water_path);
    precise double t = 2.0lf * (air + double(group_index) * water) / kSpeedOfLight;
    return t;
}

int waveform_bin(double time_seconds, float minimum_range_m, float range_resolution_m, int num_bins) {
    if (isnan(time_seconds) || time_seconds < 0.0lf) return -1;
    precise double range_d = time_seconds * 0.5lf * kSpeedOfLight;
    const float range = float(range_d);
    precise float offset = range - minimum_range_m;
    const float bin = floor(divide_float(offset, range_resolution_m));
    // Range-checked as float first so that no unrepresentable value is converted.
    if (isnan(bin) || bin < 0.0 || bin >= 2147483648.0) return -1;
    const int index = int(bin);
    return table_entry_or_none(index, num_bins);
}

void main() {
    Result r = Result(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, -1, -1, -1);
    const uint flags = request.flags;
    if ((flags & 1u) == 0u) {
        r.status = 1;  // not homogeneous water
    } else if ((flags & 2u) != 0u) {
        r.status = 2;  // deep water leaving
    } else if ((flags & 28u) == 28u) {
        r.status = 3;  // micro roughness counted twice
    } else if (values_valid()) {
        const Boundary down = evaluate_boundary(request.incident_cosine_air, true);
        const Boundary up = evaluate_boundary(down.transmitted_cosine, false);
        if (down.valid && up.valid && !down.total_internal_reflection && !up.total_internal_reflection) {
            const float mu = std_max(down.transmitted_cosine, 1e-20);
            const float s_sample = divide_float(request.sample_depth_m, mu);
            const float s_bottom = divide_float(request.water_depth_m, mu);
            const float layer_path = divide_float(request.sample_thickness_m, mu);

            r.interface_reflectance = down.reflectance;
            precise float product = down.transmittance * up.transmittance;
            r.interface_transmission_product = product;

            const float p = henyey_greenstein_backscatter(request.phase_asymmetry);
            precise float sigma_s = request.density_scale * request.scattering;
            precise float k = request.pulse_energy * request.receiver_geometric_factor * product;
            precise float volume = p * sigma_s * k * layer_path * two_way_transmittance(s_sample);
            precise float bottom = k * request.bottom_projected_response * two_way_transmittance(s_bottom);
            r.volume_backscatter = volume;
            r.bottom_echo = bottom;

            const float n_g = request.group_refractive_index;
            const double interface_time = round_trip_seconds(request.air_path_m, 0.0, n_g);
            const double volume_time = round_trip_seconds(request.air_path_m, s_sample, n_g);
            const double bottom_time = round_trip_seconds(request.air_path_m, s_bottom, n_g);
            r.interface_arrival_time_seconds = float(interface_time);
            r.volume_arrival_time_seconds = float(volume_time);
            r.bottom_arrival_time_seconds = float(bottom_time);

            const float min_range = request.waveform_minimum_range_m;
            const float resolution = request.waveform_range_resolution_m;
            const int bins = request.waveform_num_bins;
            r.interface_bin = waveform_bin(interface_time, min_range, resolution, bins);
            r.volume_bin = waveform_bin(volume_time, min_range, resolution, bins);
            r.bottom_bin = waveform_bin(bottom_time, min_range, resolution, bins);
            r.valid = 1;
        }
    }
    result = r;
}
