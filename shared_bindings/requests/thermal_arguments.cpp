/*
 * Converts the Python arguments of the thermal simulations into request structs whose views point
 * into arrays held by the same argument struct. The two energy-balance conversions share templates
 * for lighting and surface optics, and convert each array before taking its view. The leaf
 * conversion works in two passes: it first fills the request with extents only and runs the shape
 * checks on them, then converts the arrays and replaces those views with ones that carry data. A
 * refusal leaves as an exception, with the output struct possibly half filled, so it is usable
 * only after a normal return.
 */
#include "shared_bindings/requests/thermal_arguments.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/validation/requests/sky_table_shape.h"
#include "common/validation/requests/thermal_argument_rules.h"
#include "shared_bindings/requests/array_views.h"

namespace tarn::bindings {
namespace {

using requests::FloatArray;

// The sun and the uniform sky of both energy-balance requests.
template <class Arguments>
void convert_lighting(const py::object& sun_irradiance, const py::object& sky_diffuse_radiance, float3 sun_direction,
                      bool two_sided, Arguments& out) {
    // Both arrays are converted before either is viewed, the sun first, so its conversion error
    // wins when both are bad. The template needs only that Arguments and its request have members
    // of these names.
    out.sun_irradiance = optional_float_array(sun_irradiance);
    out.sky_diffuse_radiance = optional_float_array(sky_diffuse_radiance);
    out.request.sun_irradiance = array_view(out.sun_irradiance);
    out.request.sky_diffuse_radiance = array_view(out.sky_diffuse_radiance);
    out.request.sun_direction = sun_direction;
    out.request.two_sided = two_sided;
}

// The shortwave surface optics of both energy-balance requests.
template <class Arguments>
void convert_optics(const py::object& albedos, const py::object& reflectance, const py::object& back,
                    const py::object& transmittance, Arguments& out) {
    // The held arrays and the request fields differ in name: albedos feeds sw_albedos,
    // back_reflectance feeds sw_back_reflectance. An argument of None becomes an empty array and
    // so a view of size 0.
    SurfaceOpticsArrays& optics = out.optics;
    optics.albedos = optional_float_array(albedos);
    optics.reflectance = optional_float_array(reflectance);
    optics.back_reflectance = optional_float_array(back);
    optics.transmittance = optional_float_array(transmittance);
    out.request.sw_albedos = array_view(optics.albedos);
    out.request.sw_reflectance = array_view(optics.reflectance);
    out.request.sw_back_reflectance = array_view(optics.back_reflectance);
    out.request.sw_transmittance = array_view(optics.transmittance);
}

// The extents of a declared array, without its values.
template <class T>
requests::ArrayView<T> declared_view(const py::array& a) {
    // T only selects the view type; the array may still have any dtype. The data pointer is not
    // set here, so a check given this view may read its extents but not its values.
    requests::ArrayView<T> v;
    v.size = static_cast<int64_t>(a.size());
    v.ndim = static_cast<int32_t>(a.ndim());
    // At most three axis lengths are recorded, while ndim keeps the true rank: shape (2, 3, 4, 5)
    // gives ndim 4, size 120 and lengths 2, 3, 4. A rank check must therefore use ndim.
    for (py::ssize_t k = 0; k < std::min<py::ssize_t>(a.ndim(), 3); ++k) v.shape[k] = a.shape(k);
    return v;
}

// Being noreturn, it lets the functions below end in a catch block without returning a value
// there.
[[noreturn]] void refuse_non_numbers(const char* name) {
    throw py::type_error(std::string(name) + " must be an array of real numbers");
}

// An array argument as NumPy holds it, refused when it declares more entries
// along an axis than the bindings index; one NumPy cannot make into an array
// is a TypeError, as the conversion of a typed argument would be.
py::array declared_argument(const py::object& value, const char* name) {
    // Only a Python error becomes the TypeError; a C++ exception of another type passes through
    // unchanged. Catching error_already_set is enough to drop the original error, since pybind11
    // has already moved it out of the interpreter's error indicator.
    try {
        return declared_array(value, name);
    } catch (py::error_already_set&) {
        refuse_non_numbers(name);
    }
}

F32ArrayC float_values(const py::array& declared, const char* name) {
    // ensure reports failure with an empty handle instead of throwing, so the result has to be
    // tested before use. Clearing the error state leaves nothing pending behind the TypeError.
    F32ArrayC values = F32ArrayC::ensure(declared);
    if (!values) {
        PyErr_Clear();
        refuse_non_numbers(name);
    }
    return values;
}

I32ArrayC int_values(const py::array& declared, const char* name) {
    // As in declared_argument, only Python errors are renamed; a refusal thrown as another C++
    // exception type keeps its own type and message.
    try {
        return exact_int32_array(declared, name);
    } catch (py::error_already_set&) {
        refuse_non_numbers(name);
    }
}

}  // namespace

void convert_energy_balance_arguments(int32_t n_samples, int32_t max_depth, int32_t band_type,
                                      const py::object& sun_irradiance, const py::object& sky_diffuse_radiance,
                                      float sky_lw_radiance, float3 sun_direction, bool two_sided,
                                      const py::object& sw_albedos, const py::object& sw_reflectance,
                                      const py::object& sw_back_reflectance, const py::object& sw_transmittance,
                                      EnergyBalanceArguments& out) {
    // Lighting goes before optics, so a bad sun or sky array is reported ahead of a bad albedo.
    // The scalars cannot fail and are copied last.
    convert_lighting(sun_irradiance, sky_diffuse_radiance, sun_direction, two_sided, out);
    convert_optics(sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, out);
    requests::EnergyBalanceRequest& r = out.request;
    r.n_samples = n_samples;
    r.max_depth = max_depth;
    r.band_type = band_type;
    r.sky_lw_radiance = sky_lw_radiance;
}

void convert_energy_balance_multiband_arguments(int32_t n_bands, int32_t n_samples, int32_t max_depth,
                                                const py::object& sun_irradiance,
                                                const py::object& sky_diffuse_radiance,
                                                const py::object& sky_directional_table, float3 sun_direction,
                                                bool two_sided, const py::object& sw_albedos,
                                                const py::object& sw_reflectance,
                                                const py::object& sw_back_reflectance,
                                                const py::object& sw_transmittance,
                                                EnergyBalanceMultibandArguments& out,
                                                MultibandLightingCheck check_lighting) {
    requests::EnergyBalanceMultibandRequest& r = out.request;
    convert_lighting(sun_irradiance, sky_diffuse_radiance, sun_direction, two_sided, out);
    // n_bands is set ahead of the checks because check_lighting receives the whole request and may
    // compare the arrays against it.
    r.n_bands = n_bands;
    validation::require_multiband_lighting_dimensions(r.sun_irradiance, r.sky_diffuse_radiance);
    // At this point the request holds only the sun, the sky, the sun direction, two_sided and
    // n_bands. A module's check must not rely on the optics, the table, n_samples or max_depth,
    // which are filled in further down.
    if (check_lighting != nullptr) check_lighting(r);
    out.sky_directional_table = optional_float_array(sky_directional_table);
    // The test is on the Python argument, not on the converted array: None has become an empty
    // array, which has no [n_bands, 16, 32] shape to check, while an empty array passed explicitly
    // is still checked.
    if (!sky_directional_table.is_none())
        validation::require_sky_table_shape(array_view(out.sky_directional_table), n_bands);
    convert_optics(sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, out);
    r.n_samples = n_samples;
    r.max_depth = max_depth;
    r.sky_directional_table = array_view(out.sky_directional_table);
}

std::vector<float> sky_table_values(const py::object& table, int32_t n_bands) {
    if (table.is_none()) return {};
    const F32ArrayC values(table);
    // With n_bands 3, shape (3, 16, 32) gives 1536 values. Shape (3, 32, 16) holds just as many,
    // so the check has to come before the values are flattened and the shape is lost.
    validation::require_sky_table_shape(array_view(values), n_bands);
    return flat_values(values);
}

void convert_leaf_rrt_arguments(const py::object& positions, const py::object& normals, const py::object& medium_ids,
                                const py::object& instance_ids, const py::object& active_medium_offsets,
                                const py::object& active_medium_ids, const py::object& active_instance_ids,
                                int32_t n_bands, int32_t rays_per_sample, int32_t max_depth,
                                const py::object& sun_irradiance, const py::object& sky_diffuse_radiance,
                                const py::object& sky_directional_table, const py::object& medium_reflectance,
                                const py::object& medium_back_reflectance, const py::object& medium_transmittance,
                                bool thermal_mode, const py::object& instance_lw_radiance,
                                const py::object& instance_emissivity, float3 sun_direction,
                                const validation::LeafRRTSceneCounts& scene, LeafRRTArguments& out,
                                const LeafRRTShapeCheck& module_shapes) {
    // The arrays as declared, in argument order; nothing is cast or copied yet.
    struct Declared {
        // This refers to the caller's argument, so an entry must not outlive the call. The array
        // beside it owns its reference and is filled by the loops below.
        const py::object& value;
        const char* name;
        py::array array;
    };
    // The order of this list is shared with float_views and float_arrays below, which are matched
    // to it by index. All entries have the same type, so a swapped pair would compile and put one
    // array into another's field. A new array needs an entry at the same position in all three
    // lists.
    Declared floats[] = {{positions, "positions", {}},
                         {normals, "normals", {}},
                         {sun_irradiance, "sun_irradiance", {}},
                         {sky_diffuse_radiance, "sky_diffuse_radiance", {}},
                         {medium_reflectance, "medium_reflectance", {}},
                         {medium_back_reflectance, "medium_back_reflectance", {}},
                         {medium_transmittance, "medium_transmittance", {}},
                         {instance_lw_radiance, "instance_lw_radiance", {}},
                         {instance_emissivity, "instance_emissivity", {}}};
    // The same pairing by index holds for this list with int_views and int_arrays.
    Declared ints[] = {{medium_ids, "medium_ids", {}},
                       {instance_ids, "instance_ids", {}},
                       {active_medium_offsets, "active_medium_offsets", {}},
                       {active_medium_ids, "active_medium_ids", {}},
                       {active_instance_ids, "active_instance_ids", {}}};
    // All float arrays are taken before the first integer one, so if medium_ids and
    // instance_emissivity are both unreadable, the error names instance_emissivity.
    for (Declared& d : floats) d.array = declared_argument(d.value, d.name);
    for (Declared& d : ints) d.array = declared_argument(d.value, d.name);
    const bool table = !sky_directional_table.is_none();
    // The table skips declared_argument, so a Python error raised while reading it reaches the
    // caller as it is. Without a table the default array is only a placeholder, and each later use
    // is guarded by the flag.
    const py::array declared_table =
        table ? declared_array(sky_directional_table, "sky_directional_table") : py::array();

    requests::LeafRRTRequest& r = out.request;
    FloatArray* float_views[] = {&r.positions,
                                 &r.normals,
                                 &r.sun_irradiance,
                                 &r.sky_diffuse_radiance,
                                 &r.medium_reflectance,
                                 &r.medium_back_reflectance,
                                 &r.medium_transmittance,
                                 &r.instance_lw_radiance,
                                 &r.instance_emissivity};
    requests::IntArray* int_views[] = {&r.medium_ids, &r.instance_ids, &r.active_medium_offsets,
                                       &r.active_medium_ids, &r.active_instance_ids};
    // First pass: the request gets extents without data, which is all the shape checks need. These
    // views are overwritten after conversion.
    for (std::size_t k = 0; k < std::size(floats); ++k) *float_views[k] = declared_view<float>(floats[k].array);
    for (std::size_t k = 0; k < std::size(ints); ++k) *int_views[k] = declared_view<int32_t>(ints[k].array);
    if (table) r.sky_directional_table = declared_view<float>(declared_table);
    r.n_bands = n_bands;
    r.rays_per_sample = rays_per_sample;
    r.max_depth = max_depth;
    r.thermal_mode = thermal_mode;
    r.sun_direction = sun_direction;
    // The scalars are set by now, so a module's rule can compare shapes with n_bands or look at
    // thermal_mode. An empty function means the module has no rule of its own.
    if (module_shapes) module_shapes(r);
    validation::check_leaf_rrt_arrays(r, scene);

    // Now the copies, where a cast or a layout needs one.
    F32ArrayC* float_arrays[] = {&out.positions,          &out.normals,
                                 &out.sun_irradiance,     &out.sky_diffuse_radiance,
                                 &out.medium_reflectance, &out.medium_back_reflectance,
                                 &out.medium_transmittance, &out.instance_lw_radiance,
                                 &out.instance_emissivity};
    I32ArrayC* int_arrays[] = {&out.medium_ids, &out.instance_ids, &out.active_medium_offsets, &out.active_medium_ids,
                               &out.active_instance_ids};
    // The conversion starts from the array that was checked, not from the caller's object. Reading
    // that object again could run its own array conversion a second time and give a shape that was
    // never checked.
    for (std::size_t k = 0; k < std::size(floats); ++k)
        *float_arrays[k] = float_values(floats[k].array, floats[k].name);
    for (std::size_t k = 0; k < std::size(ints); ++k) *int_arrays[k] = int_values(ints[k].array, ints[k].name);
    // Second pass: the views are taken again, now from the arrays in out, so they carry data
    // pointers that stay valid while out holds those arrays.
    for (std::size_t k = 0; k < std::size(floats); ++k) *float_views[k] = array_view(*float_arrays[k]);
    for (std::size_t k = 0; k < std::size(ints); ++k) *int_views[k] = array_view(*int_arrays[k]);
    if (table) {
        // A NumPy conversion error of the table propagates as NumPy raised it.
        out.sky_directional_table = F32ArrayC(declared_table);
        // With None, neither the held table nor its view is written by this function, so both stay
        // as the caller's struct had them.
        r.sky_directional_table = array_view(out.sky_directional_table);
    }
}

}  // namespace tarn::bindings
