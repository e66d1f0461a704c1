// The Python class SceneManager of the OptiX module: one native scene per
// Python object, methods registered in the order the host finds them, each
// holding the scene's use guard.
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_scene_state_docs.h"
#include "optix/context/optix_context.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/scene_class_docs.h"
#include "shared_bindings/docs/scene_geometry_docs.h"
#include "shared_bindings/docs/scene_lighting_docs.h"
#include "shared_bindings/docs/scene_material_docs.h"
#include "shared_bindings/docs/scene_media_docs.h"
#include "shared_bindings/docs/scene_primitive_docs.h"
#include "shared_bindings/field_program_requirements_method.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "shared_bindings/native_class.h"
#include "shared_bindings/scene/emitter_sky_methods.h"
#include "shared_bindings/scene/material_arguments.h"
#include "shared_bindings/scene/mesh_arguments.h"
#include "shared_bindings/scene/primitive_state_methods.h"
#include "shared_bindings/scene/sensor_arguments.h"
#include "shared_bindings/scene/spectral_table_arguments.h"
#include "shared_bindings/scene/thermal_mode_methods.h"
#include "shared_bindings/scene/turbid_media_methods.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;

// Gives the bounds as two nested tuples, the minimum corner first. A scene from (0, 0, 0) to (10,
// 8, 2) returns ((0, 0, 0), (10, 8, 2)); min_height and max_height read the same bounds and return
// 0 and 2.
py::tuple aabb(const SceneManager& s) {
    const auto& b = s.bounds();
    return py::make_tuple(py::make_tuple(b.min.x, b.min.y, b.min.z), py::make_tuple(b.max.x, b.max.y, b.max.z));
}

// T is deduced from the vector, so the element type of the NumPy array follows the native storage
// and one helper serves both the primitive offsets and the primitive areas.
template <class T>
py::array_t<T> host_copy(const std::vector<T>& values) {
    return to_numpy(values);
}

}  // namespace

// Creates the Python type without its methods, which bind_optix_scene_class adds later. The split
// lets other types be registered in between, since pybind11 writes a method's signature when it is
// defined and can name just the types known by then. The text behind c_str() lives until the end
// of this statement.
OptixSceneClass make_optix_scene_class(py::module_& m) {
    return native_class<SceneManager>(m, "SceneManager", docs::scene_class_doc(docs::kOptixSceneConstructionDoc).c_str());
}

void bind_optix_scene_class(OptixSceneClass& cls) {
    // The scene uses its context's stream and device to the end: the context
    // object lives at least as long as the scene object.
    cls.def(py::init<OptiXContext&>(), py::arg("context"), py::pos_only(), py::keep_alive<1, 2>(), docs::kSceneInitDoc);
    // Registers a method with the scene's guard around it and with strict integer arguments. A
    // method added through cls.def directly would skip both, so new methods belong here. The
    // constructor above stays outside because no scene exists yet to be guarded. The shared def_
    // helpers further down receive this same lambda, which gives their methods the same treatment.
    const auto def = [&cls](const char* name, auto method, const auto&... extra) {
        def_strict(cls, name, guarded(as_method_of<SceneManager>(method)), extra...);
    };
    def("add_mesh", &add_mesh_from_arrays<SceneManager>, py::arg("vertices"), py::arg("normals"), py::arg("indices"),
        py::arg("material_id") = 0, py::arg("texcoords") = py::none(), docs::kAddMeshDoc);
    // The native add_instance is overloaded, once for a position with a scale and once for a
    // transform pointer, so its address alone would be ambiguous. The lambda picks the overload by
    // its argument types. With the defaults the instance sits at the origin at scale 1.
    def(
        "add_instance",
        [](SceneManager& s, int32_t mesh_id, float x, float y, float z, float scale) {
            return s.add_instance(mesh_id, x, y, z, scale);
        },
        py::arg("mesh_id"), py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0, py::arg("scale") = 1.0,
        docs::kAddInstanceDoc);
    def(
        "add_instance_xform",
        [](SceneManager& s, int32_t mesh_id, const F32Array& xform) {
            // The pointer from data() is used within the same full expression, so even a temporary
            // returned by read_xform lives until add_instance has returned. Storing the pointer
            // first and calling afterwards would lose that guarantee.
            return s.add_instance(mesh_id, read_xform(xform).data());
        },
        py::arg("mesh_id"), py::arg("xform"), docs::add_instance_xform_doc("xform").c_str());
    // The constant goes to the converter and to the help text, while the keyword itself is a
    // literal in py::arg. Renaming the argument means changing both, or messages and signature
    // drift apart.
    def("add_instances_xform", &add_instances_from_array<SceneManager, kXformsArgument>, py::arg("mesh_id"),
        py::arg("xforms"), docs::add_instances_xform_doc(kXformsArgument).c_str());
    // The strings passed to the help builder change the text alone: the argument names have to
    // match the py::arg names, and the exception name has to match what the call raises.
    def(
        "update_instance_transform",
        [](SceneManager& s, int32_t id, const F32Array& xform) {
            s.update_instance_transform(id, read_xform(xform).data());
        },
        py::arg("id"), py::arg("xform"), docs::update_instance_transform_doc("id", "xform", "RuntimeError").c_str());
    def("refit_ias", &SceneManager::refit_ias, docs::kRefitIasDoc);
    // A second Python name for refit_ias. Both names run the same native method and differ just in
    // their help, so a change to the method reaches callers of either.
    def("refit_instances", &SceneManager::refit_ias, docs::kRefitInstancesDoc);
    // Positional only, as the setters below that are named in their help only.
    def("set_num_bands", &SceneManager::set_num_bands, py::arg("num_bands"), py::pos_only(), docs::kSetNumBandsDoc);
    // The helper adds its methods through the def lambda, so they are guarded and strict like the
    // ones written out here.
    def_set_field_program_requirements<SceneManager>(def);
    def("clear_for_reuse", &SceneManager::clear_for_reuse, docs::kClearForReuseDoc);
    def("build_reuse_gas", &SceneManager::build_reuse_gas, docs::kBuildReuseGasDoc);
    // Another name for build_reuse_gas, as has_meshes below is for has_gpu_meshes. Keep each pair
    // on one native method so that scripts using either name see the same behaviour.
    def("build_reuse_geometry", &SceneManager::build_reuse_gas, docs::kBuildReuseGeometryDoc);
    def("has_gpu_meshes", &SceneManager::has_gpu_meshes, docs::kHasGpuMeshesDoc);
    def("has_meshes", &SceneManager::has_gpu_meshes, docs::kHasMeshesDoc);
    // pybind11 evaluates a default once, when the method is defined, so the empty list for
    // scalar_params is one object shared by every call that omits it. The function behind this
    // must read it and never append to it.
    def("add_material", &add_material_from_python<SceneManager>, py::arg("type"), py::arg("offset"),
        py::arg("scalar_params") = py::list(), py::arg("energy_policy") = 0, py::arg("surface_id") = "",
        docs::kAddMaterialDoc);
    // Validity, MIP level count and world-to-texel come in this module's order.
    def(
        "add_texture2d",
        [](SceneManager& s, int32_t width, int32_t height, int32_t channels, const F32ArrayC& values,
           const F32ArrayC& wavelengths, int32_t mapping, int32_t filter, int32_t wrap, float outside_spectral_value,
           const py::object& validity, int32_t mip_level_count, const py::object& world_to_texel) {
            // The last three arguments are reordered here: Python passes validity,
            // mip_level_count, world_to_texel, while the shared function takes world_to_texel,
            // mip_level_count, validity. The outer two are both plain Python objects, so swapping
            // them by mistake would still compile and would hand the transform over as the
            // validity data.
            return add_texture2d_from_python(s, width, height, channels, values, wavelengths, mapping, filter, wrap,
                                             outside_spectral_value, world_to_texel, mip_level_count, validity);
        },
        py::arg("width"), py::arg("height"), py::arg("channels"), py::arg("values"), py::arg("wavelengths"),
        py::arg("mapping"), py::arg("filter"), py::arg("wrap"), py::arg("outside_spectral_value"),
        py::arg("validity") = py::none(), py::arg("mip_level_count") = 1, py::arg("world_to_texel") = py::none(),
        docs::kAddTexture2dDoc);
    def(
        "add_rgb_texture2d",
        [](SceneManager& s, int32_t width, int32_t height, const F32ArrayC& values, bool decode_srgb,
           const F32ArrayC& model_scale, const F32ArrayC& model_data, int32_t mapping, int32_t filter, int32_t wrap,
           float outside_spectral_value, const py::object& validity, int32_t mip_level_count,
           const py::object& world_to_texel) {
            // The same reordering as in add_texture2d, with the same risk of a silent swap. No
            // channel count is passed here, because the RGB function takes none.
            return add_rgb_texture2d_from_python(s, width, height, values, decode_srgb, model_scale, model_data,
                                                 mapping, filter, wrap, outside_spectral_value, world_to_texel,
                                                 mip_level_count, validity);
        },
        py::arg("width"), py::arg("height"), py::arg("values"), py::arg("decode_srgb"), py::arg("model_scale"),
        py::arg("model_data"), py::arg("mapping"), py::arg("filter"), py::arg("wrap"),
        py::arg("outside_spectral_value"), py::arg("validity") = py::none(), py::arg("mip_level_count") = 1,
        py::arg("world_to_texel") = py::none(), docs::kAddRgbTexture2dDoc);
    // The member function is bound directly, so pybind11 matches the names to its parameters by
    // position. The two fallback arguments may be left out together, which passes kind 0 with
    // value 0.0.
    def("bind_material_texture", &SceneManager::bind_material_texture, py::arg("material_id"), py::arg("quantity"),
        py::arg("resource_id"), py::arg("fallback_kind") = 0, py::arg("fallback_value") = 0.0,
        docs::kBindMaterialTextureDoc);
    def(
        "upload_spectral_params",
        [](SceneManager& s, const py::object& values) {
            s.upload_spectral_params(spectral_table_values(values, /*one_dimensional=*/true));
        },
        py::arg("parameters"), py::pos_only(), docs::kUploadSpectralParamsDoc);
    def(
        "update_spectral_params",
        [](SceneManager& s, int32_t offset, const py::object& values) {
            // The table goes through the same one-dimensional conversion as in
            // upload_spectral_params, so both methods accept the same inputs. The conversion is
            // finished before the native update is entered, and an exception from it leaves the
            // table untouched.
            s.update_spectral_params(offset, spectral_table_values(values, /*one_dimensional=*/true));
        },
        py::arg("offset"), py::arg("parameters"), py::pos_only(), docs::kUpdateSpectralParamsDoc);
    def("set_optical_turbid_media", &set_optical_turbid_media_from_arrays<SceneManager>, py::arg("leaf_area_density"),
        py::arg("leaf_angle_types"), py::arg("orientations"), py::arg("leaf_characteristic_lengths"),
        py::arg("material_medium_ids"), docs::kSetOpticalTurbidMediaDoc);
    // Positional only, as its other setters, but named in its help.
    def("set_homogeneous_medium", &SceneManager::set_homogeneous_medium, py::arg("medium_id"),
        py::arg("spectral_offset"), py::arg("temperature"), py::arg("extinction_majorant"),
        py::arg("maximum_scattering"), py::pos_only(), docs::kSetHomogeneousMediumDoc);
    def("num_optical_turbid_media", &num_optical_turbid_media<SceneManager>, docs::kNumOpticalTurbidMediaDoc);
    def("material_medium_ids", &SceneManager::material_medium_ids, docs::kMaterialMediumIdsDoc);
    def("optical_turbid_medium", &optical_turbid_medium_method<SceneManager>, py::arg("medium_id"),
        docs::kOpticalTurbidMediumDoc);
    def("sample_combined_free_path", &sample_combined_free_path_method<SceneManager>, py::arg("active_medium_ids"),
        py::arg("direction"), py::arg("distance_sample"), py::arg("selection_sample"), docs::kSampleCombinedFreePathDoc);
    def("conditional_hotspot_transmittance", &conditional_hotspot_transmittance_method<SceneManager>,
        py::arg("medium_id"), py::arg("optical_depth"), py::arg("initial_medium_distance"),
        py::arg("observation_distance"), py::arg("source_direction"), py::arg("observation_direction"),
        docs::kConditionalHotspotTransmittanceDoc);
    def("geometry_build_revision", &SceneManager::geometry_build_revision, docs::kGeometryBuildRevisionDoc);
    def(
        "set_emitter",
        [](SceneManager& s, int32_t type, const F32Array& direction, int32_t spectral_offset) {
            // The label names the argument for the conversion. update_emitter_direction passes the
            // same label and reader, so a direction accepted by one method is accepted by the
            // other.
            s.set_emitter(type, read_direction(direction, "emitter direction"), spectral_offset);
        },
        py::arg("type"), py::arg("direction"), py::arg("spectral_offset"), py::pos_only(), docs::kSetEmitterDoc);
    def(
        "update_emitter_direction",
        [](SceneManager& s, const F32Array& direction) {
            s.update_emitter_direction(read_direction(direction, "emitter direction"));
        },
        py::arg("direction"), py::pos_only(), docs::kUpdateEmitterDirectionDoc);
    def(
        "set_sensor",
        [](SceneManager& s, int32_t type, int32_t width, int32_t height, float ortho_w, float ortho_h,
           const F32Array& cam_xform, float fov, int32_t projection_type, bool terrain_following) {
            // The record is converted in full before the scene is touched, so an exception while
            // reading cam_xform leaves the old sensor and the old terrain setting in place. The
            // terrain flag is a separate setting and follows the sensor; it is written on every
            // successful call, so a call with terrain_following=True followed by one without it
            // turns the setting off again.
            s.set_sensor(sensor_record(type, width, height, ortho_w, ortho_h, cam_xform, fov, projection_type));
            s.set_terrain_following(terrain_following);
        },
        py::arg("type"), py::arg("width"), py::arg("height"), py::arg("ortho_w"), py::arg("ortho_h"),
        py::arg("cam_xform"), py::arg("fov") = 60.0, py::arg("projection_type") = 0,
        py::arg("terrain_following") = false, docs::set_sensor_doc("cam_xform").c_str());
    // Sky methods are registered at this point through the shared helper. Moving the call changes
    // the registration order of the class.
    def_sky_methods<SceneManager>(def);
    def("set_repetitive", &SceneManager::set_repetitive, py::arg("num_repetitions"), py::arg("scene_x_size"),
        py::arg("scene_y_size"), docs::kSetRepetitiveDoc);
    def("build", &SceneManager::build, docs::kBuildDoc);
    def("is_built", &SceneManager::is_built, docs::kIsBuiltDoc);
    def("total_triangles", &SceneManager::total_triangles, docs::kTotalTrianglesDoc);
    def("num_instances", &SceneManager::num_instances, docs::kNumInstancesDoc);
    // Both height methods read the z values of the bounds that aabb returns, so the three agree.
    // They are lambdas because the native class offers the whole box, not a single coordinate.
    def("max_height", [](const SceneManager& s) { return s.bounds().max.z; }, docs::kMaxHeightDoc);
    def("min_height", [](const SceneManager& s) { return s.bounds().min.z; }, docs::kMinHeightDoc);
    def("aabb", &aabb, docs::kAabbDoc);
    def("set_measurement_plane", &SceneManager::set_measurement_plane, py::arg("height"), docs::kSetMeasurementPlaneDoc);
    def_thermal_mode_methods<SceneManager>(def);
    def("num_emitters", &SceneManager::num_emitters, docs::kNumEmittersDoc);
    def("set_populate_primitive_soa", &SceneManager::set_populate_primitive_soa, py::arg("enabled"),
        docs::kOptixSetPopulatePrimitiveSoaDoc);
    def("is_populate_primitive_soa", &SceneManager::is_populate_primitive_soa, docs::kOptixIsPopulatePrimitiveSoaDoc);
    def("n_primitives", &SceneManager::n_primitives, docs::kNPrimitivesDoc);
    def(
        "get_instance_primitive_offsets",
        [](const SceneManager& s) { return host_copy(s.built_primitive_offsets()); },
        docs::kOptixGetInstancePrimitiveOffsetsDoc);
    def(
        "get_primitive_areas", [](const SceneManager& s) { return host_copy(s.built_primitive_areas()); },
        docs::kOptixGetPrimitiveAreasDoc);
    // Normals are stored as float3 records, so they are flattened to plain floats before the array
    // is made. Two normals (0, 0, 1) and (1, 0, 0) become 0, 0, 1, 1, 0, 0 with shape (2, 3). With
    // no primitives the shape is (0, 3), which keeps column indexing valid for the caller.
    def(
        "get_primitive_normals",
        [](const SceneManager& s) {
            const std::vector<float3>& n = s.built_primitive_normals();
            std::vector<float> flat;
            // Three floats per normal are reserved up front, so the inserts below never
            // reallocate.
            flat.reserve(3 * n.size());
            for (const float3& v : n) flat.insert(flat.end(), {v.x, v.y, v.z});
            // The cast is required: the shape is a braced list of signed sizes, and an unsigned
            // size there would be a narrowing conversion. Rows follow the primitive order of the
            // native vector.
            return to_numpy(flat, {static_cast<py::ssize_t>(n.size()), 3});
        },
        docs::kOptixGetPrimitiveNormalsDoc);
    def(
        "get_primitive_mat_ids", [](const SceneManager& s) { return to_numpy(s.materialize_primitive_mat_ids()); },
        docs::kOptixGetPrimitiveMatIdsDoc);
    // The shared setter is given std::runtime_error as its error type, which pybind11 turns into
    // RuntimeError in Python. The emissivity setter below uses the same type, so callers can
    // handle both alike.
    def("set_primitive_temperatures", &set_primitive_temperatures_from_array<SceneManager, std::runtime_error>,
        py::arg("temperatures"), docs::kOptixSetPrimitiveTemperaturesDoc);
    def("clear_primitive_temperatures", &SceneManager::clear_primitive_temperatures,
        docs::kClearPrimitiveTemperaturesDoc);
    // Reads the temperatures held in the scene's primitive state, which is separate from the
    // built_ arrays behind the offset, area and normal getters.
    def(
        "get_primitive_temperatures", [](const SceneManager& s) { return to_numpy(s.primitive_state().temperatures); },
        docs::kOptixGetPrimitiveTemperaturesDoc);
    def("set_primitive_emissivities", &set_primitive_emissivities_from_array<SceneManager, std::runtime_error>,
        py::arg("emissivities"), docs::kOptixSetPrimitiveEmissivitiesDoc);
    def("clear_primitive_emissivities", &SceneManager::clear_primitive_emissivities,
        docs::kClearPrimitiveEmissivitiesDoc);
    def("set_instance_turbid_thermal_state", &set_instance_turbid_thermal_state_from_arrays<SceneManager>,
        py::arg("temperature_sunlit"), py::arg("temperature_shaded"), py::arg("sunlit_fraction"),
        py::arg("emissivity"), docs::kOptixSetInstanceTurbidThermalStateDoc);
    def("clear_instance_turbid_thermal_state", &SceneManager::clear_instance_turbid_thermal_state,
        docs::kClearInstanceTurbidThermalStateDoc);
    def("set_primitive_sif_spectra", &set_primitive_sif_spectra_from_array<SceneManager>, py::arg("spectra"),
        py::arg("n_sif_bands"), docs::kOptixSetPrimitiveSifSpectraDoc);
    def("set_primitive_sif_spectra_sided", &set_primitive_sif_spectra_sided_from_arrays<SceneManager>,
        py::arg("normal_face"), py::arg("reverse_face"), py::arg("n_sif_bands"),
        docs::kOptixSetPrimitiveSifSpectraSidedDoc);
    // The two band counts describe different arrays: n_sif_bands follows the two face spectra and
    // n_apar_bands follows apar. Both names are attached by position, so they must stay in the
    // order of the shared function's parameters.
    def("set_primitive_fluorescence_state_sided", &set_primitive_fluorescence_state_sided_from_arrays<SceneManager>,
        py::arg("normal_face"), py::arg("reverse_face"), py::arg("n_sif_bands"), py::arg("apar"),
        py::arg("n_apar_bands"), py::arg("absorption_partition"), py::arg("fluorescence_yield"),
        py::arg("matrix_set_id"), docs::kOptixSetPrimitiveFluorescenceStateSidedDoc);
    def("clear_primitive_sif_spectra", &SceneManager::clear_primitive_sif_spectra,
        docs::kClearPrimitiveSifSpectraDoc);
    def("set_instance_sif_spectra", &set_instance_sif_spectra_from_array<SceneManager>, py::arg("spectra"),
        py::arg("n_sif_bands"), docs::kOptixSetInstanceSifSpectraDoc);
    def("clear_instance_sif_spectra", &SceneManager::clear_instance_sif_spectra, docs::kClearInstanceSifSpectraDoc);
    // pybind11 checks how many names are given, not whether each one fits its parameter.
    // Exchanging two neighbours such as orientation_theta_bins and orientation_phi_bins here would
    // still compile and would send keyword arguments to the wrong place.
    def("set_instance_sif_source_fields", &set_instance_sif_source_fields_from_arrays<SceneManager>,
        py::arg("spatial_spectra"), py::arg("orientation_spectra"), py::arg("joint_spectra"),
        py::arg("direct_joint_spectra"), py::arg("bounds_min"), py::arg("bounds_max"), py::arg("grid_dims"),
        py::arg("n_sif_bands"), py::arg("spatial_cell_stride"), py::arg("orientation_theta_bins"),
        py::arg("orientation_phi_bins"), docs::kSetInstanceSifSourceFieldsDoc);
    def("clear_instance_sif_source_fields", &SceneManager::clear_instance_sif_source_fields,
        docs::kClearInstanceSifSourceFieldsDoc);
    def("instance_triangle_counts", &SceneManager::instance_triangle_counts, docs::kInstanceTriangleCountsDoc);
    def("set_sif_only_mode", &SceneManager::set_sif_only_mode, py::arg("enabled"), docs::kSetSifOnlyModeDoc);
}

}  // namespace tarn::bindings
