// trace_closest of VulkanSceneManager: the closest hit of each ray with its
// per-band reflectance. The interpreter lock is released while the device
// traces; the scene stays read-guarded throughout.
#include <algorithm>

#include "common/geometry/constants.h"
#include "shared_bindings/docs/scene_geometry_docs.h"
#include "shared_bindings/execution/python_interrupts.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/scene/ray_query_arrays.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::dict trace_closest(const VulkanSceneManager& s, const py::object& origins, const py::object& directions,
                       float t_min, float t_max) {
    const PythonInterrupts interrupts;
    // Returns with the lock held again, which the array creation below needs.
    const std::vector<backend::RayHit> hits = trace_released(s, rays_from_arrays(origins, directions, t_min, t_max));
    // A negative band count would make a negative array dimension; clamped to 0 it gives a
    // reflectance of shape (N, 0).
    const int32_t bands = std::max(s.num_bands(), 0);
    // The new array is not zeroed, so the loops must write each element. They do so in row order
    // through r: 2 rays with 3 bands make 6 writes, and ray 1, band 2 lands at position 5.
    py::array_t<float> reflectance({static_cast<py::ssize_t>(hits.size()), static_cast<py::ssize_t>(bands)});
    float* r = reflectance.mutable_data();
    for (const backend::RayHit& h : hits) {
        // A miss writes zeros without looking up a reflectance, since its material id names no
        // surface that was hit. The back-face flag picks the side of the material.
        for (int32_t b = 0; b < bands; ++b) *r++ = h.hit ? s.lidar_reflectance(h.material_id, b, h.is_back_face) : 0.0f;
    }
    py::dict out = hit_arrays(hits);
    out["reflectance"] = reflectance;
    return out;
}

}  // namespace

void bind_vulkan_trace(VulkanSceneClass& cls) {
    def_strict(cls, "trace_closest", guarded(&trace_closest), py::arg("origins"), py::arg("directions"),
               py::arg("t_min") = static_cast<double>(kRayTMin), py::arg("t_max") = static_cast<double>(kRayTMax),
               docs::kTraceClosestDoc);
}

}  // namespace tarn::bindings
