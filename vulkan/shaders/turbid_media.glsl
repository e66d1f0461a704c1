// Optical turbid media as the transport reads them: the records of the
// medium table (vegetation or homogeneous), their extinction, the combined
// free path through overlapping media, the hotspot correlation toward a
// source, and the set of media that contain the current point of a path
// (entries toggled at boundary crossings, keyed by boundary instance).
//
// Needs, from the including shader:
//   uint turbid_medium_word(int medium, int word)   word `word` of the 101-word record of a medium of the table

#include "table_entry.glsl"

uint turbid_medium_word(int medium, int word);

const int kMaxActiveTurbidMedia = 8;
const int kHomogeneousMediumKind = 1;

// ---- the medium record (word offsets of the host record) ----

float turbid_medium_float(int medium, int word) { return uintBitsToFloat(turbid_medium_word(medium, word)); }
float medium_leaf_area_density(int m) { return turbid_medium_float(m, 0); }
float medium_leaf_length(int m) { return turbid_medium_float(m, 1); }
int medium_leaf_angle_type(int m) { return int(turbid_medium_word(m, 2)); }
int medium_orientation(int m) { return int(turbid_medium_word(m, 3)); }
int medium_material(int m) { return int(turbid_medium_word(m, 4)); }  // the material bounding it
float medium_projection_g(int m, int k) { return turbid_medium_float(m, 5 + k); }
int medium_kind(int m) { return int(turbid_medium_word(m, 96)); }
int medium_spectral_offset(int m) { return int(turbid_medium_word(m, 97)); }
// (Word 98 holds a homogeneous medium's temperature.)
float medium_extinction_majorant(int m) { return turbid_medium_float(m, 99); }
float medium_maximum_scattering(int m) { return turbid_medium_float(m, 100); }
bool medium_is_homogeneous(int m) { return medium_kind(m) == kHomogeneousMediumKind; }

// Leaf area density times the projection G at the direction's zenith angle,
// interpolated between whole degrees.
float vegetation_extinction(int m, float cos_theta) {
    const float theta = 57.29578 * acos(min(abs(cos_theta), 1.0));
    const int i = min(int(floor(theta)), 90);
    const float f = theta - float(i);
    const float g_next = medium_projection_g(m, i == 90 ? 90 : i + 1);
    return medium_leaf_area_density(m) * ((1.0 - f) * medium_projection_g(m, i) + f * g_next);
}

// Extinction for any medium kind (a homogeneous medium's majorant); only the
// direction's z is used.
float medium_extinction(int m, float direction_z) {
    return medium_is_homogeneous(m) ? medium_extinction_majorant(m) : vegetation_extinction(m, direction_z);
}

// ---- the active set ----

struct TurbidMedia {
    int count;
    int medium_ids[kMaxActiveTurbidMedia];
    int instance_ids[kMaxActiveTurbidMedia];  // the key of an entry
    float path_lengths[kMaxActiveTurbidMedia];  // length travelled while each entry is active
};

TurbidMedia no_turbid_media() {
    TurbidMedia a;
    a.count = 0;
    for (int k = 0; k < kMaxActiveTurbidMedia; ++k) {
        a.medium_ids[k] = 0;
        a.instance_ids[k] = 0;
        a.path_lengths[k] = 0.0;
    }
    return a;
}

bool media_contain_instance(TurbidMedia a, int instance_id) {
    for (int k = 0; k < a.count; ++k)
        if (a.instance_ids[k] == instance_id) return true;
    return false;
}

// Removes the instance's entry (later entries move down, keeping their
// order), or appends (medium, instance, 0); false only when an entry would
// have to be added to a full set.
bool toggle_medium(inout TurbidMedia a, int medium_id, int instance_id) {
    for (int k = 0; k < a.count; ++k) {
        if (a.instance_ids[k] != instance_id) continue;
        for (int j = k + 1; j < a.count; ++j) {
            a.medium_ids[j - 1] = a.medium_ids[j];
            a.instance_ids[j - 1] = a.instance_ids[j];
            a.path_lengths[j - 1] = a.path_lengths[j];
        }
        --a.count;
        return true;
    }
    if (a.count == kMaxActiveTurbidMedia) return false;
    a.medium_ids[a.count] = medium_id;
    a.instance_ids[a.count] = instance_id;
    a.path_lengths[a.count] = 0.0;
    ++a.count;
    return true;
}

// The observation path (camera ray, or a sun photon before it first
// scatters) went `length` further: the entries of `active`, and those of
// `observation` for the same instances, grow by it.
void travel_observed(inout TurbidMedia walking, inout TurbidMedia observation, float travelled) {
    for (int k = 0; k < walking.count; ++k) walking.path_lengths[k] += travelled;
    for (int e = 0; e < observation.count; ++e)
        if (media_contain_instance(walking, observation.instance_ids[e])) observation.path_lengths[e] += travelled;
}

// Appends to `observation` every entry of `media` whose key it lacks; false
// when that would need a ninth entry (the entries added before stay).
bool observe_media(inout TurbidMedia observation, TurbidMedia media) {
    for (int k = 0; k < media.count; ++k) {
        if (media_contain_instance(observation, media.instance_ids[k])) continue;
        if (!toggle_medium(observation, media.medium_ids[k], media.instance_ids[k])) return false;
    }
    return true;
}

// ---- free paths and the hotspot ----

struct CombinedFreePath {
    int selected_slot;  // -1 when nothing can collide
    int medium_id;
    float distance;
    float sigma_total;
};

// The distance to the next collision through the active media (`media_count`
// the size of the table) and the slot whose medium collides; only media of
// positive extinction are candidates.
CombinedFreePath sample_combined_free_path(int media_count, TurbidMedia a, vec3 direction, float distance_sample,
                                           float selection_sample) {
    CombinedFreePath path;
    path.selected_slot = -1;
    path.medium_id = -1;
    path.distance = 3.4028235e38;
    path.sigma_total = 0.0;
    if (a.count < 1 || a.count > kMaxActiveTurbidMedia) return path;
    float sigma[kMaxActiveTurbidMedia];
    float total = 0.0;
    for (int s = 0; s < a.count; ++s) {
        const int id = a.medium_ids[s];
        sigma[s] = table_has_entry(id, media_count) ? medium_extinction(id, direction.z) : 0.0;
        total += sigma[s];
    }
    path.sigma_total = total;
    if (total <= 0.0) return path;
    path.distance = -log(max(1.0 - distance_sample, 1e-7)) / total;
    float r = min(max(selection_sample, 0.0), 0.99999994) * total;
    int chosen = -1;
    for (int s = 0; s < a.count; ++s) {
        if (sigma[s] <= 0.0) continue;
        chosen = s;
        r -= sigma[s];
        if (r <= 0.0) break;
    }
    path.selected_slot = chosen;
    path.medium_id = a.medium_ids[chosen];
    return path;
}

// Probability that the path toward the source is free given that the
// observation path through the same foliage was free, with the medium's
// extinctions toward the source (sigma_s) and the observer (sigma_o).
float conditional_hotspot_transmittance(float leaf_length, float optical_depth, float initial_medium_distance,
                                        float observation_distance, vec3 source_direction,
                                        vec3 observation_direction, float sigma_s, float sigma_o) {
    const float b = initial_medium_distance;
    const float c = observation_distance;
    const float l = leaf_length;
    float m = 0.0;
    if (c > 0.0 && b > 0.0 && l > 0.0) {
        const vec3 delta = source_direction - observation_direction;
        const float d = sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        if (d <= 1e-6) return exp(-sigma_s * max(b - c, 0.0));
        const float x = d / l;
        // -expm1(-y) without cancellation for small y.
        const float y = x * min(b, c);
        const float one_minus = y < 1e-3 ? y * (1.0 - 0.5 * y * (1.0 - y / 3.0)) : 1.0 - exp(-y);
        const float correlation = one_minus / x;
        m = min(min(correlation * sqrt(max(sigma_s * sigma_o, 0.0)), sigma_s * b), sigma_o * c);
    }
    return exp(min(m - optical_depth, 0.0));
}
