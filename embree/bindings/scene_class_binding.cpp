// The Python class EmbreeSceneManager: one native scene per Python object.
// Methods are registered in the order the host expects to find them.
#include <pybind11/stl.h>

#include <array>
#include <cstring>

#include "embree/bindings/array_conversion.h"
#include "embree/bindings/embree_bindings.h"
#include "embree/embree_scene_manager.h"

namespace tarn::bindings {
namespace {

using tarn::embree::EmbreeSceneManager;

int32_t py_add_mesh(EmbreeSceneManager& s, const F32Array& vertices, const F32Array& normals,
                    const I32Array& indices, int32_t material_id, const py::object& texcoords) {
    if (!has_shape_n_by(vertices, 3) || !has_shape_n_by(normals, 3) || !has_shape_n_by(indices, 3))
        throw py::value_error("vertices, normals, and indices must have shape (N, 3)");
    std::vector<float2> uv;
    if (!texcoords.is_none()) {
        F32Array t(texcoords);
        if (!has_shape_n_by(t, 2) || t.shape(0) != vertices.shape(0))
            throw py::value_error("texcoords must have shape (N, 2) matching vertices");
        uv = rows_float2(t);
    }
    return s.add_mesh(rows_float3(vertices), rows_float3(normals), rows_int3(indices), material_id, uv);
}

// A (12,) transform read through its strides.
std::array<float, 12> read_xform(const F32Array& xform) {
    if (xform.ndim() != 1 || xform.shape(0) != 12) throw py::value_error("xform must have shape (12,)");
    auto v = xform.unchecked<1>();
    std::array<float, 12> m;
    for (py::ssize_t k = 0; k < 12; ++k) m[static_cast<std::size_t>(k)] = v(k);
    return m;
}

int32_t py_add_instances_xform(EmbreeSceneManager& s, int32_t mesh_id, const F32ArrayC& xforms) {
    if (!has_shape_n_by(xforms, 12)) throw std::runtime_error("add_instances_xform: expected (N, 12) float32 array");
    return s.add_instances_xform(mesh_id, xforms.data(), static_cast<std::size_t>(xforms.shape(0)));
}

py::tuple py_aabb(const EmbreeSceneManager& s) {
    const auto& b = s.bounds();
    return py::make_tuple(py::make_tuple(b.min_x, b.min_y, b.min_z), py::make_tuple(b.max_x, b.max_y, b.max_z));
}

py::array_t<float> py_primitive_normals(const EmbreeSceneManager& s) {
    const auto prims = s.primitive_geometry();
    py::array_t<float> out({static_cast<py::ssize_t>(prims.size()), py::ssize_t{3}});
    float* dst = out.mutable_data();
    for (const auto& p : prims) {
        std::memcpy(dst, p.normal, sizeof(p.normal));
        dst += 3;
    }
    return out;
}

py::dict py_primitive_geometry(const EmbreeSceneManager& s) {
    const auto prims = s.primitive_geometry();
    const auto n = static_cast<py::ssize_t>(prims.size());
    py::array_t<float> vertices({n, py::ssize_t{3}, py::ssize_t{3}});
    py::array_t<float> normals({n, py::ssize_t{3}});
    py::array_t<float> areas(n);
    py::array_t<int32_t> material_ids(n), instance_ids(n), primitive_ids(n);
    float* v = vertices.mutable_data();
    float* nn = normals.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        const auto& p = prims[static_cast<std::size_t>(i)];
        std::memcpy(v + 9 * i, p.vertices, sizeof(p.vertices));
        std::memcpy(nn + 3 * i, p.normal, sizeof(p.normal));
        areas.mutable_data()[i] = p.area;
        material_ids.mutable_data()[i] = p.material_id;
        instance_ids.mutable_data()[i] = p.instance_id;
        primitive_ids.mutable_data()[i] = p.primitive_id;
    }
    py::dict out;
    out["vertices"] = vertices;
    out["normals"] = normals;
    out["areas"] = areas;
    out["material_ids"] = material_ids;
    out["instance_ids"] = instance_ids;
    out["primitive_ids"] = primitive_ids;
    return out;
}

}  // namespace

void bind_embree_scene(py::module_& m) {
    m.attr("HAS_EMBREE") = true;
    py::class_<EmbreeSceneManager> cls(m, "EmbreeSceneManager");
    cls.def(py::init<>());
    cls.def("add_mesh", &py_add_mesh, py::arg("vertices"), py::arg("normals"), py::arg("indices"),
            py::arg("material_id") = 0, py::arg("texcoords") = py::none());
    cls.def(
        "add_instance",
        [](EmbreeSceneManager& s, int32_t mesh_id, float x, float y, float z, float scale) {
            return s.add_instance(mesh_id, x, y, z, scale);
        },
        py::arg("mesh_id"), py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0, py::arg("scale") = 1.0);
    cls.def(
        "add_instance_xform",
        [](EmbreeSceneManager& s, int32_t mesh_id, const F32Array& xform) {
            return s.add_instance(mesh_id, read_xform(xform).data());
        },
        py::arg("mesh_id"), py::arg("xform"));
    cls.def("add_instances_xform", &py_add_instances_xform, py::arg("mesh_id"), py::arg("xforms"),
            "Batch-add N instances of one mesh from a (N, 12) row-major float32 array. "
            "Returns the index of the FIRST added instance.");
    cls.def(
        "update_instance_transform",
        [](EmbreeSceneManager& s, int32_t id, const F32Array& xform) {
            s.update_instance_transform(id, read_xform(xform).data());
        },
        py::arg("id"), py::arg("xform"));
    cls.def("refit_ias", &EmbreeSceneManager::refit_ias);
    cls.def("refit_instances", &EmbreeSceneManager::refit_ias);
    cls.def("set_num_bands", &EmbreeSceneManager::set_num_bands);
    cls.def("geometry_build_revision", &EmbreeSceneManager::geometry_build_revision);
    cls.def("build", &EmbreeSceneManager::build);
    cls.def("is_built", &EmbreeSceneManager::is_built);
    cls.def("has_gpu_meshes", &EmbreeSceneManager::has_meshes);
    cls.def("has_meshes", &EmbreeSceneManager::has_meshes);
    cls.def("clear_for_reuse", &EmbreeSceneManager::clear_for_reuse);
    cls.def("build_reuse_gas", &EmbreeSceneManager::build_reuse_gas);
    cls.def("build_reuse_geometry", &EmbreeSceneManager::build_reuse_gas);
    cls.def("total_triangles", &EmbreeSceneManager::total_triangles);
    cls.def("num_instances", &EmbreeSceneManager::num_instances);
    cls.def("max_height", [](const EmbreeSceneManager& s) { return s.bounds().max_z; });
    cls.def("min_height", [](const EmbreeSceneManager& s) { return s.bounds().min_z; });
    cls.def("aabb", &py_aabb);
    cls.def("set_measurement_plane", &EmbreeSceneManager::set_measurement_plane, py::arg("height"));
    cls.def("n_primitives", &EmbreeSceneManager::n_primitives);
    cls.def("is_populate_primitive_soa", [](const EmbreeSceneManager&) { return true; });
    cls.def("set_populate_primitive_soa", [](EmbreeSceneManager&, bool) {});
    cls.def("get_primitive_mat_ids", [](const EmbreeSceneManager& s) { return to_numpy(s.primitive_material_ids()); });
    cls.def("get_primitive_areas", [](const EmbreeSceneManager& s) { return to_numpy(s.primitive_areas()); });
    cls.def("get_primitive_normals", &py_primitive_normals);
    cls.def("primitive_geometry", &py_primitive_geometry);
    cls.def("instance_triangle_counts", &EmbreeSceneManager::instance_triangle_counts);
    cls.def("get_instance_primitive_offsets", &EmbreeSceneManager::instance_primitive_offsets);
}

}  // namespace tarn::bindings
