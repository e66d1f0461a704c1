// run_microwave_wavefront of VulkanSceneManager: the (N, 4) ray arrays
// checked here, every array copied into the request, the scene manager's
// four floats per ray returned as an (N, 4) array. The scene is held for a
// run (the pass grows its workspace) with the interpreter lock released.
#include <cstdint>
#include <string>
#include <utility>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/array_shape_text.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/guarded_scene_methods.h"
#include "vulkan/bindings/vulkan_bindings.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

// Only the shapes of the two ray arrays are tested in this body; the counts and the tables go into
// the request as given. The work has three steps in a fixed order: check, copy with the
// interpreter lock held, then run without it.
py::array_t<float> run_microwave_wavefront(
    VulkanSceneManager& scene, bool active_mode, int32_t max_depth, float air_temperature, float atmosphere_tau,
    int32_t soil_count, int32_t vegetation_count, int32_t trunk_count, int32_t response_table_size,
    const F32ArrayC& origins, const F32ArrayC& directions, const I32ArrayC& material_map,
    const F32ArrayC& passive_soil_table, const F32ArrayC& active_soil_table, const F32ArrayC& smooth_soil_table,
    const F32ArrayC& vegetation_parameters, const F32ArrayC& trunk_parameters, const F32ArrayC& trunk_response_table,
    const F32ArrayC& trunk_dihedral_scattering, const F32ArrayC& dihedral_ground_table, const U32ArrayC& lut_info,
    const F32ArrayC& mueller_lut, const F32ArrayC& cosine_cdf, const F32ArrayC& azimuth_cdf) {
    // The shape tests come first because the row counts are compared only if both pass: shape(0)
    // throws on an array without dimensions. Origins (5, 4) with directions (5, 4) go through,
    // while (5, 4) with (6, 4) is refused and both shapes are named in the message.
    if (!has_shape_n_by(origins, 4) || !has_shape_n_by(directions, 4) || origins.shape(0) != directions.shape(0))
        throw py::value_error("origins and directions must have shape (N, 4) (origins " + shape_text(origins) +
                              ", directions " + shape_text(directions) + ")");
    // The request owns its copies, so the run reads nothing from NumPy memory, which another
    // Python thread could change while the lock is free. Fill it completely before run_released is
    // called.
    vulkan::MicrowaveWavefrontRequest r;
    r.active_mode = active_mode;
    r.max_depth = max_depth;
    r.air_temperature = air_temperature;
    r.atmosphere_tau = atmosphere_tau;
    // The three counts split the entry numbers that material_map uses. With soil_count 2,
    // vegetation_count 1 and trunk_count 1, entries 0 and 1 are soils, 2 is the vegetation and 3
    // the trunk.
    r.soil_count = soil_count;
    r.vegetation_count = vegetation_count;
    r.trunk_count = trunk_count;
    // The nodes lie at cos = i / (R - 1), so a size of 1 would divide by zero, hence the lower
    // limit of 2 in the help. With R = 91 the step is 1/90.
    r.response_table_size = response_table_size;
    // The rows follow one another, four floats each: ray i starts at value 4 * i, so the origin of
    // ray 2 begins at value 8.
    r.origins = flat_values(origins);
    r.directions = flat_values(directions);
    r.material_map = flat_values(material_map);
    // Four floats per soil and node. Two soils with R = 91 need 2 * 91 * 4 = 728 values, and node
    // 10 of soil 1 starts at (91 + 10) * 4 = 404.
    r.passive_soil_table = flat_values(passive_soil_table);
    r.active_soil_table = flat_values(active_soil_table);
    // Two floats per node where the passive and active soil tables have four: two soils with R =
    // 91 need 364 values. Callers must still pass it, as it has no default.
    r.smooth_soil_table = flat_values(smooth_soil_table);
    r.vegetation_parameters = flat_values(vegetation_parameters);
    r.trunk_parameters = flat_values(trunk_parameters);
    r.trunk_response_table = flat_values(trunk_response_table);
    // The largest block per trunk: 257 * 256 pairs of two floats are 131584 values, or 514 KiB for
    // each trunk, copied on every call.
    r.trunk_dihedral_scattering = flat_values(trunk_dihedral_scattering);
    r.dihedral_ground_table = flat_values(dihedral_ground_table);
    // Eight integers per entry: three pairs of offset and count, then two node counts. Soils have
    // no entry here, so one vegetation volume and one trunk make 16 values whatever soil_count is.
    r.lut_info = flat_values(lut_info);
    r.mueller_lut = flat_values(mueller_lut);
    r.cosine_cdf = flat_values(cosine_cdf);
    r.azimuth_cdf = flat_values(azimuth_cdf);
    // The row count comes from origins, already known to equal that of directions, so the scene
    // has to return 4 * N floats for this shape. The NumPy array is made after the run, when the
    // lock is held again.
    return to_numpy(run_released([&] { return scene.run_microwave_wavefront(r); }), {origins.shape(0), 4});
}

// The layouts of the tables are those of vulkan/passes/microwave/microwave_wavefront.h.
constexpr const char* kMicrowaveWavefrontDoc =
    "Trace caller-given microwave rays through the built scene and return four values per ray.\n"
    "The response tables are the microwave surface unit's (_evaluate_microwave_soil and others),\n"
    "evaluated at one frequency, which those functions take in hertz (1.4 GHz is 1.4e9).\n"
    "\n"
    "Args:\n"
    "    active_mode: True for radar backscatter, False for passive emission.\n"
    "    max_depth: passive: most events (reflections, volume collisions) of a path; active: 2 or\n"
    "        more adds the trunk-ground double bounce. At least 1.\n"
    "    air_temperature: temperature of the air (K); the sky seen along a ray is\n"
    "        2.725 * t + air_temperature * (1 - t), t the atmosphere's transmittance. 0 K and below,\n"
    "        and NaN, emit nothing; active mode does not read it.\n"
    "    atmosphere_tau: nadir optical depth of the atmosphere (0: none).\n"
    "    soil_count, vegetation_count, trunk_count: S, V, T, the entries of each kind.\n"
    "    response_table_size: R, incidence-cosine nodes (cos = i / (R - 1)) per table row; >= 2.\n"
    "    origins, directions: float32[N, 4], ray starts (metres) and directions in the first three\n"
    "        columns; the fourth is not read.\n"
    "    material_map: int32, per scene material its entry: soils 0..S-1, vegetation S..S+V-1,\n"
    "        trunks S+V..S+V+T-1, -1 none (a path meeting it ends with nothing).\n"
    "    passive_soil_table: float32[S * R * 4], per soil and node (TB_H, TB_V, Gamma_H, Gamma_V).\n"
    "    active_soil_table: float32[S * R * 4], per soil and node sigma0 (HH, HV, VH, VV).\n"
    "    smooth_soil_table: float32[S * R * 2]; checked, not read.\n"
    "    vegetation_parameters: float32[V * 8], per closed vegetation volume the extinction (1/m),\n"
    "        the single-scattering albedo, the temperature (K; 0 K and below, and NaN, emit nothing;\n"
    "        active mode does not read it) and five unused values.\n"
    "    trunk_parameters: float32[T * 8], radius, length, water content, temperature (not read:\n"
    "        the trunk rows carry it), axis x, y, z, one unused value.\n"
    "    trunk_response_table: float32[T * R * 4], per trunk and node as the passive soil rows.\n"
    "    trunk_dihedral_scattering: float32[T * 131584], per trunk 257 x 256 (HH, VV) pairs of the\n"
    "        trunk's part of the trunk-ground bounce.\n"
    "    dihedral_ground_table: float32[S * R * 2], per soil and node the ground's (HH, VV) part.\n"
    "    lut_info: uint32[(V + T) * 8], per entry the offset and count in mueller_lut, cosine_cdf,\n"
    "        azimuth_cdf, then the incidence and scattered-cosine node counts (all 0: isotropic).\n"
    "    mueller_lut, cosine_cdf, azimuth_cdf: float32, the vegetation phase tables (4 x 4 Mueller\n"
    "        matrices per unit scattering coefficient, 1/sr) and their sampling distributions.\n"
    "Returns:\n"
    "    float32[N, 4] per ray: active mode sigma0 (HH, HV, VH, VV), linear, per unit horizontal\n"
    "    area (10 * log10 for dB); passive mode (TB_H, TB_V) in K, then (Gamma_H, Gamma_V) of the\n"
    "    first soil or trunk met (a ray meeting nothing gives the sky's temperature and 0, 0).\n"
    "Raises:\n"
    "    ValueError: origins or directions not (N, 4), counts or table sizes that do not match,\n"
    "        a material outside material_map, a table value other than a temperature that is not\n"
    "        finite; in passive mode an air or vegetation temperature above 1e9 K, the hottest that\n"
    "        emits (the soil and trunk rows of the surface unit hold to the same rule).\n"
    "    RuntimeError: the scene is not built.";

}  // namespace

void bind_vulkan_microwave(VulkanSceneClass& cls) {
    // No argument has a default, so a caller gives all of them. The names bind by position, and
    // many neighbours share the type F32ArrayC: two tables swapped here would compile and be read
    // as each other. A new parameter goes at the same place in the function, in this list and in
    // the help text.
    def_strict(cls, "run_microwave_wavefront", guarded_run(&run_microwave_wavefront), py::arg("active_mode"),
               py::arg("max_depth"), py::arg("air_temperature"), py::arg("atmosphere_tau"), py::arg("soil_count"),
               py::arg("vegetation_count"), py::arg("trunk_count"), py::arg("response_table_size"), py::arg("origins"),
               py::arg("directions"), py::arg("material_map"), py::arg("passive_soil_table"),
               py::arg("active_soil_table"), py::arg("smooth_soil_table"), py::arg("vegetation_parameters"),
               py::arg("trunk_parameters"), py::arg("trunk_response_table"), py::arg("trunk_dihedral_scattering"),
               py::arg("dihedral_ground_table"), py::arg("lut_info"), py::arg("mueller_lut"), py::arg("cosine_cdf"),
               py::arg("azimuth_cdf"), kMicrowaveWavefrontDoc);
}

}  // namespace tarn::bindings
