#pragma once
// The backward image is the same record on every backend.

#include "common/results/image_result.h"

namespace tarn::embree {
using ImageResult = backend::ImageResult;
}  // namespace tarn::embree
