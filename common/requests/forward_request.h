#pragma once
// A forward photon run (simulate_forward_cpu and its GPU forms): absorbed
// power per grid cell and height layer, per leaf and medium, BRF and budget
// tallies. The arrays belong to the caller and stay alive for the call.

#include <cstdint>

#include "common/requests/photon_request.h"

namespace tarn::requests {

struct ForwardRequest : PhotonRequest {
    const float* layer_heights = nullptr;  // layer_height_count values, increasing
    int32_t layer_height_count = 0;
    bool per_leaf = false;
    const float* brf_directions = nullptr;  // brf_direction_values floats, 3 per direction
    int64_t brf_direction_values = 0;
    int32_t num_brf_dirs = 0;
    int32_t terrain_instance_id = -1;  // none when negative
    bool decompose = false;            // GPU forms: split the grid by the photon's source
};

}  // namespace tarn::requests
