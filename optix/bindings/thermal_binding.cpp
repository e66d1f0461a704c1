// The energy-balance radiation methods of the Python class Simulator: the
// arguments become the request every module shares, the driver checks and
// runs it holding the simulator and the scene's use guard, with the
// interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <vector>

#include "common/validation/band_count.h"
#include "common/validation/requests/leaf_rrt_shape_checks.h"
#include "common/validation/requests/thermal_argument_rules.h"
#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_call_use.h"
#include "optix/bindings/optix_simulator_docs.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/drivers/turbid_media_check.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/docs/doc_text.h"
#include "shared_bindings/docs/thermal_simulation_docs.h"
#include "shared_bindings/execution/released_render.h"
#include "shared_bindings/requests/thermal_arguments.h"
#include "shared_bindings/results/energy_balance_envelope.h"
#include "shared_bindings/results/leaf_rrt_envelope.h"
#include "shared_bindings/strict_integer_parameters.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

using optix::SceneManager;
using optix::Simulator;

// Packs single-band scalars into the shared request and returns the two result vectors as the
// tuple (top, bottom).
py::tuple run_energy_balance(Simulator& simulator, SceneManager& scene, int32_t band_type, int32_t n_samples,
                             float sun_irradiance, float sky_diffuse_radiance, float sky_lw_radiance, float sun_dir_x,
                             float sun_dir_y, float sun_dir_z, bool two_sided, const py::object& sw_albedos) {
    // Declared outside the branch because the request keeps a view of this array's memory.
    // Declared inside it, the array could be freed before the simulation reads the albedos.
    F32ArrayC albedos;
    requests::EnergyBalanceRequest r;
    if (!sw_albedos.is_none()) {
        albedos = F32ArrayC::ensure(sw_albedos);
        if (!albedos) throw py::error_already_set();
        // The view built next carries a pointer and a length and no shape, so a two-dimensional
        // table would be read as one long list if it were let through.
        if (albedos.ndim() != 1) throw std::runtime_error("sw_albedos must be 1D");
        r.sw_albedos = requests::vector_view(albedos.data(), albedos.size());
    }
    r.band_type = band_type;
    r.n_samples = n_samples;
    // The request expects one value per band, and this method has a single band, so the scalar is
    // passed as a view of length 1. The view points at the function's own parameter, which lives
    // until the return. The sky value below works the same way.
    r.sun_irradiance = requests::vector_view(&sun_irradiance, 1);
    r.sky_diffuse_radiance = requests::vector_view(&sky_diffuse_radiance, 1);
    r.sky_lw_radiance = sky_lw_radiance;
    r.sun_direction = {sun_dir_x, sun_dir_y, sun_dir_z};
    r.two_sided = two_sided;
    // Both vectors are declared before the block so that they outlive it: the guards are released
    // at its closing brace, and the arrays are made afterwards.
    std::vector<float> top, bottom;
    {
        const OptixCallUse<> use(simulator, &scene);
        // Other Python threads can run during the simulation, which is why the guard is taken
        // first: it holds the simulator and scene while the interpreter lock is away. The lambda
        // must not touch Python objects. The lock is held again before to_numpy creates arrays.
        run_released([&] { simulator.run_energy_balance(scene, r, top, bottom); });
    }
    return py::make_tuple(to_numpy(top), to_numpy(bottom));
}

// The exception reaches Python as RuntimeError, so these shape checks do not raise ValueError.
void require(bool ok, const char* message) {
    if (!ok) throw std::runtime_error(message);
}

// The method's shape checks, in order, before the driver's: the sun and the
// sky (an empty one is not given) must also hold n_bands values, in the
// words of the dimension rule every module applies during the conversion,
// which checks the directional table next; then the optics, where None
// leaves an array out.
void check_multiband_lighting(const requests::EnergyBalanceMultibandRequest& r) {
    // An array that was not given passes. Otherwise it must be one-dimensional with one value per
    // band: for n_bands = 3 the shape (3,) passes, while (1,) and (3, 1) are refused. The
    // dimension is tested first, so shape[0] is not read for an array without dimensions.
    const auto bands_or_empty = [&](const requests::FloatArray& a) {
        return !a.given() || (a.ndim == 1 && a.shape[0] == r.n_bands);
    };
    require(bands_or_empty(r.sun_irradiance), validation::kMultibandSunShape);
    require(bands_or_empty(r.sky_diffuse_radiance), validation::kMultibandSkyShape);
}

// Kept apart from the lighting checks because it needs the primitive count, which the caller reads
// from the scene under the guard. The Python objects are passed along with the request so that
// None can be told from an array that was given but is empty.
void check_multiband_optics(const requests::EnergyBalanceMultibandRequest& r, int64_t primitives,
                            const py::object& albedos, const py::object& reflectance,
                            const py::object& back_reflectance, const py::object& transmittance) {
    require(albedos.is_none() || r.sw_albedos.ndim == 1, validation::kMultibandAlbedoShape);
    // The three split arrays come together or not at all. Without sw_reflectance the other two
    // must be None as well; with it both must be present. Reflectance and transmittance without
    // the back reflectance are therefore refused.
    require(reflectance.is_none() ? back_reflectance.is_none() && transmittance.is_none()
                                  : !back_reflectance.is_none() && !transmittance.is_none(),
            "split Mesh optics require sw_reflectance, sw_back_reflectance, and sw_transmittance");
    // Without split optics there is nothing left to measure, and the loop below would otherwise
    // test arrays nobody passed.
    if (reflectance.is_none()) return;
    // Each array is flat: 4 bands on 100 primitives need shape (400,), and (4, 100) is refused
    // despite holding 400 values. The product is formed in 64 bits, since 2000 bands on 2,000,000
    // primitives give 4,000,000,000, more than a 32-bit integer holds.
    for (const requests::FloatArray* a : {&r.sw_reflectance, &r.sw_back_reflectance, &r.sw_transmittance})
        require(a->ndim == 1 && a->size == static_cast<int64_t>(r.n_bands) * primitives,
                "split Mesh optics must be flattened arrays with n_bands * n_primitives values");
}

// Checks run in a fixed order that decides which error a caller with several mistakes sees:
// lighting during the conversion, then the guard, then the optics, then whatever the driver
// refuses.
py::dict run_energy_balance_multiband(Simulator& simulator, SceneManager& scene, int32_t n_bands, int32_t n_samples,
                                      int32_t max_depth, const py::object& sun_irradiance,
                                      const py::object& sky_diffuse_radiance, const py::object& sky_directional_table,
                                      float sun_dir_x, float sun_dir_y, float sun_dir_z, bool two_sided,
                                      const py::object& sw_albedos, const py::object& sw_reflectance,
                                      const py::object& sw_back_reflectance, const py::object& sw_transmittance) {
    EnergyBalanceMultibandArguments args;
    // The lighting check is handed over as a callback because it needs the request while the
    // conversion is still building it. All of this happens before the guard, so arguments refused
    // here never claim the simulator or the scene. args has to stay in scope until the run has
    // finished.
    convert_energy_balance_multiband_arguments(n_bands, n_samples, max_depth, sun_irradiance, sky_diffuse_radiance,
                                               sky_directional_table, {sun_dir_x, sun_dir_y, sun_dir_z}, two_sided,
                                               sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, args,
                                               &check_multiband_lighting);
    // Taken before the first read of n_primitives and held to the return, so the optics check, the
    // run and the result's shape all use the same primitive count.
    const OptixCallUse<> use(simulator, &scene);
    check_multiband_optics(args.request, scene.n_primitives(), sw_albedos, sw_reflectance, sw_back_reflectance,
                           sw_transmittance);
    // The native result is complete when the lock is taken back; the Python dictionary is built
    // from it after that, still under the guard.
    const backend::EnergyBalanceResult r =
        run_released([&] { return simulator.run_energy_balance_multiband(scene, args.request); });
    return multiband_energy_balance_envelope(r, n_bands, scene.n_primitives());
}

// Here the guard comes before the conversion, unlike in the multiband method, because the
// conversion and its checks depend on counts read from the scene.
py::dict run_turbid_leaf_rrt(Simulator& simulator, SceneManager& scene, const py::object& positions,
                             const py::object& normals, const py::object& medium_ids, const py::object& instance_ids,
                             const py::object& active_medium_offsets, const py::object& active_medium_ids,
                             const py::object& active_instance_ids, int32_t n_bands, int32_t rays_per_sample,
                             int32_t max_depth, const py::object& sun_irradiance,
                             const py::object& sky_diffuse_radiance, const py::object& sky_directional_table,
                             const py::object& medium_reflectance,
                             const py::object& medium_back_reflectance, const py::object& medium_transmittance,
                             bool thermal_mode, const py::object& instance_lw_radiance,
                             const py::object& instance_emissivity, float sun_dir_x, float sun_dir_y, float sun_dir_z) {
    const OptixCallUse<> use(simulator, &scene);
    // The counts are read once and reused for the media check, the band check, the conversion and
    // the shape check, so all of them judge the request against the same scene.
    const validation::LeafRRTSceneCounts counts = validation::leaf_rrt_scene_counts(scene);
    // A scene without media is named before the medium optics' shapes, which
    // the signature's defaults leave empty.
    optix::require_optical_turbid_media(counts.media);
    // Bands past the scene's would read optics its materials lack.
    backend::require_bands_served_by_scene("n_bands", n_bands, counts.bands);
    LeafRRTArguments args;
    // The callback lets the shape check see the request in the middle of the conversion. It
    // borrows counts by reference, which is valid because counts is a local of this function and
    // outlives the call.
    convert_leaf_rrt_arguments(positions, normals, medium_ids, instance_ids, active_medium_offsets, active_medium_ids,
                               active_instance_ids, n_bands, rays_per_sample, max_depth, sun_irradiance,
                               sky_diffuse_radiance, sky_directional_table, medium_reflectance,
                               medium_back_reflectance, medium_transmittance, thermal_mode, instance_lw_radiance,
                               instance_emissivity, {sun_dir_x, sun_dir_y, sun_dir_z}, counts, args,
                               [&](const requests::LeafRRTRequest& r) {
                                   validation::check_leaf_rrt_shapes(r, counts.media, counts.instances);
                               });
    // The driver takes its own parameter struct, so the converted request is placed in it. args
    // stays in scope beside it until the run is over, which keeps anything the request refers to
    // alive.
    Simulator::TurbidLeafRRTParams params;
    params.request = args.request;
    const backend::TurbidLeafRRTResult r =
        run_released([&] { return simulator.run_turbid_leaf_rrt(scene, params); });
    return leaf_rrt_envelope(r, n_bands);
}

}  // namespace

// These methods go through def_strict without the guarded wrapper of the scene class: each
// function takes its own OptixCallUse, since it has to hold the simulator as well as the scene and
// chooses the moment itself.
void bind_optix_thermal(py::class_<Simulator>& cls) {
    using namespace docs;
    // The defaults give a run without sun or sky, with the sun direction along +z. The help is
    // assembled into a temporary string whose c_str() is valid until the end of this statement.
    // The py::arg names follow the function's parameters after the simulator, which is the
    // method's self.
    def_strict(cls, "run_energy_balance", &run_energy_balance, py::arg("scene"), py::arg("band_type") = 0,
               py::arg("n_samples") = 64, py::arg("sun_irradiance") = 0.0f, py::arg("sky_diffuse_radiance") = 0.0f,
               py::arg("sky_lw_radiance") = 0.0f, py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f,
               py::arg("sun_dir_z") = 1.0f, py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(),
               doc_text({kEnergyBalanceSummary, kArgsHeading, kOptixEnergyBalanceSceneArg, kEnergyBalanceBandTypeArg,
                         kEnergyBalanceOtherBandTypes,
                         kEnergyBalanceSamplesArg, kEnergyBalanceSunSkyArgs, kEnergyBalanceLongwaveSkyArg,
                         kSunDirectionArgs, kTwoSidedArg, kEnergyBalanceAlbedosArg, kReturnsHeading,
                         kEnergyBalanceReturns, kRaisesHeading, kOptixEnergyBalanceRaises})
                   .c_str());
    // Sun and sky default to empty arrays, which the lighting check treats as not given. The
    // optics default to None instead, because their check tells an omitted array from an empty
    // one. Changing either default to the other kind would change how omission is recognised.
    def_strict(cls, "run_energy_balance_multiband", &run_energy_balance_multiband, py::arg("scene"), py::arg("n_bands"),
               py::arg("n_samples") = 64, py::arg("max_depth") = 8, py::arg("sun_irradiance") = py::array_t<float>(0),
               py::arg("sky_diffuse_radiance") = py::array_t<float>(0), py::arg("sky_directional_table") = py::none(),
               py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
               py::arg("two_sided") = true, py::arg("sw_albedos") = py::none(), py::arg("sw_reflectance") = py::none(),
               py::arg("sw_back_reflectance") = py::none(), py::arg("sw_transmittance") = py::none(),
               doc_text({kMultibandSummary, kArgsHeading, kOptixMultibandSceneArg, kMultibandBandsArg,
                         kMultibandSamplesArg, kMultibandMaxDepthArg, kMultibandSunArg, kMultibandSkyArg,
                         kDirectionalSkyArg, kSunDirectionArgs, kTwoSidedArg, kMultibandOpticsArgs, kReturnsHeading,
                         kMultibandReturns, kExecutionKey, kRaisesHeading, kOptixMultibandRaises})
                   .c_str());
    // An empty float array, not Python's None. One object serves as the default for seven
    // parameters and for every call that omits them, so the code behind must not modify it.
    const py::array_t<float> none(0);
    // The medium optics may be omitted in the signature, so a call on a scene without media
    // arrives with empty optics; the media check at the start of the function answers it before
    // their shapes are looked at. sky_directional_table is the one array here whose default is
    // None.
    def_strict(cls, "run_turbid_leaf_rrt", &run_turbid_leaf_rrt, py::arg("scene"), py::arg("positions"),
               py::arg("normals"), py::arg("medium_ids"), py::arg("instance_ids"), py::arg("active_medium_offsets"),
               py::arg("active_medium_ids"), py::arg("active_instance_ids"), py::arg("n_bands"),
               py::arg("rays_per_sample") = 64, py::arg("max_depth") = 8, py::arg("sun_irradiance") = none,
               py::arg("sky_diffuse_radiance") = none, py::arg("sky_directional_table") = py::none(),
               py::arg("medium_reflectance") = none, py::arg("medium_back_reflectance") = none,
               py::arg("medium_transmittance") = none, py::arg("thermal_mode") = false,
               py::arg("instance_lw_radiance") = none, py::arg("instance_emissivity") = none,
               py::arg("sun_dir_x") = 0.0f, py::arg("sun_dir_y") = 0.0f, py::arg("sun_dir_z") = 1.0f,
               doc_text({kLeafRRTSummary, kArgsHeading, kOptixLeafRRTSceneArg, kLeafRRTArgs, kReturnsHeading,
                         kLeafRRTReturns, kExecutionKey, kRaisesHeading, kLeafRRTRuntimeRaise, kOptixLeafRRTRaises,
                         kLeafRRTValueRaises})
                   .c_str());
}

}  // namespace tarn::bindings
