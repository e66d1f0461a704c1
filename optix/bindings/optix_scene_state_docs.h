/*
 * Supplies the Python help texts for a scene's per-primitive tables and for the temperatures,
 * emissivities and fluorescence published on it. Text shared with other bindings comes in as TARN_
 * macros, because adjacent string literals join at compile time while constexpr pointers do not.
 * The usual order of calls runs through the texts: request the tables, build, then publish arrays
 * whose lengths match the scene's current counts. Multi-band arrays put the band outermost, and a
 * wrong length is a RuntimeError whereas a bad value is a ValueError.
 */
#pragma once
// The OptiX scene's texts of its per-primitive tables and of the
// per-primitive and per-instance state, where they differ from the shared
// ones (scene_primitive_docs.h): the tables exist only after a build that
// kept them, and the scene refuses lengths with RuntimeError.

#include "shared_bindings/docs/scene_primitive_docs.h"

namespace tarn::bindings::docs {

// Which builds keep which tables (scene_tables.cpp).
#define TARN_OPTIX_KEPT_TABLES_DOC                                                                    \
    "A build() keeps the areas and normals when set_populate_primitive_soa(True) was called before\n" \
    "it, and the instance offsets (with the material ids read from them) then or in thermal or\n"      \
    "SIF-only mode; a build without them leaves them empty.\n"

// The request acts only at a build, so setting it on a scene already built leaves that scene's
// tables as they were until build() runs again.
inline constexpr const char* kOptixSetPopulatePrimitiveSoaDoc =
    "Keep the per-primitive tables at the next build(): areas, normals and instance offsets.\n\n"
    "The energy balance (run_energy_balance, run_energy_balance_multiband) and\n"
    "set_primitive_temperatures need these tables: call set_populate_primitive_soa(True) before\n"
    "build(); a scene built without them must be built again. Thermal and SIF-only mode make them\n"
    "too.\n"
    "Args:\n"
    "    enabled: bool.";
// Reports the request, not the state of the tables: after a build without them, switching the flag
// on makes this True while the areas are still empty. To learn what the last build kept, look at
// the length of the returned tables.
inline constexpr const char* kOptixIsPopulatePrimitiveSoaDoc =
    "Whether set_populate_primitive_soa(True) is in force for the next build().\n\n"
    "Thermal and SIF-only mode keep the instance offsets whatever it says.\n"
    "Returns:\n"
    "    bool; False on a new scene.";
// Instances of 2, 3 and 4 primitives give [0, 2, 5, 9]: local primitive 1 of instance 2 is global
// primitive 5 + 1 = 6, and the closing 9 lets the count of any instance be taken as entry i + 1
// minus entry i.
inline constexpr const char* kOptixGetInstancePrimitiveOffsetsDoc =
    "The first global primitive index of each instance, and the total at the end.\n\n"
    "Entry i is the number of primitives of instances 0 .. i - 1; the last entry is n_primitives().\n"
    TARN_OPTIX_KEPT_TABLES_DOC
    "Returns:\n"
    "    int32[num_instances() + 1] as of the last build(), or empty.";
// The transform counts: a mesh triangle of 0.5 m^2 in an instance scaled uniformly by 2 is listed
// as 2 m^2, so two instances of one mesh can differ here.
inline constexpr const char* kOptixGetPrimitiveAreasDoc =
    "The world-space area of every primitive, in m^2 (the instance's transform applied).\n\n"
    TARN_PRIMITIVE_NUMBERING_DOC TARN_OPTIX_KEPT_TABLES_DOC
    "Returns:\n"
    "    float32[n_primitives()], m^2, as of the last build(), or empty.";
// The empty result keeps its second axis, so selecting a component, as in normals[:, 2], still
// works and yields no values.
inline constexpr const char* kOptixGetPrimitiveNormalsDoc =
    "The world-space unit face normal of every primitive.\n\n"
    TARN_OPTIX_KEPT_TABLES_DOC
    "Returns:\n"
    "    float32[n_primitives(), 3] as of the last build(), or of shape (0, 3).";
// The ids depend on the instance offsets, not on the areas, so a thermal build without the flag
// can fill this table and leave the areas empty.
inline constexpr const char* kOptixGetPrimitiveMatIdsDoc =
    "The material id of every primitive (its mesh's material).\n\n"
    TARN_OPTIX_KEPT_TABLES_DOC
    "Returns:\n"
    "    int32[n_primitives()], or empty.";

// Values are checked at two moments. A temperature of -1 K or NaN is refused by this call, but 2e9
// K is accepted and stored, and the error appears only when a run reads it, possibly far from the
// call that caused it.
inline constexpr const char* kOptixSetPrimitiveTemperaturesDoc =
    "Publish one temperature per primitive, in K, replacing the materials' own temperatures.\n\n"
    "The thermal renders and processes (set_thermal_mode) take these temperatures in place of\n"
    "the temperature parameters of the primitive's material (add_material); they are published\n"
    "as the scene's temperature field. A temperature of 0 K emits nothing; one above 1e9 K, the\n"
    "hottest that emits, is stored as given and refused by the run that reads it (ValueError\n"
    "naming the primitive).\n" TARN_PRIMITIVE_NUMBERING_DOC TARN_PUBLISHED_TEMPERATURES_DOC
    "Args:\n"
    "    temperatures: float32, one-dimensional, n_primitives() values in K.\n"
    "Raises:\n"
    "    RuntimeError: not one-dimensional; a length other than n_primitives(); a scene without\n"
    "        primitives (the message says what to call).\n"
    "    ValueError: a negative or non-finite value.";
// The array keeps the length it was published with. Publish for 100 primitives, add an instance of
// 20, and this still returns 100 values while n_primitives() is 120, so compare the lengths before
// indexing by global primitive.
inline constexpr const char* kOptixGetPrimitiveTemperaturesDoc =
    "The published primitive temperatures, in K.\n\n"
    "Returns:\n"
    "    float32, K, as last given to set_primitive_temperatures (fewer than n_primitives() once\n"
    "    instances were added since), in global primitive order; empty before any and after\n"
    "    clear_primitive_temperatures().";
// At 300 K the default 0.97 gives 0.97 * 5.670e-8 * 300**4 / pi, about 141.8 W m-2 sr-1; a
// published 0.5 gives about 73.1. Editing a material's emissivity changes neither.
inline constexpr const char* kOptixSetPrimitiveEmissivitiesDoc =
    "Set one longwave emissivity per primitive (0 to 1), used by the energy balance.\n\n"
    "The energy balance (run_energy_balance with band_type 1) takes a primitive's longwave\n"
    "radiance as emissivity * 5.670e-8 * T**4 / pi (W m-2 sr-1), T in K, and 0.97 where none is\n"
    "set, never the material's emissivity.\n" TARN_PRIMITIVE_NUMBERING_DOC
    TARN_PUBLISHED_EMISSIVITIES_DOC
    "Args:\n"
    "    emissivities: float32, one-dimensional, n_primitives() values in [0, 1].\n"
    "Raises:\n"
    "    RuntimeError: not one-dimensional; a length other than n_primitives().\n"
    "    ValueError: a value outside [0, 1].";
// The four arrays follow different rules. A sunlit fraction of 1.3 is read as 1, but NaN is
// refused; an emissivity of -1 means "keep the material's", but 1.2 is refused. Temperatures are
// not checked on the way in: 300 K sunlit with 0 K shaded silences the whole instance, its sunlit
// leaves included.
inline constexpr const char* kOptixSetInstanceTurbidThermalStateDoc =
    "Set the thermal state of the leaves inside each turbid-medium instance (a crown as a volume).\n\n"
    "In thermal renders the leaves inside instance i emit with these values in place of their\n"
    "medium material's own; where the two temperatures differ the sunlit share is the sun's\n"
    "visibility at the emitting point.\n"
    "Args:\n"
    "    temperature_sunlit, temperature_shaded: float32, num_instances() values each, K, stored\n"
    "        as passed; the leaves of an instance emit only where both are above 0 (NaN is none),\n"
    "        and the thermal image refuses one above 1e9 K, the hottest that emits.\n"
    "    sunlit_fraction: float32, num_instances() values, the sunlit share of the leaves: any\n"
    "        finite value, clamped to [0, 1] when read.\n"
    "    emissivity: float32, num_instances() values, at most 1; a negative value keeps the\n"
    "        material's emissivity of each band.\n"
    "Raises:\n"
    "    RuntimeError: a length other than num_instances().\n"
    "    ValueError: a non-finite sunlit fraction or emissivity, an emissivity above 1.";
// Band b of primitive p sits at b * n_primitives() + p: with 4 primitives, band 2 of primitive 1
// is value 9.
inline constexpr const char* kOptixSetPrimitiveSifSpectraDoc =
    "Publish the SIF emitted by every primitive, the same on both faces; backward images add it.\n\n"
    TARN_PRIMITIVE_NUMBERING_DOC
    "Args:\n"
    "    spectra: float32, n_sif_bands * n_primitives() values, all primitives of band 0 first:\n"
    "        the radiance each face emits, in the units of the image radiance (e.g. W m-2 sr-1\n"
    "        nm-1).\n"
    "    n_sif_bands: number of SIF bands.\n"
    "Raises:\n"
    "    RuntimeError: a length other than n_sif_bands * n_primitives().";
// The transpose matters because the length check cannot detect its absence. For E = 2 and Y = 3,
// element-major a0 a1 a2 b0 b1 b2 has to become a0 b0 a1 b1 a2 b2; both hold 6 values, so the
// wrong order would be accepted and mix bands with primitives.
inline constexpr const char* kOptixSetPrimitiveSifSpectraSidedDoc =
    "Publish the SIF emitted by every primitive, separately for its two faces.\n\n"
    "The sources of assemble_mesh_sif_source_optix come element-major: with E = n_primitives()\n"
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
// The two band counts are independent. With P = 100, 5 SIF bands and 3 APAR bands, each face takes
// 500 values, apar and absorption_partition 300 each, and fluorescence_yield 100. The Raises
// section comes from the shared macro that closes the literal.
inline constexpr const char* kOptixSetPrimitiveFluorescenceStateSidedDoc =
    "Publish the fluorescence state of every primitive together with its two-sided SIF sources.\n\n"
    "The state is published whole, or not at all, for the renders and processes that read it. All\n"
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
    "        with.\n" TARN_FLUORESCENCE_STATE_RAISES_DOC;
// Indexed by instance, not primitive, and the length counts the scene's instances whether or not
// they are turbid. With 3 instances and 2 bands the array holds 6 values, and band 1 of instance 2
// is at 1 * 3 + 2 = 5.
inline constexpr const char* kOptixSetInstanceSifSpectraDoc =
    "Publish one SIF spectrum per turbid-medium instance.\n\n"
    "The leaves of instance i fluoresce in the bands the spectrum has; the source fields of\n"
    "set_instance_sif_source_fields, where set, refine its value by cell and leaf orientation (they\n"
    "need this spectrum: alone they emit nothing).\n"
    "Args:\n"
    "    spectra: float32, n_sif_bands * num_instances() values, all instances of band 0 first: the\n"
    "        SIF radiance of each turbid-medium instance (image radiance units).\n"
    "    n_sif_bands: number of SIF bands.\n"
    "Raises:\n"
    "    RuntimeError: a length other than n_sif_bands * num_instances().";

}  // namespace tarn::bindings::docs
