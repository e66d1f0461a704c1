// The Python class EmbreeSceneManager: one native scene per Python object.
// Methods are registered in the order the host expects to find them.
#include <pybind11/stl.h>

#include <array>

#include "common/geometry/constants.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/scene_class_docs.h"
#include "shared_bindings/docs/scene_geometry_docs.h"
#include "shared_bindings/docs/scene_material_docs.h"
#include "shared_bindings/docs/scene_media_docs.h"
#include "shared_bindings/docs/scene_primitive_docs.h"
#include "embree/bindings/embree_bindings.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "embree/bindings/scene_method_wrappers.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/field_program_requirements_method.h"
#include "shared_bindings/native_class.h"
#include "shared_bindings/scene/material_arguments.h"
#include "shared_bindings/scene/emitter_sky_methods.h"
#include "shared_bindings/scene/mesh_arguments.h"
#include "shared_bindings/scene/primitive_geometry_arrays.h"
#include "shared_bindings/scene/primitive_state_methods.h"
#include "shared_bindings/scene/sensor_arguments.h"
#include "shared_bindings/scene/thermal_mode_methods.h"
#include "shared_bindings/scene/turbid_media_methods.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace tarn::bindings {
namespace {

using tarn::embree::EmbreeSceneManager;

// Gives ((min_x, min_y, min_z), (max_x, max_y, max_z)). min_height and max_height read min_z and
// max_z from the same bounds, so aabb()[0][2] equals min_height() as long as the scene is not
// changed in between.
py::tuple py_aabb(const EmbreeSceneManager& s) {
    const auto& b = s.bounds();
    return py::make_tuple(py::make_tuple(b.min_x, b.min_y, b.min_z), py::make_tuple(b.max_x, b.max_y, b.max_z));
}

}  // namespace

// Makes the class with its doc text but without the methods. Splitting this from bind_embree_scene
// lets functions registered in between name the type in their signatures.
EmbreeSceneClass make_embree_scene_class(py::module_& m) {
    return native_class<EmbreeSceneManager>(m, "EmbreeSceneManager",
                                            docs::scene_class_doc(docs::kEmbreeSceneConstructionDoc).c_str());
}

// cls must be the class that make_embree_scene_class returned for the same module. Its methods are
// added first, then the functions that live on the module itself.
void bind_embree_scene(py::module_& m, EmbreeSceneClass& cls) {
    // module.cpp sets HAS_VULKAN and HAS_OPTIX to false, so after start-up the three flags
    // together tell the host which backend this module holds.
    m.attr("HAS_EMBREE") = true;
    place_in_module(m, cls);
    // The constructor does not go through the def lambda below, as there is no existing scene yet
    // for guarded to act on.
    cls.def(py::init<>(), docs::kSceneInitDoc);
    // The methods below reach the class through this lambda: as_method_of ties the callable to
    // EmbreeSceneManager, guarded wraps it, and def_strict registers it. The shared def_* helpers
    // receive the same lambda, so what they register through it is wrapped too. A method added
    // straight through cls.def would miss these wrappers.
    const auto def = [&cls](const char* name, auto method, const auto&... extra) {
        def_strict(cls, name, guarded(as_method_of<EmbreeSceneManager>(method)), extra...);
    };
    def("add_mesh", &add_mesh_from_arrays<EmbreeSceneManager>, py::arg("vertices"), py::arg("normals"), py::arg("indices"),
            py::arg("material_id") = 0, py::arg("texcoords") = py::none(), docs::kAddMeshDoc);
    // add_instance is overloaded, so its address alone would be ambiguous; the lambda picks the
    // form with a position and one scale.
    def(
        "add_instance",
        [](EmbreeSceneManager& s, int32_t mesh_id, float x, float y, float z, float scale) {
            return s.add_instance(mesh_id, x, y, z, scale);
        },
        py::arg("mesh_id"), py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0, py::arg("scale") = 1.0,
        docs::kAddInstanceDoc);
    def(
        "add_instance_xform",
        [](EmbreeSceneManager& s, int32_t mesh_id, const F32Array& xform) {
            // The pointer comes from the result of read_xform, which is not kept here, so it must
            // be treated as valid for this call only.
            return s.add_instance(mesh_id, read_xform(xform).data());
        },
        py::arg("mesh_id"), py::arg("xform"), docs::add_instance_xform_doc("xform").c_str());
    // kXformsArgument feeds both the template and the doc text, while the keyword name is spelled
    // out again in py::arg, so a rename has to touch both places.
    def("add_instances_xform", &add_instances_from_array<EmbreeSceneManager, kXformsArgument>, py::arg("mesh_id"),
        py::arg("xforms"), docs::add_instances_xform_doc(kXformsArgument).c_str());
    def(
        "update_instance_transform",
        [](EmbreeSceneManager& s, int32_t id, const F32Array& xform) {
            s.update_instance_transform(id, read_xform(xform).data());
        },
        py::arg("id"), py::arg("xform"), docs::update_instance_transform_doc("id", "xform", "RuntimeError").c_str());
    def("refit_ias", &EmbreeSceneManager::refit_ias, docs::kRefitIasDoc);
    // A second Python name for refit_ias: both entries hold the same C++ method, so a change to it
    // shows under both. has_gpu_meshes and has_meshes, and build_reuse_gas and
    // build_reuse_geometry, are paired in the same way.
    def("refit_instances", &EmbreeSceneManager::refit_ias, docs::kRefitInstancesDoc);
    def("set_num_bands", &EmbreeSceneManager::set_num_bands, py::arg("num_bands"), docs::kSetNumBandsDoc);
    def_set_field_program_requirements<EmbreeSceneManager>(def);
    // The default scalar_params list is made once, at registration, and shared by later calls that
    // leave it out, so add_material_from_python must read it without changing it.
    def("add_material", &add_material_from_python<EmbreeSceneManager>, py::arg("type"), py::arg("offset"), py::arg("scalar_params") = py::list(),
            py::arg("energy_policy") = 0, py::arg("surface_id") = "", docs::kAddMaterialDoc);
    def("add_texture2d", &add_texture2d_from_python<EmbreeSceneManager>, py::arg("width"), py::arg("height"), py::arg("channels"),
            py::arg("values"), py::arg("wavelengths"), py::arg("mapping"), py::arg("filter"), py::arg("wrap"),
            py::arg("outside_spectral_value"), py::arg("world_to_texel") = py::none(), py::arg("mip_level_count") = 1,
            py::arg("validity") = py::none(), docs::kAddTexture2dDoc);
    def("add_rgb_texture2d", &add_rgb_texture2d_from_python<EmbreeSceneManager>, py::arg("width"), py::arg("height"), py::arg("values"),
            py::arg("decode_srgb"), py::arg("model_scale"), py::arg("model_data"), py::arg("mapping"),
            py::arg("filter"), py::arg("wrap"), py::arg("outside_spectral_value"),
            py::arg("world_to_texel") = py::none(), py::arg("mip_level_count") = 1, py::arg("validity") = py::none(),
            docs::kAddRgbTexture2dDoc);
    def("bind_material_texture", &EmbreeSceneManager::bind_material_texture, py::arg("material_id"),
            py::arg("quantity"), py::arg("resource_id"), py::arg("fallback_kind") = 0, py::arg("fallback_value") = 0.0,
            docs::kBindMaterialTextureDoc);
    // pos_only makes keyword use an error: upload_spectral_params(parameters=x) is refused, so the
    // name serves the signature text alone.
    def("upload_spectral_params", &py_upload_spectral_params, py::arg("parameters"), py::pos_only(),
        docs::kUploadSpectralParamsDoc);
    def("set_optical_turbid_media", &set_optical_turbid_media_from_arrays<EmbreeSceneManager>, py::arg("leaf_area_density"),
            py::arg("leaf_angle_types"), py::arg("orientations"), py::arg("leaf_characteristic_lengths"),
            py::arg("material_medium_ids"), docs::kSetOpticalTurbidMediaDoc);
    def("set_homogeneous_medium", &EmbreeSceneManager::set_homogeneous_medium, py::arg("medium_id"), py::arg("spectral_offset"), py::arg("temperature"),
        py::arg("extinction_majorant"), py::arg("maximum_scattering"), docs::kSetHomogeneousMediumDoc);
    def("num_optical_turbid_media", &num_optical_turbid_media<EmbreeSceneManager>, docs::kNumOpticalTurbidMediaDoc);
    def("material_medium_ids", &EmbreeSceneManager::material_medium_ids, docs::kMaterialMediumIdsDoc);
    def("optical_turbid_medium", &optical_turbid_medium_method<EmbreeSceneManager>, py::arg("medium_id"),
        docs::kOpticalTurbidMediumDoc);
    def("sample_combined_free_path", &sample_combined_free_path_method<EmbreeSceneManager>, py::arg("active_medium_ids"),
            py::arg("direction"), py::arg("distance_sample"), py::arg("selection_sample"), docs::kSampleCombinedFreePathDoc);
    def("conditional_hotspot_transmittance", &conditional_hotspot_transmittance_method<EmbreeSceneManager>, py::arg("medium_id"),
            py::arg("optical_depth"), py::arg("initial_medium_distance"), py::arg("observation_distance"),
            py::arg("source_direction"), py::arg("observation_direction"), docs::kConditionalHotspotTransmittanceDoc);
    def("geometry_build_revision", &EmbreeSceneManager::geometry_build_revision, docs::kGeometryBuildRevisionDoc);
    def_emitter_methods<EmbreeSceneManager>(def);
    def(
        "set_sensor",
        [](EmbreeSceneManager& s, int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
           const F32Array& cam_xform, float fov, int32_t projection_type, bool terrain_following) {
            // The sensor is set first, so if sensor_record or set_sensor throws, the
            // terrain-following flag keeps its old value.
            s.set_sensor(sensor_record(type, width, height, ortho_w, ortho_h, cam_xform, fov,
                                       projection_type));
            // The flag is written on every completed call: after one with terrain_following true,
            // a call that leaves it out sets it back to false.
            s.set_terrain_following(terrain_following);
        },
        py::arg("type"), py::arg("width"), py::arg("height"), py::arg("ortho_w"),
            py::arg("ortho_h"), py::arg("cam_xform"), py::arg("fov") = 60.0, py::arg("projection_type") = 0,
            py::arg("terrain_following") = false, docs::set_sensor_doc("cam_xform").c_str());
    def_sky_methods<EmbreeSceneManager>(def);
    def_thermal_mode_methods<EmbreeSceneManager>(def);
    def("set_repetitive", &EmbreeSceneManager::set_repetitive, py::arg("num_repetitions"),
            py::arg("scene_x_size"), py::arg("scene_y_size"), docs::kSetRepetitiveDoc);
    def("build", &EmbreeSceneManager::build, docs::kBuildDoc);
    def("is_built", &EmbreeSceneManager::is_built, docs::kIsBuiltDoc);
    def("has_gpu_meshes", &EmbreeSceneManager::has_meshes, docs::kHasGpuMeshesDoc);
    def("has_meshes", &EmbreeSceneManager::has_meshes, docs::kHasMeshesDoc);
    def("clear_for_reuse", &EmbreeSceneManager::clear_for_reuse, docs::kClearForReuseDoc);
    def("build_reuse_gas", &EmbreeSceneManager::build_reuse_gas, docs::kBuildReuseGasDoc);
    def("build_reuse_geometry", &EmbreeSceneManager::build_reuse_gas, docs::kBuildReuseGeometryDoc);
    def("total_triangles", &EmbreeSceneManager::total_triangles, docs::kTotalTrianglesDoc);
    def("num_instances", &EmbreeSceneManager::num_instances, docs::kNumInstancesDoc);
    def("max_height", [](const EmbreeSceneManager& s) { return s.bounds().max_z; }, docs::kMaxHeightDoc);
    def("min_height", [](const EmbreeSceneManager& s) { return s.bounds().min_z; }, docs::kMinHeightDoc);
    def("aabb", &py_aabb, docs::kAabbDoc);
    def("set_measurement_plane", &EmbreeSceneManager::set_measurement_plane, py::arg("height"),
        docs::kSetMeasurementPlaneDoc);
    def("n_primitives", &EmbreeSceneManager::n_primitives, docs::kNPrimitivesDoc);
    // Answers true whatever the scene holds. The setter below accepts its argument and ignores it,
    // so after set_populate_primitive_soa(False) this still returns true.
    def("is_populate_primitive_soa", [](const EmbreeSceneManager&) { return true; }, docs::kIsPopulatePrimitiveSoaDoc);
    def("set_populate_primitive_soa", [](const EmbreeSceneManager&, bool) {}, py::arg("enabled"), py::pos_only(),
        docs::kSetPopulatePrimitiveSoaDoc);
    // The lambda lets to_numpy build an array for the caller. Bound directly, a method that
    // returns a std::vector would reach Python as a list, through the casters of pybind11/stl.h.
    def(
        "get_primitive_mat_ids", [](const EmbreeSceneManager& s) { return to_numpy(s.primitive_material_ids()); },
        docs::kGetPrimitiveMatIdsDoc);
    def(
        "get_primitive_areas", [](const EmbreeSceneManager& s) { return to_numpy(s.primitive_areas()); },
        docs::kGetPrimitiveAreasDoc);
    // This and primitive_geometry both start from s.primitive_geometry(), one passing it to
    // primitive_normals and the other to pack_primitive_geometry, so the two agree for an
    // unchanged scene.
    def("get_primitive_normals",
        [](const EmbreeSceneManager& s) { return primitive_normals(s.primitive_geometry()); },
        docs::kGetPrimitiveNormalsDoc);
    def("primitive_geometry",
        [](const EmbreeSceneManager& s) { return pack_primitive_geometry(s.primitive_geometry()); },
        docs::kPrimitiveGeometryDoc);
    def("instance_triangle_counts", &EmbreeSceneManager::instance_triangle_counts, docs::kInstanceTriangleCountsDoc);
    def("get_instance_primitive_offsets", &EmbreeSceneManager::instance_primitive_offsets,
        docs::kGetInstancePrimitiveOffsetsDoc);
    def_primitive_state_methods<EmbreeSceneManager>(def);
    def(
        "repetitive_config", [](const EmbreeSceneManager& s) { return repetitive_config_tuple(s.repetition()); },
        docs::kRepetitiveConfigDoc);
    def(
        "sensor_config", [](const EmbreeSceneManager& s) { return sensor_config_dict(s.sensor()); },
        docs::kSensorConfigDoc);
    // The defaults are held as doubles while py_trace_closest takes floats. A float widened to
    // double narrows back to the same value, so float limits come through this round trip
    // unchanged.
    def("trace_closest", &py_trace_closest, py::arg("origins"), py::arg("directions"),
            py::arg("t_min") = static_cast<double>(kRayTMin), py::arg("t_max") = static_cast<double>(kRayTMax),
            docs::kTraceClosestDoc);
    // From here on functions are added to the module, not methods to the class. The simulation
    // functions take the scene as their first argument, so pybind11 must already know its type,
    // which make_embree_scene_class has seen to.
    bind_embree_optical(m);
    bind_embree_thermal(m);
    bind_embree_lidar(m);
    bind_turbid_sampling_debug(m);
}

}  // namespace tarn::bindings
