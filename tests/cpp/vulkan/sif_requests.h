/*
 * Builds small, deterministic inputs for the SIF passes. Each request's constructor fills the
 * vectors it owns with values computed from their indices, then sets the counts and points its
 * view at those vectors. The view only borrows the memory, so a request has to outlive every use
 * of its view, and its vectors must not be resized once it is built.
 */
#pragma once
// Small SIF requests that own their arrays, for the pass tests.

#include <cstdint>
#include <vector>

#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/process/sif_process_request_view.h"
#include "common/process/sif_source_assembly_request_view.h"

namespace vulkan_test {

// Wraps the vector's pointer and element count without copying. Growing or destroying the vector
// afterwards leaves the result dangling, so pass a named vector that lives on, not a temporary.
template <class T>
tarn::backend::RequestBuffer<T> buffer(const std::vector<T>& v) {
    return {v.data(), v.size()};
}

// Elements cycling through the materials and no material (-1); excitation
// and matrices with distinct values.
struct MeshSifRequest {
    // The per-element arrays hold one run of excitation bands after another, element by element.
    // With no materials every slot is -1 and both matrices are empty.
    MeshSifRequest(int32_t elements, int32_t emission, int32_t excitation = 2, int32_t materials = 2) {
        for (int32_t e = 0; e < elements; ++e) {
            // With two materials the remainder runs 0, 1, 2 and the 2 becomes -1, so the slots
            // read 0, 1, -1, 0, 1, -1.
            slots.push_back(e % (materials + 1) == materials ? -1 : e % (materials + 1));
            phi_f.push_back(0.01f * static_cast<float>(1 + e % 7));
            for (int32_t x = 0; x < excitation; ++x) {
                // Element 3, band 1 gets 31. The values stay distinct for up to ten excitation
                // bands; beyond that, band 10 of one element equals band 0 of the next.
                top.push_back(static_cast<float>(10 * e + x));
                bottom.push_back(static_cast<float>(e + 3 * x) * 0.5f);
            }
        }
        // One entry per material, emission band and excitation band. The forward values rise with
        // the index, while the backward ones repeat every five entries, starting from 0.
        for (int32_t i = 0; i < materials * emission * excitation; ++i) {
            forward.push_back(0.001f * static_cast<float>(i + 1));
            backward.push_back(0.002f * static_cast<float>(i % 5));
        }
        view.n_elements = elements;
        view.n_materials = materials;
        view.n_excitation_bands = excitation;
        view.n_emission_bands = emission;
        // The views are taken only after the last push_back, since growth may move a vector's
        // storage.
        view.material_slots = buffer(slots);
        view.phi_f = buffer(phi_f);
        view.apar_top = buffer(top);
        view.apar_bottom = buffer(bottom);
        view.forward_matrices = buffer(forward);
        view.backward_matrices = buffer(backward);
    }
    // A copied view would still point into the source's vectors. Deleting the copy constructor
    // also leaves the struct without an implicit move.
    MeshSifRequest(const MeshSifRequest&) = delete;

    std::vector<int32_t> slots;
    std::vector<float> phi_f, top, bottom, forward, backward;
    tarn::backend::MeshSifSourceAssemblyRequestView view;
};

// `elements` elements of four bands, bands 1 and 3 selected; materials 0, 1
// and none in turn, the partition valid on every other element.
struct SifProcessRequest {
    // Both flags decide only what the view exposes: the vectors are filled either way, and an
    // optional field that is switched off keeps the view's default.
    SifProcessRequest(int32_t elements, bool partition, bool element_yields) {
        for (int32_t e = 0; e < elements; ++e) {
            for (int b = 0; b < 4; ++b) {
                // A running index over all elements and bands: element 2, band 3 has i = 11,
                // giving 12, 5.5, 2.75 and 1.375. These are exact in float, and the selected part
                // never exceeds the total on its side.
                const auto i = static_cast<float>(4 * e + b);
                top.push_back(1.0f + i);
                bottom.push_back(0.5f * i);
                selected_top.push_back(0.25f * i);
                selected_bottom.push_back(0.125f * i);
            }
            // The periods 2 and 3 share no factor, so six elements in a row meet every pairing of
            // validity and material.
            partition_valid.push_back(e % 2 == 0 ? 1 : 0);
            material_ids.push_back(e % 3 == 2 ? -1 : e % 3);
            element_phi_f.push_back(0.1f * static_cast<float>(e % 10));
        }
        view.n_elements = elements;
        view.n_bands = 4;
        view.n_selected_bands = 2;
        view.n_materials = 2;
        view.absorbed_top = buffer(top);
        view.absorbed_bottom = buffer(bottom);
        view.material_ids = buffer(material_ids);
        view.material_phi_f = buffer(material_phi_f);
        view.selected_band_indices = buffer(selected_bands);
        if (partition) {
            view.selected_absorbed_top = buffer(selected_top);
            view.selected_absorbed_bottom = buffer(selected_bottom);
            view.absorption_partition_valid = buffer(partition_valid);
        }
        if (element_yields) view.element_phi_f = buffer(element_phi_f);
    }
    SifProcessRequest(const SifProcessRequest&) = delete;

    std::vector<float> top, bottom, selected_top, selected_bottom, element_phi_f;
    std::vector<uint8_t> partition_valid;
    std::vector<int32_t> material_ids;
    // Its length must match n_materials, as that of selected_bands must match n_selected_bands.
    // Both initializers run before the constructor body, so the views see them filled.
    std::vector<float> material_phi_f{0.02f, 0.05f};
    std::vector<int32_t> selected_bands{1, 3};
    tarn::backend::SifProcessRequestView view;
};

// One instance with a one-cell grid over the unit box and one orientation
// bin: every sample lands in the one cell.
struct SifAssemblyRequest {
    explicit SifAssemblyRequest(int32_t bands) {
        for (int s = 0; s < 3; ++s) {
            // The samples sit on the diagonal at 0.25, 0.5 and 0.75, strictly inside the box and
            // off its faces.
            for (int k = 0; k < 3; ++k) positions.push_back(0.25f * static_cast<float>(s + 1));
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            instance_ids.push_back(0);
        }
        // Bands are the outer loop, so a value's index is 3 * b + s: band 2, sample 1 is entry 7
        // and holds 3. The direct source is the same for all samples of a band.
        for (int32_t b = 0; b < bands; ++b) {
            for (int s = 0; s < 3; ++s) {
                source.push_back(static_cast<float>(b + s));
                direct.push_back(static_cast<float>(b));
            }
        }
        view.n_instances = 1;
        view.n_samples = 3;
        view.n_bands = bands;
        view.cell_stride = 1;
        view.theta_bins = 1;
        view.phi_bins = 1;
        view.positions = buffer(positions);
        view.normals = buffer(normals);
        view.instance_ids = buffer(instance_ids);
        view.grid_dims = buffer(grid_dims);
        view.source_band_major = buffer(source);
        view.direct_source_band_major = buffer(direct);
        view.bounds_min = buffer(bounds_min);
        view.bounds_max = buffer(bounds_max);
    }
    SifAssemblyRequest(const SifAssemblyRequest&) = delete;

    std::vector<float> positions, normals, source, direct;
    std::vector<int32_t> instance_ids;
    std::vector<int32_t> grid_dims{1, 1, 1};
    std::vector<float> bounds_min{0.0f, 0.0f, 0.0f};
    std::vector<float> bounds_max{1.0f, 1.0f, 1.0f};
    tarn::backend::SifSourceAssemblyRequestView view;
};

}  // namespace vulkan_test
