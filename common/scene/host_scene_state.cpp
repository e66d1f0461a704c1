// Per-primitive and per-instance state of a host scene and its publication.
// A publication changes a copy of the process state-field adapter, rebinds
// the descriptor table to it when the scene rebinds at once, and installs
// both only when every step succeeded.
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/scene/host_scene.h"
#include "common/state_fields/primitive_fluorescence_publication.h"
#include "common/state_fields/primitive_temperature_publication.h"

namespace tarn {

// Starts a change on a copy of the adapter, so the scene's own fields stay untouched until
// install_state_fields. From revision 7 a publication stages 8; a clear stages 8 under
// AtNextCompile, where the raised revision is what asks for the recompile, but keeps 7 under
// Immediate. The descriptors and bindings start empty and are filled by bind_state_fields.
HostScene::StagedStateFields HostScene::stage_state_fields(StateChange change) const {
    const bool advances = change == StateChange::Publish || rules_.rebinding == StateFieldRebinding::AtNextCompile;
    return StagedStateFields{process_state_fields_, state_.process_state_revision + (advances ? 1 : 0), {}, {}};
}

// Builds the table that install_state_fields will swap in. It writes only to the staged object, so
// a throw here leaves the scene's descriptors and bindings as they were.
void HostScene::bind_state_fields(StagedStateFields& staged, const char* step) const {
    if (rules_.rebinding != StateFieldRebinding::Immediate) return;  // the next compile rebinds
    // Without this the copy below would run past the end of the table.
    if (descriptors_.size() < descriptor_base_)
        throw std::logic_error(std::string(backend_name_) + " " + step + " StateField descriptor base is invalid");
    // Entries below descriptor_base_ are kept and those from it on are rebuilt from the staged
    // adapter. With a base of 10 and 14 descriptors, the first 10 are copied and the last 4
    // dropped, so repeated publications do not pile up old state entries.
    staged.descriptors.assign(descriptors_.begin(), descriptors_.begin() + static_cast<std::ptrdiff_t>(descriptor_base_));
    staged.bindings = staged.adapter.compile_append(staged.descriptors);
}

// Must follow bind_state_fields on the same staged object: under Immediate the swap would
// otherwise leave the scene with an empty table. Nothing here may throw, since a partial install
// would pair a new adapter with old bindings.
void HostScene::install_state_fields(StagedStateFields& staged) noexcept {
    process_state_fields_ = std::move(staged.adapter);
    state_.process_state_revision = staged.revision;
    ++state_changes_;
    // Under AtNextCompile the staged table was never filled, so the scene keeps its present one
    // until the next compile.
    if (rules_.rebinding != StateFieldRebinding::Immediate) return;
    descriptors_.swap(staged.descriptors);
    process_state_bindings_ = staged.bindings;
}

// The count must match exactly, so a scene without primitives takes only an empty vector. The
// values are kept twice, in the adapter for the field tables and in state_.temperatures for the
// checks made before a run.
void HostScene::set_primitive_temperatures(const std::vector<float>& temperatures) {
    const int32_t p = n_primitives();
    if (temperatures.size() != static_cast<std::size_t>(p))
        throw std::invalid_argument(std::string(backend_name_) +
                                    " primitive temperature count must equal n_primitives()");
    StagedStateFields staged = stage_state_fields(StateChange::Publish);
    publish_primitive_temperatures(staged.adapter, p, temperatures, staged.revision);
    commit_state_fields(staged);
    // Copied after the commit, so a publication that throws leaves the earlier temperatures in
    // place.
    state_.temperatures = temperatures;
}

void HostScene::clear_primitive_temperatures() {
    StagedStateFields staged = stage_state_fields(StateChange::Clear);
    staged.adapter.clear(ProcessStateFieldSlot::Temperature);
    commit_state_fields(staged);
    state_.temperatures.clear();
}

// Emissivities go straight to state_ without staging: neither the adapter nor the process-state
// revision changes, only the change counter.
void HostScene::set_primitive_emissivities(const std::vector<float>& emissivities) {
    state_.set_emissivities(emissivities, n_primitives(), backend_name_);
    ++state_changes_;
}

void HostScene::set_primitive_fluorescence_state_sided(
    const std::vector<float>& normal_face, const std::vector<float>& reverse_face, int32_t n_sif_bands,
    const std::vector<float>& apar, int32_t n_apar_bands, const std::vector<float>& absorption_partition,
    const std::vector<float>& fluorescence_yield, int32_t matrix_set_id) {
    // Built from the arguments before anything is staged, then moved into the staged adapter.
    PrimitiveFluorescenceStatePublication publication =
        fluorescence_state_publication(n_primitives(), normal_face, reverse_face, n_sif_bands, apar, n_apar_bands,
                                       absorption_partition, fluorescence_yield, matrix_set_id);
    StagedStateFields staged = stage_state_fields(StateChange::Publish);
    publish_primitive_fluorescence_state(staged.adapter, std::move(publication), staged.revision);
    commit_state_fields(staged);
    // Only the band count and matrix set are recorded here, whereas the preassembled path below
    // also hands its spectra to state_.
    state_.record_fluorescence_state(n_sif_bands, matrix_set_id);
}

void HostScene::set_primitive_sif_spectra_sided(const std::vector<float>& normal_face,
                                                const std::vector<float>& reverse_face, int32_t n_sif_bands) {
    const int32_t p = n_primitives();
    check_sided_sif_spectra(normal_face, reverse_face, n_sif_bands, p, backend_name_);
    StagedStateFields staged = stage_state_fields(StateChange::Publish);
    publish_preassembled_primitive_fluorescence_sources(staged.adapter, p, n_sif_bands, normal_face, reverse_face,
                                                        staged.revision);
    commit_state_fields(staged);
    state_.record_preassembled_sif(normal_face, reverse_face, p, n_sif_bands);
}

// Both faces get the same spectra, and the sided setter does the staging and recording.
void HostScene::set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    check_sif_spectra(spectra, n_sif_bands, n_primitives(), backend_name_);  // named for this call, not the sided one
    set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands);
}

// Clears the inputs of the fluorescence state as well as the preassembled face spectra, whichever
// was published. The five slots share one staged copy, so the revision advances at most once and
// the table is never bound to a half-cleared set.
void HostScene::clear_primitive_sif_spectra() {
    StagedStateFields staged = stage_state_fields(StateChange::Clear);
    for (ProcessStateFieldSlot slot : {ProcessStateFieldSlot::Apar, ProcessStateFieldSlot::AbsorptionPartition,
                                       ProcessStateFieldSlot::FluorescenceYield, ProcessStateFieldSlot::SifNormalFace,
                                       ProcessStateFieldSlot::SifReverseFace})
        staged.adapter.clear(slot);
    commit_state_fields(staged);
    state_.record_cleared_sif();
}

// The compiled revision and the dirty flag are taken with the descriptors they describe; restored
// apart, they could mark a table as current that was compiled from other state.
PrimitiveThermalSnapshot HostScene::snapshot_primitive_thermal_state() const {
    return PrimitiveThermalSnapshot{
        capture_primitive_thermal_state(state_, process_state_fields_, descriptors_, process_state_bindings_),
        compiled_revision_, fields_dirty_};
}

// Consumes the snapshot. The call is qualified because this member's name hides the free function
// in tarn.
void HostScene::restore_primitive_thermal_state(PrimitiveThermalSnapshot&& snapshot) noexcept {
    tarn::restore_primitive_thermal_state(std::move(snapshot.state), state_, process_state_fields_, descriptors_,
                                          process_state_bindings_);
    compiled_revision_ = snapshot.compiled_revision;
    fields_dirty_ = snapshot.fields_dirty;
    // The counter moves forward even though the state goes back, so a reader that compares counts
    // still sees a change.
    ++state_changes_;
}

void HostScene::set_instance_turbid_thermal_state(const std::vector<float>& temperature_sunlit,
                                                  const std::vector<float>& temperature_shaded,
                                                  const std::vector<float>& sunlit_fraction,
                                                  const std::vector<float>& emissivity) {
    // The aggregate is filled by position, so the argument order must stay that of the struct's
    // members.
    state_.set_instance_thermal(
        InstanceTurbidThermalState{temperature_sunlit, temperature_shaded, sunlit_fraction, emissivity},
        num_instances(), backend_name_);
    ++state_changes_;
}

// Per-instance state is not held in the adapter, so clearing it needs no staging or rebinding.
void HostScene::clear_instance_turbid_thermal_state() {
    state_.instance_thermal.clear();
    ++state_changes_;
}

void HostScene::set_instance_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    state_.set_instance_sif_spectra(spectra, n_sif_bands, num_instances(), backend_name_);
    ++state_changes_;
}

void HostScene::clear_instance_sif_spectra() {
    state_.clear_instance_sif_spectra();
    ++state_changes_;
}

}  // namespace tarn
