#version 460
// Instance SIF source assembly in four phases, each one invocation per entry
// of its own (the push record names the phase):
//   0, per sample: the sample's cell slot and orientation bin within its
//      instance (the processor's float rules, bin edges and all); accepted
//      samples count into the cell, bin and pair counts and the instance's
//      accepted count, and their pair key replaces the instance id in
//      binding 2 (-1 for a sample off its grid), so that no later phase
//      finds a sample's place again.
//   1, per spatial entry [instance, cell, band]: the mean source of the
//      cell's samples; an empty cell of an instance with samples takes the
//      instance mean. Cell 0 also stores the instance's mean source and mean
//      direct source in the work arrays 12 and 13.
//   2, per orientation entry [instance, bin, band]: the same over bins.
//   3, per joint entry [instance, cell, bin, band]: the mean source and
//      direct source of the pair's samples; an empty pair takes the cell's
//      and the bin's departures from the instance mean added to it (not
//      below 0) and the instance's mean direct source.
// Each mean is one invocation's sum in double over its samples in ascending
// order, divided as the processor divides: the same values, and the same
// on every run. Counts are integer atomics.
#extension GL_GOOGLE_include_directive : require

layout(local_size_x = 128) in;

layout(std430, binding = 0) readonly buffer Positions { float positions[]; };
layout(std430, binding = 1) readonly buffer Normals { float normals[]; };
layout(std430, binding = 2) buffer SampleKeys { int sample_keys[]; };  // instance ids until phase 0
layout(std430, binding = 3) readonly buffer GridDims { int grid_dims[]; };
layout(std430, binding = 4) readonly buffer Source { float source[]; };  // [band, sample]
layout(std430, binding = 5) readonly buffer DirectSource { float direct_source[]; };
layout(std430, binding = 6) readonly buffer BoundsMin { float bounds_min[]; };
layout(std430, binding = 7) readonly buffer BoundsMax { float bounds_max[]; };
layout(std430, binding = 8) buffer SpatialField { float spatial_field[]; };
layout(std430, binding = 9) buffer OrientationField { float orientation_field[]; };
layout(std430, binding = 10) writeonly buffer JointField { float joint_field[]; };
layout(std430, binding = 11) writeonly buffer DirectJointField { float direct_joint_field[]; };
layout(std430, binding = 12) buffer InstanceMean { float instance_mean[]; };  // [instance, band]
layout(std430, binding = 13) buffer InstanceDirectMean { float instance_direct_mean[]; };
layout(std430, binding = 14) buffer SpatialCounts { uint spatial_counts[]; };
layout(std430, binding = 15) buffer OrientationCounts { uint orientation_counts[]; };
layout(std430, binding = 16) buffer JointCounts { uint joint_counts[]; };
layout(std430, binding = 17) buffer Accepted { uint accepted[]; };  // [instance]

layout(push_constant) uniform Push {
    uint phase;
    int n_instances;
    int n_samples;
    int n_bands;
    int cell_stride;
    int theta_bins;
    int phi_bins;
};

#include "linear_index.glsl"
#include "table_entry.glsl"
#include "exact_float.glsl"
#include "double_math.glsl"

const float kFloatMin = 1.17549435e-38;
const float kFloatMax = 3.40282347e+38;
// pi / 2 and 2 pi rounded to single precision.
const float kHalfPi = 1.5707964;
const float kTwoPi = 6.2831855;

// float(j) * d / float(n), the inner edge j of n bins over an extent d.
float bin_edge(int j, float d, int n) {
    precise float scaled = float(j) * d;
    return divide_float(scaled, float(n));
}

// Truncated toward zero, as a 64-bit cast would give it: values from 2^31 on
// (reached by float products of bin counts) stand for "at least `limit`".
int truncated(float x, int limit) { return x < 2147483648.0 ? int(x) : limit; }

int axis_bin(float coordinate, float lo, float hi, int n) {
    if (n <= 0) return -1;
    precise float d = hi - lo;
    precise float r = coordinate - lo;
    if (isnan(d) || d < kFloatMin || d > kFloatMax) return -1;
    if (isnan(r) || isinf(r)) return -1;
    precise float tolerance = 9.5367431640625e-07 * d;  // 2^-20 d
    precise float upper = d + tolerance;
    if (r < -tolerance || r > upper) return -1;
    const float g = r < 0.0 ? 0.0 : std_min(d, r);
    precise float scaled = divide_float(g, d) * float(n);
    const int k = truncated(scaled, n);
    int bin;
    if (k < n) {
        if (k > 0 && bin_edge(k, d, n) > g)
            bin = k - 1;
        else if (k < n - 1 && g == bin_edge(k + 1, d, n))
            bin = k + 1;
        else
            bin = k;
    } else {
        bin = n > 1 && bin_edge(n - 1, d, n) > g ? n - 2 : n - 1;
    }
    return max(bin, 0);
}

int orientation_bin(float nx, float ny, float nz) {
    precise float squares = (nx * nx + ny * ny) + nz * nz;
    const float length = sqrt_float(squares);
    if (!(length > 0.0)) return -1;
    float x = divide_float(nx, length), y = divide_float(ny, length), z = divide_float(nz, length);
    if (z < 0.0) {
        x = -x;
        y = -y;
        z = -z;
    }
    const float theta = float(acos_of_float(std_min(z, 1.0)));
    precise float theta_scaled = divide_float(theta, kHalfPi) * float(theta_bins);
    const int t = min(truncated(theta_scaled, theta_bins), theta_bins - 1);
    precise float phi = float(atan2_of_floats(y, x));
    if (phi < 0.0) phi += kTwoPi;
    precise float phi_scaled = divide_float(phi, kTwoPi) * float(phi_bins);
    const int p = min(truncated(phi_scaled, phi_bins), phi_bins - 1);
    return t * phi_bins + p;
}

uint bins() { return uint(theta_bins) * uint(phi_bins); }

void place_sample(uint s) {
    const uint i = uint(sample_keys[s]);
    const int cell_x = axis_bin(positions[3 * s], bounds_min[3 * i], bounds_max[3 * i], grid_dims[3 * i]);
    const int cell_y = axis_bin(positions[3 * s + 1], bounds_min[3 * i + 1], bounds_max[3 * i + 1], grid_dims[3 * i + 1]);
    const int cell_z = axis_bin(positions[3 * s + 2], bounds_min[3 * i + 2], bounds_max[3 * i + 2], grid_dims[3 * i + 2]);
    const int o = orientation_bin(normals[3 * s], normals[3 * s + 1], normals[3 * s + 2]);
    const int cells = grid_dims[3 * i] * grid_dims[3 * i + 1] * grid_dims[3 * i + 2];
    int key = -1;
    if (cell_x >= 0 && cell_y >= 0 && cell_z >= 0 && o >= 0) {
        const int c = cell_x + grid_dims[3 * i] * (cell_y + grid_dims[3 * i + 1] * cell_z);
        if (table_has_entry(c, cells)) {
            const uint slot = i * uint(cell_stride) + uint(c);
            atomicAdd(spatial_counts[slot], 1u);
            atomicAdd(orientation_counts[i * bins() + uint(o)], 1u);
            atomicAdd(joint_counts[slot * bins() + uint(o)], 1u);
            atomicAdd(accepted[i], 1u);
            key = int(slot * bins() + uint(o));
        }
    }
    sample_keys[s] = key;
}

// Sums over the accepted samples (ascending) whose pair key k passes
// `which`: 0 all of instance i, 1 cell slot `slot`, 2 bin `bin` of instance i,
// 3 pair `slot`.
double source_sum(uint which, uint i, uint slot, uint bin, uint band, bool direct) {
    const uint per_instance = uint(cell_stride) * bins();
    const uint samples = uint(n_samples);
    precise double sum = 0.0lf;
    for (uint s = 0; s < samples; ++s) {
        const int key = sample_keys[s];
        if (key < 0) continue;
        const uint k = uint(key);
        bool counted;
        if (which == 0u)
            counted = k / per_instance == i;
        else if (which == 1u)
            counted = k / bins() == slot;
        else if (which == 2u)
            counted = k / per_instance == i && k % bins() == bin;
        else
            counted = k == slot;
        if (counted) sum += double(direct ? direct_source[band * samples + s] : source[band * samples + s]);
    }
    return sum;
}

float mean_of(double sum, uint count) {
    precise double mean = sum / double(count);
    return float(mean);
}

void spatial_entry(uint entry) {
    const uint bands = uint(n_bands);
    const uint slot = entry / bands;  // instance * cell_stride + cell
    const uint band = entry % bands;
    const uint i = slot / uint(cell_stride);
    const uint n = spatial_counts[slot];
    const uint a = accepted[i];
    float mean = 0.0;
    if (n > 0u)
        mean = mean_of(source_sum(1u, i, slot, 0u, band, false), n);
    else if (a > 0u)
        mean = mean_of(source_sum(0u, i, 0u, 0u, band, false), a);
    spatial_field[entry] = mean;
    if (slot % uint(cell_stride) == 0u) {
        instance_mean[i * bands + band] = a > 0u ? mean_of(source_sum(0u, i, 0u, 0u, band, false), a) : 0.0;
        instance_direct_mean[i * bands + band] = a > 0u ? mean_of(source_sum(0u, i, 0u, 0u, band, true), a) : 0.0;
    }
}

void orientation_entry(uint entry) {
    const uint bands = uint(n_bands);
    const uint pair = entry / bands;  // instance * bins + bin
    const uint band = entry % bands;
    const uint i = pair / bins();
    const uint n = orientation_counts[pair];
    orientation_field[entry] =
        n > 0u ? mean_of(source_sum(2u, i, 0u, pair % bins(), band, false), n) : instance_mean[i * bands + band];
}

void joint_entry(uint entry) {
    const uint bands = uint(n_bands);
    const uint pair = entry / bands;  // (instance * cell_stride + cell) * bins + bin
    const uint band = entry % bands;
    const uint n = joint_counts[pair];
    if (n > 0u) {
        joint_field[entry] = mean_of(source_sum(3u, 0u, pair, 0u, band, false), n);
        direct_joint_field[entry] = mean_of(source_sum(3u, 0u, pair, 0u, band, true), n);
        return;
    }
    const uint slot = pair / bins();
    const uint i = slot / uint(cell_stride);
    const uint o = pair % bins();
    precise float departures = orientation_field[(i * bins() + o) * bands + band] + spatial_field[slot * bands + band];
    precise float joint = departures - instance_mean[i * bands + band];
    joint_field[entry] = std_max(0.0, joint);
    direct_joint_field[entry] = instance_direct_mean[i * bands + band];
}

void main() {
    const uint item = linear_invocation_index();
    const uint bands = uint(n_bands);
    const uint instances = uint(n_instances);
    if (phase == 0u) {
        if (item < uint(n_samples)) place_sample(item);
    } else if (phase == 1u) {
        if (item < instances * uint(cell_stride) * bands) spatial_entry(item);
    } else if (phase == 2u) {
        if (item < instances * bins() * bands) orientation_entry(item);
    } else {
        if (item < instances * uint(cell_stride) * bins() * bands) joint_entry(item);
    }
}
