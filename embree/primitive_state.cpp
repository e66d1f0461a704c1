// Setters of the per-primitive and per-instance state. Every setter checks and
// publishes into copies first and installs them only when all steps succeed,
// so a refused call leaves the scene exactly as it was.
#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "common/state_fields/primitive_fluorescence_publication.h"
#include "common/state_fields/primitive_temperature_publication.h"
#include "common/validation/request_validators.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {

// A changed adapter together with the descriptor table rebound to it.
struct EmbreeSceneManager::StagedStateFields {
    // A copy of the scene's adapter, so publishing into it or clearing a slot leaves the scene's
    // own fields alone until the commit.
    ProcessStateFieldAdapter adapter;
    // Empty until commit_state_fields fills it.
    std::vector<FieldDescriptor> descriptors;
    // Result of compiling the adapter into the descriptors above; the two belong together and are
    // installed together.
    ProcessStateFieldBindings bindings{};
};

// Copies only the adapter. The size check protects the prefix copy in commit_state_fields: with a
// base of 4 and only 3 descriptors, that copy would read past the end of the table.
EmbreeSceneManager::StagedStateFields EmbreeSceneManager::stage_state_fields() const {
    if (descriptors_.size() < descriptor_base_)
        throw std::logic_error("Embree process StateField descriptor base is invalid");
    return StagedStateFields{process_state_fields_, {}, {}};
}

// Builds the new descriptor table in full before touching the scene, then installs adapter, table
// and bindings together. Afterwards the staged object holds the scene's former descriptors and
// should not be used again.
void EmbreeSceneManager::commit_state_fields(StagedStateFields& staged) {
    // Keeps only the entries below the base. With a base of 4 and a table of 6, the first 4 are
    // copied and the last 2 dropped, so repeated commits do not pile up stale process-state
    // descriptors.
    staged.descriptors.assign(descriptors_.begin(), descriptors_.begin() + static_cast<std::ptrdiff_t>(descriptor_base_));
    // Appends after the copied prefix, so the prefix has to be in place first.
    staged.bindings = staged.adapter.compile_append(staged.descriptors);
    // Nothing below can fail.
    process_state_fields_ = std::move(staged.adapter);
    // A swap exchanges the buffers without allocating, which keeps this part of the commit free of
    // failures.
    descriptors_.swap(staged.descriptors);
    process_state_bindings_ = staged.bindings;
}

// Sends an unaltered copy of the adapter through the usual commit, which compiles its fields again
// behind the current first descriptor_base_ entries.
void EmbreeSceneManager::rebuild_process_state_field_bindings() {
    StagedStateFields staged = stage_state_fields();
    commit_state_fields(staged);
}

// Needs exactly one value per primitive, so a scene without primitives accepts only an empty
// vector.
void EmbreeSceneManager::set_primitive_temperatures(const std::vector<float>& temperatures) {
    const int32_t p = n_primitives();
    if (temperatures.size() != static_cast<std::size_t>(p))
        throw std::invalid_argument("Embree primitive temperature count must equal n_primitives()");
    // The counter itself advances only after the commit, so a publication that throws does not use
    // up a revision number.
    const uint64_t revision = state_.process_state_revision + 1;
    StagedStateFields staged = stage_state_fields();
    publish_primitive_temperatures(staged.adapter, p, temperatures, revision);
    commit_state_fields(staged);
    state_.temperatures = temperatures;
    state_.process_state_revision = revision;
}

// Empties both the field slot and the host copy in state_; the process-state revision stays as it
// is.
void EmbreeSceneManager::clear_primitive_temperatures() {
    StagedStateFields staged = stage_state_fields();
    staged.adapter.clear(ProcessStateFieldSlot::Temperature);
    commit_state_fields(staged);
    state_.temperatures.clear();
}

// Goes straight to state_: no adapter is staged and no descriptor is compiled here.
void EmbreeSceneManager::set_primitive_emissivities(const std::vector<float>& emissivities) {
    state_.set_emissivities(emissivities, n_primitives(), "Embree");
}

void EmbreeSceneManager::set_primitive_fluorescence_state_sided(
    const std::vector<float>& normal_face, const std::vector<float>& reverse_face, int32_t n_sif_bands,
    const std::vector<float>& apar, int32_t n_apar_bands, const std::vector<float>& absorption_partition,
    const std::vector<float>& fluorescence_yield, int32_t matrix_set_id) {
    // Assembled before anything is staged, then moved into the staged adapter, so its arrays are
    // not copied a second time at that call.
    PrimitiveFluorescenceStatePublication publication =
        fluorescence_state_publication(n_primitives(), normal_face, reverse_face, n_sif_bands, apar, n_apar_bands,
                                       absorption_partition, fluorescence_yield, matrix_set_id);
    // Temperatures and both kinds of fluorescence publication share this counter: if temperatures
    // took revision 5, a fluorescence state set next takes 6.
    const uint64_t revision = state_.process_state_revision + 1;
    StagedStateFields staged = stage_state_fields();
    publish_primitive_fluorescence_state(staged.adapter, std::move(publication), revision);
    commit_state_fields(staged);
    state_.process_state_revision = revision;
    state_.record_fluorescence_state(n_sif_bands, matrix_set_id);
}

void EmbreeSceneManager::set_primitive_sif_spectra_sided(const std::vector<float>& normal_face,
                                                         const std::vector<float>& reverse_face, int32_t n_sif_bands) {
    const int32_t p = n_primitives();
    // Runs before staging, so spectra refused here cost no adapter copy and change nothing.
    check_sided_sif_spectra(normal_face, reverse_face, n_sif_bands, p, "Embree");
    const uint64_t revision = state_.process_state_revision + 1;
    StagedStateFields staged = stage_state_fields();
    publish_preassembled_primitive_fluorescence_sources(staged.adapter, p, n_sif_bands, normal_face, reverse_face,
                                                        revision);
    commit_state_fields(staged);
    state_.record_preassembled_sif(normal_face, reverse_face, p, n_sif_bands);
    state_.process_state_revision = revision;
}

// Gives both faces the same spectra; checks, publication and revision are those of the sided
// setter.
void EmbreeSceneManager::set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands);
}

void EmbreeSceneManager::clear_primitive_sif_spectra() {
    StagedStateFields staged = stage_state_fields();
    // All five slots are cleared in one staged adapter and committed once, so a failure on the way
    // cannot leave the scene with only some of them cleared.
    for (ProcessStateFieldSlot slot : {ProcessStateFieldSlot::Apar, ProcessStateFieldSlot::AbsorptionPartition,
                                       ProcessStateFieldSlot::FluorescenceYield, ProcessStateFieldSlot::SifNormalFace,
                                       ProcessStateFieldSlot::SifReverseFace})
        staged.adapter.clear(slot);
    commit_state_fields(staged);
    state_.record_cleared_sif();
}

void EmbreeSceneManager::set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands) {
    // Widened to 64 bits so that all extents share the type the product helper takes.
    const int64_t b = n_sif_bands, s = fields.spatial_cell_stride, t = fields.orientation_theta_bins,
                  f = fields.orientation_phi_bins;
    // Must come before the products, where the extents are cast to unsigned and a negative one
    // would turn into a huge count.
    if (b < 1 || s < 1 || t < 1 || f < 1)
        throw std::invalid_argument("Embree instance SIF source fields: dimensions must be positive");
    const auto n = static_cast<uint64_t>(num_instances());
    // Products of four caller sizes: checked, since they can pass 64 bits.
    const auto product = [n](std::initializer_list<int64_t> extents) {
        // The instance count always leads and up to four extents follow; k counts the entries in
        // use. For 2 instances, {b, s} = {3, 4} gives k = 3 and a product of 24.
        uint64_t e[5] = {n, 1, 1, 1, 1};
        std::size_t k = 1;
        for (const int64_t x : extents) e[k++] = static_cast<uint64_t>(x);
        return backend::checked_element_count(e, k, "Embree instance SIF source fields");
    };
    // With 2 instances, b = 3, s = 4, t = 5 and f = 6 the lengths are 24, 180, 720, 720, 6, 6 and
    // 6. The last three hold one value per axis for each instance.
    const uint64_t lengths[7] = {product({b, s}),       product({b, t, f}), product({b, s, t, f}),
                                 product({b, s, t, f}), 3 * n,              3 * n,
                                 3 * n};
    // Listed in the same order as the expected lengths, because the loop below pairs the two by
    // index.
    const std::size_t actual[7] = {fields.spatial_spectra.size(),      fields.orientation_spectra.size(),
                                   fields.joint_spectra.size(),        fields.direct_joint_spectra.size(),
                                   fields.bounds_min.size(),           fields.bounds_max.size(),
                                   fields.grid_dims.size()};
    // Requires equality, so an array that is too long is refused just like one that is too short.
    for (int k = 0; k < 7; ++k)
        if (actual[k] != lengths[k])
            throw std::invalid_argument("Embree instance SIF source fields: array length mismatch");
    // Follows the length test, so the arrays it receives already have the sizes their dimensions
    // imply.
    check_instance_sif_source_values(fields, "Embree");
    state_.instance_sif_sources = fields;
    // Keep the band count the arrays were validated with.
    state_.instance_sif_sources.instance_count = num_instances();
    state_.instance_sif_sources.band_count = n_sif_bands;
}

// Drops only the per-instance sources; SIF spectra set per primitive stay.
void EmbreeSceneManager::clear_instance_sif_source_fields() { state_.instance_sif_sources.clear(); }

// Captures state, adapter, descriptors and bindings together, since the bindings were compiled for
// that very descriptor table.
PrimitiveThermalSnapshot EmbreeSceneManager::snapshot_primitive_thermal_state() const {
    return capture_primitive_thermal_state(state_, process_state_fields_, descriptors_, process_state_bindings_);
}

// Consumes the snapshot and puts back the same four members that the capture reads. Being
// noexcept, it can serve a rollback that is already handling a failure.
void EmbreeSceneManager::restore_primitive_thermal_state(PrimitiveThermalSnapshot&& snapshot) noexcept {
    // The namespace qualifier is needed: inside this member an unqualified call would find the
    // member of the same name, not the free function.
    tarn::restore_primitive_thermal_state(std::move(snapshot), state_, process_state_fields_, descriptors_,
                                          process_state_bindings_);
}

// True as soon as the adapter's registry holds one resource, whichever setter put it there.
bool EmbreeSceneManager::has_process_state_fields() const noexcept {
    return !process_state_fields_.registry().resources().empty();
}

}  // namespace tarn::embree
