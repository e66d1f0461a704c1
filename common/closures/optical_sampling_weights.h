#pragma once
// Band-mean lobe weights for choosing between reflection and transmission
// when a path samples its next direction.

namespace tarn {

struct OpticalSamplingWeights {
    float reflectance = 0.0f;    // mean over the bands, of the side that was hit
    float transmittance = 0.0f;  // mean over the bands
    bool valid = false;
};

}  // namespace tarn
