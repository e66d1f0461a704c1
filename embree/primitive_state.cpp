// Setters of the per-primitive and per-instance state. Every setter checks and
// publishes into copies first and installs them only when all steps succeed,
// so a refused call leaves the scene exactly as it was.
#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#include "common/state_fields/primitive_fluorescence_publication.h"
#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"
#include "embree/embree_scene_manager.h"

namespace tarn::embree {
namespace {

StateFieldMetadata temperature_metadata(uint64_t revision, int32_t primitive_count) {
    StateFieldMetadata m{};
    m.producer = StateFieldProducer::EnergyBalance;
    m.producer_revision = 1;
    m.state_revision = revision;
    m.value_type = FieldValueType::Scalar;
    m.quantity = FieldQuantity::Temperature;
    m.domain = StateFieldDomain::Primitive;
    m.layout = StateFieldLayout::ElementMajor;
    m.element_count = primitive_count;
    m.band_count = 1;
    m.provenance_schema = kStateFieldProvenanceSchema;
    m.semantic_quantity = kSemanticPrimitiveTemperature;
    m.semantic_id = kSemanticPrimitiveTemperature;
    m.unit = StateFieldUnit::Temperature;
    m.topology = StateFieldTopology::PrimitiveMesh;
    m.normalization = StateFieldNormalization::Absolute;
    m.axis_count = 1;
    m.axes[0] = StateFieldAxis{StateFieldAxisKind::Primitive, primitive_count, 0};
    m.validity = StateFieldValidity{StateFieldValidityKind::Complete, static_cast<uint64_t>(primitive_count),
                                    static_cast<uint64_t>(primitive_count), 0};
    m.convergence = StateFieldConvergence{StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    m.uncertainty = StateFieldUncertainty{StateFieldUncertaintyKind::None, -1, 0, 0.0};
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

}  // namespace

// A changed adapter together with the descriptor table rebound to it.
struct EmbreeSceneManager::StagedStateFields {
    ProcessStateFieldAdapter adapter;
    std::vector<FieldDescriptor> descriptors;
    ProcessStateFieldBindings bindings{};
};

EmbreeSceneManager::StagedStateFields EmbreeSceneManager::stage_state_fields() const {
    if (descriptors_.size() < descriptor_base_)
        throw std::logic_error("Embree process StateField descriptor base is invalid");
    return StagedStateFields{process_state_fields_, {}, {}};
}

void EmbreeSceneManager::commit_state_fields(StagedStateFields& staged) {
    staged.descriptors.assign(descriptors_.begin(), descriptors_.begin() + static_cast<std::ptrdiff_t>(descriptor_base_));
    staged.bindings = staged.adapter.compile_append(staged.descriptors);
    // Nothing below can fail.
    process_state_fields_ = std::move(staged.adapter);
    descriptors_.swap(staged.descriptors);
    process_state_bindings_ = staged.bindings;
}

void EmbreeSceneManager::rebuild_process_state_field_bindings() {
    StagedStateFields staged = stage_state_fields();
    commit_state_fields(staged);
}

void EmbreeSceneManager::set_primitive_temperatures(const std::vector<float>& temperatures) {
    const int32_t p = n_primitives();
    if (temperatures.size() != static_cast<std::size_t>(p))
        throw std::invalid_argument("Embree primitive temperature count must equal n_primitives()");
    const uint64_t revision = state_.process_state_revision + 1;
    StagedStateFields staged = stage_state_fields();
    staged.adapter.publish(ProcessStateFieldSlot::Temperature, temperature_metadata(revision, p), temperatures);
    commit_state_fields(staged);
    state_.temperatures = temperatures;
    state_.process_state_revision = revision;
}

void EmbreeSceneManager::clear_primitive_temperatures() {
    StagedStateFields staged = stage_state_fields();
    staged.adapter.clear(ProcessStateFieldSlot::Temperature);
    commit_state_fields(staged);
    state_.temperatures.clear();
}

void EmbreeSceneManager::set_primitive_emissivities(const std::vector<float>& emissivities) {
    if (emissivities.size() != static_cast<std::size_t>(n_primitives()))
        throw std::invalid_argument("Embree primitive emissivity count must equal n_primitives()");
    backend::require_all_in_range("emissivities", emissivities.data(), emissivities.size(), 0.0, 1.0);
    state_.emissivities = emissivities;
}

void EmbreeSceneManager::set_primitive_fluorescence_state_sided(
    const std::vector<float>& normal_face, const std::vector<float>& reverse_face, int32_t n_sif_bands,
    const std::vector<float>& apar, int32_t n_apar_bands, const std::vector<float>& absorption_partition,
    const std::vector<float>& fluorescence_yield, int32_t matrix_set_id) {
    PrimitiveFluorescenceStatePublication publication;
    publication.primitive_count = n_primitives();
    publication.n_apar_bands = n_apar_bands;
    publication.n_sif_bands = n_sif_bands;
    publication.matrix_set_id = matrix_set_id;
    publication.apar = apar;
    publication.absorption_partition = absorption_partition;
    publication.fluorescence_yield = fluorescence_yield;
    publication.normal_face = normal_face;
    publication.reverse_face = reverse_face;
    const uint64_t revision = state_.process_state_revision + 1;
    StagedStateFields staged = stage_state_fields();
    publish_primitive_fluorescence_state(staged.adapter, std::move(publication), revision);
    commit_state_fields(staged);
    state_.process_state_revision = revision;
    state_.sif_spectra.clear();
    state_.sif_primitive_count = 0;
    state_.n_sif_bands = n_sif_bands;
    state_.sif_sources_preassembled = false;
    state_.fluorescence_matrix_set_id = matrix_set_id;
}

void EmbreeSceneManager::set_primitive_sif_spectra_sided(const std::vector<float>& normal_face,
                                                         const std::vector<float>& reverse_face, int32_t n_sif_bands) {
    if (n_sif_bands < 1) throw std::invalid_argument("Embree SIF band count must be positive");
    const int32_t p = n_primitives();
    const auto expected = static_cast<uint64_t>(p) * static_cast<uint64_t>(n_sif_bands);
    if (normal_face.size() != expected || reverse_face.size() != expected)
        throw std::invalid_argument("Embree sided primitive SIF spectra must each equal bands * n_primitives()");
    const uint64_t revision = state_.process_state_revision + 1;
    StagedStateFields staged = stage_state_fields();
    publish_preassembled_primitive_fluorescence_sources(staged.adapter, p, n_sif_bands, normal_face, reverse_face,
                                                        revision);
    commit_state_fields(staged);
    state_.sif_spectra.resize(2 * expected);
    std::copy(normal_face.begin(), normal_face.end(), state_.sif_spectra.begin());
    std::copy(reverse_face.begin(), reverse_face.end(), state_.sif_spectra.begin() + static_cast<std::ptrdiff_t>(expected));
    state_.sif_primitive_count = p;
    state_.process_state_revision = revision;
    state_.n_sif_bands = n_sif_bands;
    state_.fluorescence_matrix_set_id = 0;
    state_.sif_sources_preassembled = true;
}

void EmbreeSceneManager::set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands);
}

void EmbreeSceneManager::clear_primitive_sif_spectra() {
    StagedStateFields staged = stage_state_fields();
    for (ProcessStateFieldSlot slot : {ProcessStateFieldSlot::Apar, ProcessStateFieldSlot::AbsorptionPartition,
                                       ProcessStateFieldSlot::FluorescenceYield, ProcessStateFieldSlot::SifNormalFace,
                                       ProcessStateFieldSlot::SifReverseFace})
        staged.adapter.clear(slot);
    commit_state_fields(staged);
    state_.sif_spectra.clear();
    state_.sif_primitive_count = 0;
    state_.n_sif_bands = 0;
    state_.sif_sources_preassembled = false;
    state_.fluorescence_matrix_set_id = -1;
}

void EmbreeSceneManager::set_instance_turbid_thermal_state(const std::vector<float>& temperature_sunlit,
                                                           const std::vector<float>& temperature_shaded,
                                                           const std::vector<float>& sunlit_fraction,
                                                           const std::vector<float>& emissivity) {
    const auto n = static_cast<std::size_t>(num_instances());
    if (temperature_sunlit.size() != n || temperature_shaded.size() != n || sunlit_fraction.size() != n ||
        emissivity.size() != n)
        throw std::invalid_argument(
            "Embree instance turbid thermal state: every array length must equal num_instances()");
    backend::require_all_in_range("temperature_sunlit", temperature_sunlit.data(), n, 0.0, backend::kNoUpperBound);
    backend::require_all_in_range("temperature_shaded", temperature_shaded.data(), n, 0.0, backend::kNoUpperBound);
    backend::require_all_in_range("sunlit_fraction", sunlit_fraction.data(), n, 0.0, 1.0);
    backend::require_all_in_range("emissivity", emissivity.data(), n, 0.0, 1.0);
    InstanceTurbidThermalState& t = state_.instance_thermal;
    t.temperature_sunlit = temperature_sunlit;
    t.temperature_shaded = temperature_shaded;
    t.sunlit_fraction = sunlit_fraction;
    t.emissivity = emissivity;
}

void EmbreeSceneManager::clear_instance_turbid_thermal_state() {
    InstanceTurbidThermalState& t = state_.instance_thermal;
    t.temperature_sunlit.clear();
    t.temperature_shaded.clear();
    t.sunlit_fraction.clear();
    t.emissivity.clear();
}

void EmbreeSceneManager::set_instance_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    if (n_sif_bands <= 0) throw std::invalid_argument("Embree instance SIF band count must be positive");
    if (spectra.size() != static_cast<uint64_t>(n_sif_bands) * static_cast<uint64_t>(num_instances()))
        throw std::invalid_argument("Embree instance SIF spectrum size must equal bands * num_instances()");
    backend::require_all_in_range("spectra", spectra.data(), spectra.size(), 0.0, backend::kNoUpperBound);
    state_.instance_sif_spectra = spectra;
    state_.instance_sif_instance_count = num_instances();
    state_.instance_sif_band_count = n_sif_bands;
    state_.n_sif_bands = n_sif_bands;
}

void EmbreeSceneManager::clear_instance_sif_spectra() {
    state_.instance_sif_spectra.clear();
    state_.n_sif_bands = 0;
}

void EmbreeSceneManager::set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands) {
    const int64_t b = n_sif_bands, s = fields.spatial_cell_stride, t = fields.orientation_theta_bins,
                  f = fields.orientation_phi_bins;
    if (b < 1 || s < 1 || t < 1 || f < 1)
        throw std::invalid_argument("Embree instance SIF source fields: dimensions must be positive");
    const auto n = static_cast<uint64_t>(num_instances());
    // Products of four caller sizes: checked, since they can pass 64 bits.
    const auto product = [n](std::initializer_list<int64_t> extents) {
        uint64_t e[5] = {n, 1, 1, 1, 1};
        std::size_t k = 1;
        for (const int64_t x : extents) e[k++] = static_cast<uint64_t>(x);
        return backend::checked_element_count(e, k, "Embree instance SIF source fields");
    };
    const uint64_t lengths[7] = {product({b, s}),       product({b, t, f}), product({b, s, t, f}),
                                 product({b, s, t, f}), 3 * n,              3 * n,
                                 3 * n};
    const std::size_t actual[7] = {fields.spatial_spectra.size(),      fields.orientation_spectra.size(),
                                   fields.joint_spectra.size(),        fields.direct_joint_spectra.size(),
                                   fields.bounds_min.size(),           fields.bounds_max.size(),
                                   fields.grid_dims.size()};
    for (int k = 0; k < 7; ++k)
        if (actual[k] != lengths[k])
            throw std::invalid_argument("Embree instance SIF source fields: array length mismatch");
    for (uint64_t i = 0; i < n; ++i) {
        const int64_t gx = fields.grid_dims[3 * i], gy = fields.grid_dims[3 * i + 1], gz = fields.grid_dims[3 * i + 2];
        // Divided rather than multiplied: three 32-bit extents can pass 64 bits.
        if (gx < 1 || gy < 1 || gz < 1 || gx > s || gy > s / gx || gz > s / (gx * gy))
            throw std::invalid_argument("Embree instance SIF source fields: invalid instance grid");
    }
    for (const auto* spectra : {&fields.spatial_spectra, &fields.orientation_spectra, &fields.joint_spectra,
                                &fields.direct_joint_spectra})
        backend::require_all_in_range("SIF source spectra", spectra->data(), spectra->size(), 0.0, backend::kNoUpperBound);
    backend::require_world_coordinates("bounds_min", fields.bounds_min.data(), fields.bounds_min.size());
    backend::require_world_coordinates("bounds_max", fields.bounds_max.data(), fields.bounds_max.size());
    state_.instance_sif_sources = fields;
    // Keep the band count the arrays were validated with.
    state_.instance_sif_sources.instance_count = num_instances();
    state_.instance_sif_sources.band_count = n_sif_bands;
}

void EmbreeSceneManager::clear_instance_sif_source_fields() {
    InstanceSifSourceFields& f = state_.instance_sif_sources;
    for (std::vector<float>* v : {&f.spatial_spectra, &f.orientation_spectra, &f.joint_spectra,
                                  &f.direct_joint_spectra, &f.bounds_min, &f.bounds_max})
        v->clear();
    f.grid_dims.clear();
    f.spatial_cell_stride = f.orientation_theta_bins = f.orientation_phi_bins = 0;
    f.instance_count = f.band_count = 0;
}

PrimitiveThermalSnapshot EmbreeSceneManager::snapshot_primitive_thermal_state() const {
    return PrimitiveThermalSnapshot{state_.temperatures, state_.emissivities,  state_.process_state_revision,
                                    process_state_fields_, descriptors_,        process_state_bindings_};
}

void EmbreeSceneManager::restore_primitive_thermal_state(PrimitiveThermalSnapshot&& snapshot) noexcept {
    state_.temperatures = std::move(snapshot.temperatures);
    state_.emissivities = std::move(snapshot.emissivities);
    state_.process_state_revision = snapshot.process_state_revision;
    process_state_fields_ = std::move(snapshot.adapter);
    descriptors_ = std::move(snapshot.descriptors);
    process_state_bindings_ = snapshot.bindings;
}

PrimitiveThermalRollback::PrimitiveThermalRollback(EmbreeSceneManager& scene)
    : scene_(scene), snapshot_(scene.snapshot_primitive_thermal_state()) {}

PrimitiveThermalRollback::~PrimitiveThermalRollback() {
    if (armed_) scene_.restore_primitive_thermal_state(std::move(snapshot_));
}

bool EmbreeSceneManager::has_process_state_fields() const noexcept {
    return !process_state_fields_.registry().resources().empty();
}

}  // namespace tarn::embree
