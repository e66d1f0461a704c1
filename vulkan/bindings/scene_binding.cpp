// Constructor and scene-building methods of VulkanSceneManager, in the order
// the host finds them; every method holds the scene's use guard.
#include <pybind11/stl.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/array_shape_text.h"
#include "shared_bindings/docs/scene_class_docs.h"
#include "shared_bindings/docs/scene_geometry_docs.h"
#include "shared_bindings/docs/scene_material_docs.h"
#include "shared_bindings/docs/scene_primitive_docs.h"
#include "shared_bindings/field_program_requirements_method.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/scene/material_arguments.h"
#include "shared_bindings/scene/emitter_sky_methods.h"
#include "shared_bindings/scene/mesh_arguments.h"
#include "shared_bindings/scene/primitive_geometry_arrays.h"
#include "shared_bindings/scene/sensor_arguments.h"
#include "shared_bindings/scene/spectral_table_arguments.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "vulkan/device/vulkan_context.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanContext;
using vulkan::VulkanSceneManager;

// Exactly 12 values in any shape, read in C order.
std::array<float, 12> transform_values(const F32ArrayC& transform) {
    // Only the number of values counts: (12,), (3, 4) and (1, 12) pass, while a full (4, 4) matrix
    // has 16 values and is refused. Read as (3, 4), row 1, column 2 is value 6.
    if (transform.ndim() < 1 || transform.size() != 12)
        throw py::value_error("transform must contain 12 floats (transform shape " + shape_text(transform) + ")");
    std::array<float, 12> m;
    // Exactly 12 values are read, which the size test above has made certain. The result owns its
    // values, so it no longer depends on the NumPy array.
    std::copy(transform.data(), transform.data() + 12, m.begin());
    return m;
}

// Gathers two scene settings in one Python call, so that terrain_following is set anew each time:
// leaving it out resets it to false.
void set_sensor(VulkanSceneManager& s, int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
                const F32Array& camera_transform, float fov, int32_t projection_type, bool terrain_following) {
    // The record is made and accepted first. If either step throws, the terrain-following setting
    // keeps its old value.
    s.set_sensor(sensor_record(type, width, height, ortho_w, ortho_h, camera_transform, fov,
                               projection_type));
    s.set_terrain_following(terrain_following);
}

// The numbers become Python floats at once, so the tuple is a snapshot and does not follow later
// changes of the bounds, although b itself refers into the scene.
py::tuple aabb(const VulkanSceneManager& s) {
    const vulkan::SceneBounds& b = s.bounds();
    return py::make_tuple(py::make_tuple(b.min.x, b.min.y, b.min.z), py::make_tuple(b.max.x, b.max.y, b.max.z));
}

}  // namespace

void bind_vulkan_scene(VulkanSceneClass& cls) {
    // The scene refers to its context: the context object lives at least as
    // long as the scene object, so the scene is always destroyed first.
    cls.def(py::init<VulkanContext&, std::string>(), py::arg("context"), py::arg("trace_shader"),
            py::keep_alive<1, 2>(), docs::kSceneInitDoc);
    // Besides the direct uses below, this lambda is passed to the shared helpers for field
    // requirements, emitters and sky, so their methods get the same guard and strict integer
    // handling. The constructor goes through cls.def instead, as no scene exists yet to be
    // guarded.
    const auto def = [&cls](const char* name, auto method, const auto&... extra) {
        def_strict(cls, name, guarded(as_method_of<VulkanSceneManager>(method)), extra...);
    };
    // A mesh added without a material id gets id 0, and texcoords may be left out as None.
    def("add_mesh", &add_mesh_from_arrays<VulkanSceneManager>, py::arg("vertices"), py::arg("normals"),
        py::arg("indices"), py::arg("material_id") = 0, py::arg("texcoords") = py::none(), docs::kAddMeshDoc);
    // add_instance is overloaded, for a position with a scale and for a pointer to 12 floats. A
    // lambda calling the wanted form avoids an ambiguous member pointer.
    def(
        "add_instance",
        [](VulkanSceneManager& s, int32_t mesh_id, float x, float y, float z, float scale) {
            return s.add_instance(mesh_id, x, y, z, scale);
        },
        py::arg("mesh_id"), py::arg("x"), py::arg("y"), py::arg("z"), py::arg("scale") = 1.0, docs::kAddInstanceDoc);
    def(
        "add_instance_xform",
        [](VulkanSceneManager& s, int32_t mesh_id, const F32ArrayC& transform) {
            // The array returned by transform_values is a temporary that lives until this
            // statement ends. The pointer holds for the length of the call and must not be kept.
            return s.add_instance(mesh_id, transform_values(transform).data());
        },
        py::arg("mesh_id"), py::arg("transform"), docs::add_instance_xform_doc("transform").c_str());
    // kTransformsArgument supplies the name to the method and to its help, whereas py::arg spells
    // it out again: a rename has to change both.
    def("add_instances_xform", &add_instances_from_array<VulkanSceneManager, kTransformsArgument>, py::arg("mesh_id"),
        py::arg("transforms"), docs::add_instances_xform_doc(kTransformsArgument).c_str());
    def(
        "update_instance_transform",
        [](VulkanSceneManager& s, int32_t instance_id, const F32ArrayC& transform) {
            // Takes the same 12 values in the same order as add_instance_xform, since both go
            // through transform_values, and the pointer is again good for this call only.
            s.update_instance_transform(instance_id, transform_values(transform).data());
        },
        py::arg("instance_id"), py::arg("transform"),
        docs::update_instance_transform_doc("instance_id", "transform", "IndexError").c_str());
    def("set_num_bands", &VulkanSceneManager::set_num_bands, py::arg("num_bands"), docs::kSetNumBandsDoc);
    def_set_field_program_requirements<VulkanSceneManager>(def);
    // The default list is created once, when the method is registered, and shared by the calls
    // that omit scalar_params. The function behind it has to treat it as read-only.
    def("add_material", &add_material_from_python<VulkanSceneManager>, py::arg("type"), py::arg("offset"),
        py::arg("scalar_params") = py::list(), py::arg("energy_policy") = 0, py::arg("surface_id") = "",
        docs::kAddMaterialDoc);
    def("add_texture2d", &add_texture2d_from_python<VulkanSceneManager>, py::arg("width"), py::arg("height"),
        py::arg("channels"), py::arg("values"), py::arg("wavelengths"), py::arg("mapping"), py::arg("filter"),
        py::arg("wrap"), py::arg("outside_spectral_value"), py::arg("world_to_texel") = py::none(),
        py::arg("mip_level_count") = 1, py::arg("validity") = py::none(), docs::kAddTexture2dDoc);
    // Its tail from mapping on matches that of add_texture2d in names, order and defaults. Keep
    // the two lists in step.
    def("add_rgb_texture2d", &add_rgb_texture2d_from_python<VulkanSceneManager>, py::arg("width"), py::arg("height"),
        py::arg("values"), py::arg("decode_srgb"), py::arg("model_scale"), py::arg("model_data"), py::arg("mapping"),
        py::arg("filter"), py::arg("wrap"), py::arg("outside_spectral_value"), py::arg("world_to_texel") = py::none(),
        py::arg("mip_level_count") = 1, py::arg("validity") = py::none(), docs::kAddRgbTexture2dDoc);
    def("bind_material_texture", &VulkanSceneManager::bind_material_texture, py::arg("material_id"),
        py::arg("quantity"), py::arg("resource_id"), py::arg("fallback_kind") = 0, py::arg("fallback_value") = 0.0,
        docs::kBindMaterialTextureDoc);
    def(
        "upload_spectral_params",
        [](VulkanSceneManager& s, const py::object& parameters) {
            // The table is turned into values before the scene method is entered, so a failed
            // conversion leaves the scene's table as it was.
            s.upload_spectral_params(spectral_table_values(parameters, /*one_dimensional=*/false));
        },
        py::arg("parameters"), docs::kUploadSpectralParamsDoc);
    // Converts with the same flag as upload_spectral_params, so both methods take parameters in
    // the same forms. The offset is passed on unchanged.
    def(
        "update_spectral_params",
        [](VulkanSceneManager& s, int32_t offset, const py::object& parameters) {
            s.update_spectral_params(offset, spectral_table_values(parameters, /*one_dimensional=*/false));
        },
        py::arg("offset"), py::arg("parameters"), docs::kUpdateSpectralParamsDoc);
    def_emitter_methods<VulkanSceneManager>(def);
    // Binds the local function above and not the member of the same name, because the Python
    // method also sets terrain_following.
    def("set_sensor", &set_sensor, py::arg("type"), py::arg("width"), py::arg("height"), py::arg("ortho_w"),
        py::arg("ortho_h"), py::arg("camera_transform"), py::arg("fov") = 60.0, py::arg("projection_type") = 0,
        py::arg("terrain_following") = false, docs::set_sensor_doc("camera_transform").c_str());
    def_sky_methods<VulkanSceneManager>(def);
    def("set_repetitive", &VulkanSceneManager::set_repetitive, py::arg("count"), py::arg("scene_x_size"),
        py::arg("scene_y_size"), docs::kSetRepetitiveDoc);
    // The per-primitive data is always there in the layout the readers give.
    // Positional only, named in their help.
    def("set_populate_primitive_soa", [](const VulkanSceneManager&, bool) {}, py::arg("enabled"), py::pos_only(),
        docs::kSetPopulatePrimitiveSoaDoc);
    def("set_measurement_plane", &VulkanSceneManager::set_measurement_plane, py::arg("height"), py::pos_only(),
        docs::kSetMeasurementPlaneDoc);

    def("refit_ias", &VulkanSceneManager::refit_ias, docs::kRefitIasDoc);
    // A second Python name for refit_ias: both run the same member function, so a change to it
    // shows under both.
    def("refit_instances", &VulkanSceneManager::refit_ias, docs::kRefitInstancesDoc);
    def("geometry_build_revision", &VulkanSceneManager::geometry_build_revision, docs::kGeometryBuildRevisionDoc);
    def("n_primitives", &VulkanSceneManager::n_primitives, docs::kNPrimitivesDoc);
    def("instance_triangle_counts", &VulkanSceneManager::instance_triangle_counts, docs::kInstanceTriangleCountsDoc);
    def("get_instance_primitive_offsets", &VulkanSceneManager::instance_primitive_offsets,
        docs::kGetInstancePrimitiveOffsetsDoc);
    // The constant partner of set_populate_primitive_soa, which ignores its argument: after a call
    // with False this still answers True.
    def("is_populate_primitive_soa", [](const VulkanSceneManager&) { return true; }, docs::kIsPopulatePrimitiveSoaDoc);
    def(
        "get_primitive_mat_ids", [](const VulkanSceneManager& s) { return to_numpy(s.primitive_material_ids()); },
        docs::kGetPrimitiveMatIdsDoc);
    def(
        "get_primitive_areas", [](const VulkanSceneManager& s) { return to_numpy(s.primitive_areas()); },
        docs::kGetPrimitiveAreasDoc);
    // Draws on the same primitive_geometry() data as the method below, so the normals given here
    // and there share one source.
    def("get_primitive_normals",
        [](const VulkanSceneManager& s) { return primitive_normals(s.primitive_geometry()); },
        docs::kGetPrimitiveNormalsDoc);
    def("primitive_geometry",
        [](const VulkanSceneManager& s) { return pack_primitive_geometry(s.primitive_geometry()); },
        docs::kPrimitiveGeometryDoc);
    def(
        "repetitive_config", [](const VulkanSceneManager& s) { return repetitive_config_tuple(s.repetition()); },
        docs::kRepetitiveConfigDoc);
    def("clear_for_reuse", &VulkanSceneManager::clear_for_reuse, docs::kClearForReuseDoc);
    def("build_reuse_geometry", &VulkanSceneManager::build_reuse_geometry, docs::kBuildReuseGeometryDoc);
    // Another name for build_reuse_geometry, kept on the same member function so that the two
    // cannot drift apart.
    def("build_reuse_gas", &VulkanSceneManager::build_reuse_geometry, docs::kBuildReuseGasDoc);
    def("build", &VulkanSceneManager::build, docs::kBuildDoc);
    def("is_built", &VulkanSceneManager::is_built, docs::kIsBuiltDoc);
    def("has_meshes", &VulkanSceneManager::has_meshes, docs::kHasMeshesDoc);
    // Answers exactly as has_meshes does, being bound to the same member.
    def("has_gpu_meshes", &VulkanSceneManager::has_meshes, docs::kHasGpuMeshesDoc);
    def("num_instances", &VulkanSceneManager::num_instances, docs::kNumInstancesDoc);
    def("total_triangles", &VulkanSceneManager::total_triangles, docs::kTotalTrianglesDoc);
    // Reads the box that aabb returns, so max_height() equals aabb()[1][2] and min_height() equals
    // aabb()[0][2]. Height is the z axis.
    def("max_height", [](const VulkanSceneManager& s) { return s.bounds().max.z; }, docs::kMaxHeightDoc);
    def("min_height", [](const VulkanSceneManager& s) { return s.bounds().min.z; }, docs::kMinHeightDoc);
    def("aabb", &aabb, docs::kAabbDoc);
    // Builds a new dict on each call; editing it in Python does not change the sensor, which takes
    // another set_sensor call.
    def(
        "sensor_config", [](const VulkanSceneManager& s) { return sensor_config_dict(s.sensor()); },
        docs::kSensorConfigDoc);
}

}  // namespace tarn::bindings
