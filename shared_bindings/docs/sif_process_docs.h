/*
 * Supplies the help records for three steps of the fluorescence calculation. Finalisation turns
 * absorbed energy into a quantum yield and driving absorption per element, whose shapes match the
 * yield and absorbed-light inputs of the mesh assembly. The mesh assembly produces per-face
 * sources for surfaces, while the other assembly bins point samples into fields for turbid
 * instances. Array layouts change between the steps, so each record says which axis to move before
 * publishing. A record gives four texts by position: description, request, results, errors; they
 * are all strings, so exchanging two would go unnoticed by the compiler.
 */
#pragma once
// Docstrings of the SIF process functions (finalize_sif_process_<suffix>,
// assemble_sif_source_<suffix>, assemble_mesh_sif_source_<suffix>), the same
// on every module.

#include "shared_bindings/docs/process_function_doc.h"

namespace tarn::bindings {

// Example for one element and band: total absorption 6 on top and 4 below, selected part 5 and 3.
// With the flag at 1 it reports 5 and 3 and a partition of 8 / 10 = 0.8, one share for both faces
// together. With the flag at 0 it reports 6 and 4 and a partition of 1. The band list must rise
// strictly, so [1, 3] passes while [3, 1] and [1, 1] are refused. The request and result texts end
// in newlines and carry their own indentation.
inline constexpr ProcessFunctionDoc kFinalizeSifProcessDoc = {
    R"doc(Fluorescence inputs per scene element: quantum yield and fluorescence-driving absorption.

Per element the fluorescence quantum yield is taken from its material (or from element_phi_f),
and for each selected band the energy absorbed through each face is reported with the share of
it that drives fluorescence. Requires field-program requirements on the scene and checks them
(the record names the native program); changes nothing in the scene.)doc",
    R"doc(    request: dict of NumPy arrays (any numeric input is cast to the dtype named); E elements,
        B bands, M materials, S selected bands:
        absorbed_top, absorbed_bottom: float32[E, B], energy absorbed through the top and
            bottom face per band (>= 0; any energy unit, reported back unchanged).
        selected_absorbed_top, selected_absorbed_bottom: float32[E, B], and
            absorption_partition_valid: uint8[E], optional, all three or none: the
            fluorescence-driving part of the absorbed energy, used for the elements whose flag
            is 1.
        material_ids: int32[E], material of each element, -1 for none.
        material_phi_f: float32[M], fluorescence quantum yield per material, 0 to 1.
        selected_band_indices: int32[S], the bands to report, strictly increasing in [0, B).
        element_phi_f: float32[E] or None, optional: quantum yield per element, 0 to 1,
            overriding the materials' values.
)doc",
    R"doc(        phi_f: float32[E], fluorescence quantum yield (0 for an element without material).
        absorbed_top, absorbed_bottom: float32[E, S], the selected absorption of an element with
            a valid partition, else its total absorption, in the unit of the request.
        absorption_partition: float32[E, S], selected share of the total absorption, at most 1
            (1 for an element without a valid partition).
)doc",
    R"doc(    ValueError: a wrong shape, a non-finite or out-of-domain value, selected_band_indices
        not strictly increasing within the bands.
    RuntimeError: the scene has no field-program requirements or they do not cover this
        process ("Field program requirement mismatch: ...").)doc",
};

// Two samples of 2 and 4 in one bin give 3 with a count of 2. An empty bin of the same instance
// holds the instance mean but keeps a count of 0, so the counts are the way to tell measured bins
// from filled ones. Folding normals upwards means the polar bins cover the upper hemisphere only.
// With I = 2, cell_stride 8, O = 8 and B = 2, the spatial field has 32 values and each joint field
// 256. Source comes in band-major, but the fields leave band last.
inline constexpr ProcessFunctionDoc kAssembleSifSourceDoc = {
    R"doc(Per-instance SIF source fields from point samples of a source spectrum inside instanced objects.

Each instance's samples are binned over a regular grid in its bounding box (spatial field),
over bins of the sample normal's direction (orientation field; a normal pointing down is folded
up) and over both (joint fields, also for the direct source); each bin holds the mean spectrum
of its samples, and empty bins of an instance with samples take its mean spectrum. Samples
outside their box or with a zero normal are left out and show only in the counts.
The fields come flat and band last, while set_instance_sif_source_fields takes them band first
(with the request's bounds_min, bounds_max, grid_dims and counts): move the band axis first,
    np.moveaxis(spatial_field.reshape(I, cell_stride, B), -1, 0)
and the same with reshape(I, O, B) for orientation_field and reshape(I, cell_stride, O, B) for
the joint fields (O = theta_bins * phi_bins). Passed flat as they come, their bands and cells
would be mixed without a word. No scene data is read or changed.)doc",
    R"doc(    request: dict of NumPy arrays (any numeric input is cast to the dtype named) and
        settings; P samples, I instances, B bands:
        positions: float32[P, 3], sample positions, in the frame of the instance bounds.
        normals: float32[P, 3], sample normals (any length but zero).
        instance_ids: int32[P], instance of each sample, 0 to I - 1.
        source: float32[B, P], SIF source spectrum of each sample, band-major (>= 0).
        direct_source: float32[B, P], the part of it excited by the direct sun (>= 0).
        grid_dims: int32[I, 3], grid cells along x, y, z of each instance (> 0).
        bounds_min, bounds_max: float32[I, 3], each instance's axis-aligned box (max > min).
        cell_stride: int, cell slots per instance, at least every instance's cell count.
        theta_bins, phi_bins: int > 0, polar and azimuth bins of the normal's direction.
)doc",
    R"doc(        spatial_field: float32[I * cell_stride * B], mean source per instance, cell, band.
        orientation_field: float32[I * O * B], mean source per instance, orientation bin, band
            (O = theta_bins * phi_bins).
        joint_field, direct_joint_field: float32[I * cell_stride * O * B], mean source and
            direct source per instance, cell, orientation bin, band.
        spatial_counts: uint32[I * cell_stride], orientation_counts: uint32[I * O],
            joint_counts: uint32[I * cell_stride * O], samples per bin.
        All flat and row-major in the order named; field values in the unit of source.
)doc",
    R"doc(    ValueError: a wrong shape, a non-finite or negative value, an instance id out of range,
        grid_dims that do not fit cell_stride, a box without positive extent.
    RuntimeError: a setting of the wrong type.)doc",
};

// Example with one band each way: phi_f 0.02, forward 0.5, backward 0.3, 100 absorbed on top and
// 10 below. The normal source is 0.02 * (0.3 * 100 + 0.5 * 10) = 0.7, the reverse source 0.02 *
// (0.5 * 100 + 0.3 * 10) = 1.06. Matrix rows are emission bands and columns excitation bands, so
// the product sums over excitation. Two transposes may be needed: one to bring band-major
// absorption into [E, X], one to bring the result to the band-major setter.
inline constexpr ProcessFunctionDoc kAssembleMeshSifSourceDoc = {
    R"doc(SIF emission spectrum leaving each face of every mesh element.

From the excitation light absorbed through each face, the element's fluorescence quantum yield
and its material's excitation-emission matrices: the forward matrix carries light absorbed
through one face to emission leaving the opposite face, the backward matrix to emission leaving
the same face. The normal source leaves the face the element's normal points to (the top face),
the reverse source the other face. Both come element-major (the emission bands of element 0
first) while set_primitive_sif_spectra_sided takes band-major arrays (band 0 of every
primitive first): with the scene's primitives as the elements, in their order, pass
normal_source.reshape(E, Y).T.ravel() and the same of reverse_source, with n_sif_bands Y.
The product is in the unit of apar times the matrices: for an image, choose the matrices so
that it is the radiance each face emits. No scene data is read or changed.)doc",
    R"doc(    request: dict of NumPy arrays (any numeric input is cast to the dtype named); E elements,
        M material slots, X excitation bands, Y emission bands:
        material_slots: int32[E], material slot of each element, -1 for none (no emission).
        phi_f: float32[E], fluorescence quantum yield, 0 to 1 (for instance the phi_f of
            solve_physiology).
        apar_top, apar_bottom: float32[E, X], excitation light absorbed through the top and
            bottom face per band (>= 0); the multiband energy balance's top and bottom are
            [band, primitive]: pass them transposed.
        forward_matrices, backward_matrices: float32[M, Y, X], excitation-emission matrices
            (>= 0).
)doc",
    R"doc(        normal_source, reverse_source: float32[E * Y], element-major (E rows of Y values,
            flattened): phi_f times the matrices applied to the absorbed light, in the unit
            of apar times the matrices. Transpose them for set_primitive_sif_spectra_sided
            (above).
)doc",
    R"doc(    ValueError: a wrong shape, a non-finite or negative value, phi_f outside [0, 1], a
        material slot out of range.)doc",
};

}  // namespace tarn::bindings
