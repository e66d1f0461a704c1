#pragma once
// What the OptiX scene's per-primitive and per-instance state texts add
// after their first lines: the words of those lines in the user's terms,
// shapes, units and refusals. The OptiX scene refuses lengths with
// RuntimeError, hence texts of its own beside the shared ones.

#include "shared_bindings/docs/scene_primitive_docs.h"

namespace tarn::bindings::docs {

inline constexpr const char* kOptixSetPrimitiveTemperaturesMore =
    "\n\nThe thermal renders and processes (set_thermal_mode) take these temperatures in place of\n"
    "the temperature parameters of the primitive's material (add_material); they are published\n"
    "as the scene's temperature field.\n" TARN_PRIMITIVE_NUMBERING_DOC
    "Args:\n"
    "    temperatures: float32, one-dimensional, n_primitives() values in K.\n"
    "Raises:\n"
    "    RuntimeError: not one-dimensional; a length other than n_primitives(); a scene without\n"
    "        primitives (the message says what to call).\n"
    "    ValueError: a negative or non-finite value.";
inline constexpr const char* kOptixClearPrimitiveTemperaturesMore =
    "\n\nThe thermal renders then take the temperature parameters of each primitive's material\n"
    "(add_material) again.";
inline constexpr const char* kOptixGetPrimitiveTemperaturesMore =
    "\n\nReturns:\n"
    "    float32[n_primitives()], K, as last given to set_primitive_temperatures, in global\n"
    "    primitive order; empty before any and after clear_primitive_temperatures().";
inline constexpr const char* kOptixSetPrimitiveEmissivitiesMore =
    "\n\nThe energy balance (run_energy_balance with band_type 1) takes a primitive's longwave\n"
    "radiance as emissivity * 5.670e-8 * T**4 / pi (W m-2 sr-1), T in K.\n" TARN_PRIMITIVE_NUMBERING_DOC
    "Args:\n"
    "    emissivities: float32, one-dimensional, n_primitives() values in [0, 1].\n"
    "Raises:\n"
    "    RuntimeError: not one-dimensional; a length other than n_primitives().\n"
    "    ValueError: a value outside [0, 1].";
inline constexpr const char* kOptixSetInstanceTurbidThermalStateMore =
    "\n\nThe leaves inside turbid-medium instance i (a crown as a volume) emit in thermal renders\n"
    "with these values in place of their medium material's own.\n"
    "Args:\n"
    "    temperature_sunlit, temperature_shaded: float32, num_instances() values each, K.\n"
    "    sunlit_fraction: float32, num_instances() values, the sunlit share of the leaves.\n"
    "    emissivity: float32, num_instances() values.\n"
    "Raises:\n"
    "    RuntimeError: a length other than num_instances().";
inline constexpr const char* kOptixSetPrimitiveSifSpectraMore =
    "\n\nThe same spectra go to both faces.\n" TARN_PRIMITIVE_NUMBERING_DOC
    "Args:\n"
    "    spectra: float32, n_sif_bands * n_primitives() values, all primitives of band 0 first:\n"
    "        the radiance each face emits, in the units of the image radiance (e.g. W m-2 sr-1\n"
    "        nm-1).\n"
    "    n_sif_bands: number of SIF bands.\n"
    "Raises:\n"
    "    RuntimeError: a length other than n_sif_bands * n_primitives().";
inline constexpr const char* kOptixSetPrimitiveSifSpectraSidedMore =
    "\n\nThe sources of assemble_mesh_sif_source_optix come element-major: with E = n_primitives()\n"
    "and Y bands, pass normal_source.reshape(E, Y).T.ravel() (and the same of reverse_source).\n"
    TARN_PRIMITIVE_NUMBERING_DOC
    "Args:\n"
    "    normal_face: float32, n_sif_bands * n_primitives() values, all primitives of band 0\n"
    "        first: the radiance emitted by the face the triangle's normal points out of (image\n"
    "        radiance units, e.g. W m-2 sr-1 nm-1).\n"
    "    reverse_face: the same for the opposite face.\n"
    "    n_sif_bands: number of SIF bands.\n"
    "Raises:\n"
    "    RuntimeError: lengths other than n_sif_bands * n_primitives().";
inline constexpr const char* kOptixSetPrimitiveFluorescenceStateSidedMore =
    "\n\nThat is: the fluorescence state of every primitive is published whole, or not at all, for\n"
    "the renders and processes that read it, together with its two-sided SIF sources. All\n"
    "arrays hold all primitives of band 0 first, with P = n_primitives().\n"
    "Args:\n"
    "    normal_face, reverse_face: float32, n_sif_bands * P values each, the SIF radiance emitted\n"
    "        by the normal and the reverse face (image radiance units).\n"
    "    n_sif_bands: number of SIF bands.\n"
    "    apar: float32, n_apar_bands * P values, absorbed PAR per band.\n"
    "    n_apar_bands: number of APAR bands.\n"
    "    absorption_partition: float32, n_apar_bands * P values, fractions in [0, 1].\n"
    "    fluorescence_yield: float32, P values.\n"
    "    matrix_set_id: identity of the excitation-emission matrix set the sources were computed\n"
    "        with.";
inline constexpr const char* kOptixSetInstanceSifSpectraMore =
    "\n\nArgs:\n"
    "    spectra: float32, n_sif_bands * num_instances() values, all instances of band 0 first: the\n"
    "        SIF radiance of each turbid-medium instance (image radiance units).\n"
    "    n_sif_bands: number of SIF bands.\n"
    "Raises:\n"
    "    RuntimeError: a length other than n_sif_bands * num_instances().";
inline constexpr const char* kOptixSetPopulatePrimitiveSoaMore =
    "\n\nThe energy balance (run_energy_balance, run_energy_balance_multiband) and\n"
    "set_primitive_temperatures need these tables: call set_populate_primitive_soa(True) before\n"
    "build(); a scene built without them must be built again. Thermal and SIF-only mode make them\n"
    "too.\n"
    "Args:\n"
    "    enabled: bool.";

}  // namespace tarn::bindings::docs
