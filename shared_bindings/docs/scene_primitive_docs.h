/*
 * Supplies the help texts for a scene's per-primitive tables and for the temperatures,
 * emissivities and fluorescence sources published per primitive or per instance. One global
 * numbering ties them together: a published array is matched to the geometry by position alone, so
 * instances should be in place before values are published. Passages used in several texts are
 * macros, because adjacent string literals join at compile time while named constants cannot;
 * macros ignore the namespace and stay visible to including files. The temperature and emissivity
 * setter texts come as a lead and an argument part, between which a module's note fits.
 */
#pragma once
// Docstrings of the per-primitive tables of a scene (the global primitive
// numbering, areas, normals, materials) and the per-primitive and
// per-instance state that processes publish. The CPU and Vulkan classes
// share the longer texts; the OptiX class keeps its historical one-line
// texts where it has them, and shares the rest.

namespace tarn::bindings::docs {

// Global numbering, stated once for the texts below and the OptiX scene's
// own state texts (optix_scene_state_docs.h).
#define TARN_PRIMITIVE_NUMBERING_DOC                                                                  \
    "Primitives are numbered instance by instance (in the order instances were added), and within\n" \
    "an instance in its mesh's triangle order; an instance of a shared mesh has a range of its own.\n"

// A 2-triangle mesh placed twice plus one 3-triangle mesh gives 2 + 2 + 3 = 7. Array lengths in
// the publishing calls are measured against this number.
inline constexpr const char* kNPrimitivesDoc =
    "The number of primitives: the triangles of every instance (a mesh placed twice counts twice).\n\n"
    TARN_PRIMITIVE_NUMBERING_DOC
    "Follows the current instance list, built or not.\n"
    "Returns:\n"
    "    int.";

// Scaling counts: a 0.5 m^2 triangle under a uniform scale of 2 is reported as 2 m^2, so two
// instances of one mesh can differ.
inline constexpr const char* kGetPrimitiveAreasDoc =
    "The world-space area of every primitive, in m^2 (the instance's transform applied).\n\n"
    TARN_PRIMITIVE_NUMBERING_DOC
    "Returns:\n"
    "    float32[n_primitives()], m^2.";

// Swapping v1 and v2 reverses the normal, and so also which face the two-sided SIF setters treat
// as the normal one. A zero cross product cannot be normalised, hence the fixed fallback; since a
// real upward face gives the same vector, a degenerate triangle has to be recognised by its area.
inline constexpr const char* kGetPrimitiveNormalsDoc =
    "The world-space unit face normal of every primitive.\n\n"
    "The normal is the normalised cross product (v1 - v0) x (v2 - v0) of the triangle's world\n"
    "vertices; (0, 0, 1) for a degenerate triangle.\n"
    "Returns:\n"
    "    float32[n_primitives(), 3].";

// The value is constant over an instance: instances of 2 and 3 triangles with mesh materials 4 and
// 1 give [4, 4, 1, 1, 1].
inline constexpr const char* kGetPrimitiveMatIdsDoc =
    "The material id of every primitive (its mesh's material).\n\n"
    "Returns:\n"
    "    int32[n_primitives()].";

// Row k of each array describes the same primitive. The pair of instance and triangle index leads
// back to k through the instance offsets: with offsets [0, 2, 5], instance 1 and triangle 1 are
// row 2 + 1 = 3.
inline constexpr const char* kPrimitiveGeometryDoc =
    "Every primitive's world triangle, normal, area, material, instance and triangle index.\n\n"
    TARN_PRIMITIVE_NUMBERING_DOC
    "Returns:\n"
    "    dict, N = n_primitives():\n"
    "        vertices: float32[N, 3, 3], the three world vertices (metres) of each triangle.\n"
    "        normals: float32[N, 3], unit face normals (as get_primitive_normals).\n"
    "        areas: float32[N], m^2.\n"
    "        material_ids: int32[N].\n"
    "        instance_ids: int32[N], the instance of each primitive.\n"
    "        primitive_ids: int32[N], the triangle index within its mesh.";


// The running sum of these counts gives the instance offsets: [2, 3] becomes [0, 2, 5].
inline constexpr const char* kInstanceTriangleCountsDoc = R"doc(The triangle count of each instance's mesh, in instance order.

Returns:
    list of int, one per instance.)doc";

// The extra last entry lets instance i be sliced as offsets[i] to offsets[i + 1] with no special
// case for the last instance.
inline constexpr const char* kGetInstancePrimitiveOffsetsDoc = R"doc(The first global primitive index of each instance, and the total at the end.

Entry i is the number of primitives of instances 0 .. i - 1; the last entry is n_primitives().
Returns:
    list of int, num_instances() + 1 entries ([0] for a scene without instances).)doc";

// The constant answer lets a script that queries the switch run unchanged on modules that have no
// such switch.
inline constexpr const char* kIsPopulatePrimitiveSoaDoc = R"doc(Whether the per-primitive tables are kept: always True on this module.

Returns:
    bool, True.)doc";

// Passing False raises nothing and frees nothing; is_populate_primitive_soa still answers True
// afterwards.
inline constexpr const char* kSetPopulatePrimitiveSoaDoc = R"doc(Accepted as on the OptiX module and ignored: this module always keeps the per-primitive tables.

Args:
    enabled: bool (positional), without effect.)doc";

// The refusals of set_primitive_fluorescence_state_sided, the same on every
// module (the publication checks them).
#define TARN_FLUORESCENCE_STATE_RAISES_DOC                                                          \
    "Raises:\n"                                                                                     \
    "    ValueError: an array of another length than above (the message names it and both\n"       \
    "        lengths: \"... apar holds 5 values, not 6 (1 band x 6 primitives)\"); n_sif_bands or\n" \
    "        n_apar_bands below 1, a negative matrix_set_id, a scene without primitives; a value\n"  \
    "        that is not finite."

// What a published value means once the scene grows, on every module: the
// primitives of instances added since number after the published ones.
#define TARN_PUBLISHED_TEMPERATURES_DOC                                                               \
    "Each value belongs to its primitive: instances added afterwards (and built) number their\n"      \
    "primitives after these, which emit by their materials, as with none published, while the\n"     \
    "published ones keep their values; get_primitive_temperatures() returns what was published,\n"   \
    "what the runs read for those primitives.\n"
// This works because new instances are numbered at the end and never shift earlier primitives.
// With 10 values set and 4 triangles added, primitives 0 to 9 keep theirs and 10 to 13 take the
// run's own.
#define TARN_PUBLISHED_EMISSIVITIES_DOC                                                               \
    "Each value belongs to its primitive: the primitives of instances added afterwards (and built)\n" \
    "take the run's own emissivity, as with none set, while the set ones keep theirs.\n"

// Checking happens in two places: the setter refuses negative and non-finite values, while the
// upper limit waits for the run, so 2e9 K is accepted here and fails later. An energy balance that
// publishes its result overwrites temperatures set by hand.
inline constexpr const char* kSetPrimitiveTemperaturesLead =
    "Publish one temperature per primitive, in K, replacing the materials' own temperatures.\n\n"
    "Thermal renders and processes read them where a material has thermal fields (an emitting\n"
    "material with a temperature of its own, see add_material): a thermal image leaves the other\n"
    "primitives, and those of a mesh whose material id names no material, dark. A temperature of 0 K\n"
    "emits nothing; one above 1e9 K, the hottest that emits (far past any surface), is stored as\n"
    "given and refused by the run that reads it (ValueError naming the primitive). The\n"
    "energy-balance process publishes through this method too.\n" TARN_PUBLISHED_TEMPERATURES_DOC;
// This part opens directly with Args because the lead already ends in a newline. The length is
// compared at the time of the call, and an array of shape (N, 1) is refused although it holds N
// values.
inline constexpr const char* kSetPrimitiveTemperaturesArgs =
    "Args:\n"
    "    temperatures: float32, one-dimensional, n_primitives() values in K.\n"
    "Raises:\n"
    "    ValueError: not one-dimensional, a length other than n_primitives(), a negative or\n"
    "        non-finite value.";

// The getter returns an empty array afterwards, which tells withdrawn values from published zeros.
inline constexpr const char* kClearPrimitiveTemperaturesDoc = R"doc(Withdraw the published primitive temperatures: the materials' own temperatures apply again.)doc";

// The length is fixed at publication, so comparing it with n_primitives() shows whether the scene
// has grown: 6 values published and a 2-triangle instance added give 6 against 8.
inline constexpr const char* kGetPrimitiveTemperaturesDoc = R"doc(The published primitive temperatures, in K.

Returns:
    float32, K, one per primitive of the scene when they were published (fewer than
    n_primitives() once instances were added since); empty when none are published.)doc";

// At 300 K, sigma * T^4 is about 459 W m-2, so the default of 0.97 emits about 445 and a set value
// of 0.95 about 436. Because the material's emissivity is not consulted by the single-band
// balance, a surface that differs from 0.97 has to be set here.
inline constexpr const char* kSetPrimitiveEmissivitiesLead =
    "Set one longwave emissivity per primitive (0 to 1), used by the energy balance.\n\n"
    "The energy balance takes a primitive's emission as emissivity * sigma * T^4 (W m-2); the\n"
    "single-band one (band_type 1) takes 0.97 where none is set, never the material's emissivity.\n"
    TARN_PUBLISHED_EMISSIVITIES_DOC;
// Kept apart from the lead so that a module's note can stand before the argument list.
inline constexpr const char* kSetPrimitiveEmissivitiesArgs =
    "Args:\n"
    "    emissivities: float32, one-dimensional, n_primitives() values.\n"
    "Raises:\n"
    "    ValueError: not one-dimensional, a length other than n_primitives().";
// Vulkan's energy balance packs one value per primitive of the scene, by its
// own rule, and refuses another count rather than pad it; its image and leaf
// transport read the published values as every module does.
inline constexpr const char* kVulkanPublishedTemperaturesNote =
    "On this module the energy balance (run_energy_balance_gpu) takes one temperature per\n"
    "primitive of the scene: once instances were added it refuses the published ones (RuntimeError\n"
    "\"Vulkan primitive temperatures have an invalid length\", naming both counts) until they are\n"
    "published again or cleared.\n";
// With 10 values set and 4 primitives added, the run wants 14: either set all 14 or clear them.
// The other modules give the added primitives a default instead.
inline constexpr const char* kVulkanPublishedEmissivitiesNote =
    "On this module the energy balance (run_energy_balance_gpu) takes one emissivity per\n"
    "primitive of the scene: once instances were added it refuses the set ones (RuntimeError\n"
    "\"Vulkan primitive emissivities have an invalid length\", naming both counts) until they are\n"
    "set again.\n";

// Defaults are not filled in: what a run would assume for an unset primitive does not appear here,
// and an empty result means the runs use their own values throughout.
inline constexpr const char* kGetPrimitiveEmissivitiesDoc = R"doc(The per-primitive longwave emissivities set by set_primitive_emissivities.

Returns:
    float32, one per primitive of the scene when they were set (fewer than n_primitives() once
    instances were added since); empty when none are set.)doc";

// The single-band energy balance then goes back to 0.97 for each primitive.
inline constexpr const char* kClearPrimitiveEmissivitiesDoc = R"doc(Withdraw the per-primitive longwave emissivities.)doc";

// Primitive p in band b sits at b * n_primitives() + p: with 3 primitives and 2 bands, the last
// primitive's second band is at 1 * 3 + 2 = 5 of 6 values.
inline constexpr const char* kSetPrimitiveSifSpectraDoc = R"doc(Publish the SIF emitted by every primitive, the same on both faces; backward images add it.

Args:
    spectra: float32, n_sif_bands * n_primitives() values, band-major (all primitives of band 0,
        then band 1, ...): the radiance each face emits, in the units of the image radiance
        (e.g. W m-2 sr-1 nm-1).
    n_sif_bands: number of SIF bands.
Raises:
    ValueError: a length other than n_sif_bands * n_primitives(), a non-finite value.)doc";

// The transpose is needed because both layouts have the same length, so the length check cannot
// tell them apart. With E = 3 and Y = 2, element 1 in band 0 is at 1 * 2 + 0 = 2 in the assembled
// source but must be at 0 * 3 + 1 = 1 here.
inline constexpr const char* kSetPrimitiveSifSpectraSidedDoc = R"doc(Publish the SIF emitted by every primitive, separately for its two faces.

The sources of assemble_mesh_sif_source come element-major: with E = n_primitives() and Y
bands, pass normal_source.reshape(E, Y).T.ravel() (and the same of reverse_source).
Args:
    normal_face: float32, n_sif_bands * n_primitives() values, band-major: the radiance emitted
        by the face the triangle's normal points out of (image radiance units).
    reverse_face: the same for the opposite face.
    n_sif_bands: number of SIF bands.
Raises:
    ValueError: lengths other than n_sif_bands * n_primitives(), a non-finite value.)doc";

// SIF and APAR bands are counted separately: with P = 4, 2 SIF bands and 3 APAR bands, each face
// array holds 8 values, apar and absorption_partition 12 each, and fluorescence_yield 4.
// Publishing whole or not at all keeps sources from being paired with the absorption or yield of
// another computation. The raw literal ends in a newline so that the shared Raises text begins on
// its own line.
inline constexpr const char* kSetPrimitiveFluorescenceStateSidedDoc = R"doc(Publish the fluorescence state of every primitive together with its two-sided SIF sources.

All arrays are band-major (all primitives of band 0 first) with P = n_primitives(); the state is
published whole or not at all.
Args:
    normal_face, reverse_face: float32, n_sif_bands * P values each, the SIF radiance emitted by
        the normal and the reverse face (image radiance units).
    n_sif_bands: number of SIF bands.
    apar: float32, n_apar_bands * P values, absorbed PAR per band.
    n_apar_bands: number of APAR bands.
    absorption_partition: float32, n_apar_bands * P values, fraction in [0, 1].
    fluorescence_yield: float32, P values.
    matrix_set_id: identity of the excitation-emission matrix set the sources were computed with.
)doc" TARN_FLUORESCENCE_STATE_RAISES_DOC;

// One call withdraws what any of the three per-primitive SIF setters published; temperatures have
// a clear method of their own.
inline constexpr const char* kClearPrimitiveSifSpectraDoc = R"doc(Withdraw the per-primitive SIF sources and fluorescence state (temperatures stay).)doc";

// The inputs signal "none" in different ways. A temperature of 0 or NaN is stored and silences the
// instance, even if the other temperature is 300 K. For emissivity 0 is a real value, so a
// negative number such as -1 means keep the material's. A sunlit fraction of 1.3 reads as 1 and
// -0.2 as 0, but NaN is refused.
inline constexpr const char* kSetInstanceTurbidThermalStateDoc = R"doc(Set the thermal state of the leaves inside each turbid-medium instance (a crown as a volume).

In thermal renders these values replace the medium material's own for instance i; where the two
temperatures differ the sunlit share is the sun's visibility at the emitting point.
Args:
    temperature_sunlit: float32, num_instances() values, K.
    temperature_shaded: float32, num_instances() values, K, stored as passed; the leaves of an
        instance emit only where both of its temperatures are above 0 (NaN is none), and the
        thermal image refuses one above 1e9 K, the hottest that emits.
    sunlit_fraction: float32, num_instances() values, any finite value, clamped to [0, 1] when
        read.
    emissivity: float32, num_instances() values, at most 1; a negative value keeps the
        material's emissivity of each band.
Raises:
    ValueError: a length other than num_instances(), a non-finite sunlit fraction or
        emissivity, an emissivity above 1.)doc";

// The medium material's own thermal values apply again to each instance.
inline constexpr const char* kClearInstanceTurbidThermalStateDoc = R"doc(Withdraw the per-instance turbid thermal state of set_instance_turbid_thermal_state.)doc";

// Instance i in band b sits at b * num_instances() + i. The per-instance and per-primitive spectra
// share one band count, so give both the same number of bands.
inline constexpr const char* kSetInstanceSifSpectraDoc = R"doc(Publish one SIF spectrum per turbid-medium instance.

The leaves of instance i fluoresce in the bands the spectrum has; the source fields of
set_instance_sif_source_fields, where set, refine its value by cell and leaf orientation (they
need this spectrum: alone they emit nothing).
Args:
    spectra: float32, n_sif_bands * num_instances() values, band-major (all instances of band 0
        first): the SIF radiance of each instance (image radiance units).
    n_sif_bands: number of SIF bands (shared with the per-primitive SIF spectra).
Raises:
    ValueError: a length other than n_sif_bands * num_instances().)doc";

// The effect reaches past the spectra: source fields that are still set emit nothing without them,
// and the band count that is reset also serves the per-primitive spectra.
inline constexpr const char* kClearInstanceSifSpectraDoc = R"doc(Withdraw the per-instance SIF spectra (the shared SIF band count returns to 0).)doc";

// Worked index: B = 2, I = 2, S = 8, T = 2, F = 4, so O = 8, with a 2 x 2 x 2 grid. Cell ix 1, iy
// 0, iz 1 is (1 * 2 + 0) * 2 + 1 = 5, and for instance 1 in band 1 the spatial entry is 1 * 16 + 1
// * 8 + 5 = 29 of 32. With theta bin 1 and phi bin 2 the orientation bin is 6, and the joint entry
// 29 * 8 + 6 = 238 of 256. S is one stride for all the instances, so it must hold the largest
// grid; smaller grids leave slots unused.
inline constexpr const char* kSetInstanceSifSourceFieldsDoc = R"doc(Publish SIF sources of turbid-medium instances on a grid of cells and leaf-orientation bins.

With B = n_sif_bands, I = num_instances(), S = spatial_cell_stride, T = orientation_theta_bins,
F = orientation_phi_bins and O = T * F. A cell of instance i's grid is numbered
(iz * gy + iy) * gx + ix, an orientation bin (theta bin) * F + (phi bin). The spectral fields
are band first: cell c of instance i in band b at b * (I * S) + i * S + c, given with the axes
named below or flat in that order.

The fields refine the instance spectra of set_instance_sif_spectra and emit nothing without
them: a leaf of instance i fluoresces in the bands its spectrum has (value b * I + i), and
there the fields give the value at the leaf's cell and orientation bin (the joint field's, with
its direct part on the camera ray). The spectrum stands in where a field has no entry.

The SIF source assembly (assemble_sif_source_cpu, _vulkan, _optix) returns its fields flat and
band last: move the band axis first, e.g. np.moveaxis(spatial_field.reshape(I, S, B), -1, 0),
and the same with reshape(I, O, B) and reshape(I, S, O, B) for the orientation and joint
fields. A band-last array with its axes is refused where its shape tells; where the axis
lengths are equal (B = I = S, say) the two layouts cannot be told apart and it is read band
first.
Args:
    spatial_spectra: float32[B, I, S], or flat with B * I * S values: per cell.
    orientation_spectra: float32[B, I, O], or flat: per orientation bin.
    joint_spectra: float32[B, I, S, O], or flat: per cell and bin.
    direct_joint_spectra: float32[B, I, S, O], or flat: the part excited by direct sun.
    bounds_min, bounds_max: float32[I, 3], or flat with 3 * I values, each instance's grid
        corners in metres.
    grid_dims: int32[I, 3], or flat with 3 * I values, the cell counts gx, gy, gz of each grid
        (product at most S).
    n_sif_bands, spatial_cell_stride, orientation_theta_bins, orientation_phi_bins: the counts
        above, each at least 1.
Raises:
    ValueError: counts below 1, an array in neither form (the message names it and both forms),
        a grid that does not fit.)doc";

// The instance spectra stay, so the leaves go on fluorescing with one value per instance and band.
inline constexpr const char* kClearInstanceSifSourceFieldsDoc = R"doc(Withdraw the per-instance SIF source fields of set_instance_sif_source_fields.)doc";

// SIF-only ranks above thermal, and thermal above reflective. Thermal mode set earlier is
// remembered, so turning this off needs no second set_thermal_mode call.
inline constexpr const char* kSetSifOnlyModeDoc = R"doc(Switch SIF-only mode: backward images then hold only the emitted SIF, no reflected light.

Overrides thermal mode while on; switching it off returns to thermal or reflective mode as
set_thermal_mode left it.
Args:
    enabled: bool.)doc";

}  // namespace tarn::bindings::docs
