// Per-primitive and per-instance state of an OptiX scene on the device. The
// host scene keeps the state and its rules; a device buffer of band-major or
// per-instance state exists only for state laid out with the scene's current
// primitive or instance count, and the temperatures and emissivities go up as
// published, with their count beside them (a grown scene's added primitives
// read none), so a device program never reads past one: every setter and
// every build uploads them all again.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "common/state_fields/primitive_fluorescence_publication.h"
#include "optix/scene/device_upload.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {
namespace {

// A null `values` stands for state that is absent or does not fit the current counts. The buffer
// is then left alone, unlike a count of 0, for which upload_exact resets it; in the fresh set
// below both end as an empty buffer.
void upload_if(cuda::DeviceBuffer<float>& buffer, const float* values, std::size_t count, const char* step) {
    if (values != nullptr) upload_exact(buffer, values, count, step);
}

}  // namespace

// Fills a complete new set beside the old one and moves it in at the end, so a failed allocation
// or copy leaves state_buffers_ and the mirrored count as they were. In exchange, old and new
// buffers take up device memory together until the move.
void SceneManager::upload_state_buffers() {
    // Read before the uploads and stored after them, so the count stands for the state the uploads
    // started from. A change counted in between would leave the mirror behind instead of wrongly
    // in step.
    const uint32_t changes = state_changes();
    const int32_t primitives = n_primitives();
    const int32_t instances = num_instances();
    const auto n = static_cast<std::size_t>(instances);
    DeviceStateBuffers fresh;
    upload_if(fresh.temperatures, PrimitiveState::published(state_.temperatures), state_.temperatures.size(),
              "primitive temperature upload");
    upload_if(fresh.emissivities, PrimitiveState::published(state_.emissivities), state_.emissivities.size(),
              "primitive emissivity upload");
    // The pointer is asked for with the primitive count, the length is the vector's own. Spectra
    // laid out for another count give null and are not uploaded, so a program cannot index them
    // with the wrong stride.
    upload_if(fresh.sif_spectra, state_.current_sif_spectra(primitives), state_.sif_spectra.size(),
              "primitive sif spectra upload");
    // One length n serves all four arrays, because the setter accepts them only with
    // num_instances() entries each. State of another instance count comes back null and leaves the
    // four buffers empty.
    if (const InstanceTurbidThermalState* t = state_.current_instance_thermal(instances)) {
        upload_exact(fresh.instance_sunlit_temperatures, t->temperature_sunlit.data(), n,
                     "instance turbid sunlit temperature upload");
        upload_exact(fresh.instance_shaded_temperatures, t->temperature_shaded.data(), n,
                     "instance turbid shaded temperature upload");
        upload_exact(fresh.instance_sunlit_fractions, t->sunlit_fraction.data(), n,
                     "instance turbid sunlit fraction upload");
        upload_exact(fresh.instance_emissivities, t->emissivity.data(), n, "instance turbid emissivity upload");
    }
    upload_if(fresh.instance_sif_spectra, state_.current_instance_sif_spectra(instances),
              state_.instance_sif_spectra.size(), "instance sif spectra upload");
    // Each field goes up with its own length, and an empty one gets no allocation. get_scene_data
    // takes a non-null sif_spatial buffer as the sign to fill in the bin and band numbers of these
    // fields.
    if (const InstanceSifSourceFields* f = state_.current_instance_sif_sources(instances)) {
        upload_exact(fresh.sif_spatial, f->spatial_spectra, "instance SIF spatial field upload");
        upload_exact(fresh.sif_orientation, f->orientation_spectra, "instance SIF orientation field upload");
        upload_exact(fresh.sif_joint, f->joint_spectra, "instance SIF joint field upload");
        upload_exact(fresh.sif_direct_joint, f->direct_joint_spectra, "instance SIF direct joint field upload");
        upload_exact(fresh.sif_bounds_min, f->bounds_min, "instance SIF bounds min upload");
        upload_exact(fresh.sif_bounds_max, f->bounds_max, "instance SIF bounds max upload");
        upload_exact(fresh.sif_grid_dims, f->grid_dims, "instance SIF grid dimensions upload");
    }
    // Buffers and count change together, after the last CUDA check, because
    // adopt_process_state_field_publication compares this count with state_changes() to tell
    // whether the mirror is in step.
    state_buffers_ = std::move(fresh);
    mirrored_state_changes_ = changes;
}

namespace {

// The length is the buffer's, not the host state's, so the result shows what the device holds. An
// empty buffer gives an empty vector without a copy call.
std::vector<float> snapshot(const cuda::DeviceBuffer<float>& buffer, const char* step) {
    std::vector<float> host(buffer.size());
    if (!host.empty()) check_cuda(cuda::copy_to_host(host.data(), buffer.data(), buffer.bytes()), step);
    return host;
}

}  // namespace

// Copies back the last uploaded state without bringing it in step with the host first. State that
// was not uploaded shows up as an empty vector, and the guard covers every copy up to the return.
backend::JointThermalSourcePublication SceneManager::snapshot_joint_thermal_source_publication() const {
    const cuda::ScopedDevice guard = device_guard();
    const DeviceStateBuffers& b = state_buffers_;
    backend::JointThermalSourcePublication p;
    p.primitive_temperature = snapshot(b.temperatures, "joint primitive temperature snapshot");
    p.primitive_emissivity = snapshot(b.emissivities, "joint primitive emissivity snapshot");
    p.instance_temperature_sunlit = snapshot(b.instance_sunlit_temperatures, "joint sunlit instance temperature snapshot");
    p.instance_temperature_shaded = snapshot(b.instance_shaded_temperatures, "joint shaded instance temperature snapshot");
    p.instance_sunlit_fraction = snapshot(b.instance_sunlit_fractions, "joint instance sunlit-fraction snapshot");
    p.instance_emissivity = snapshot(b.instance_emissivities, "joint instance emissivity snapshot");
    return p;
}

// The last step the setters and clears share, run after the host state has changed: field tables
// first, then the state buffers, both under one device guard. If either throws, the mirrored count
// is not advanced.
void SceneManager::state_changed() {
    const cuda::ScopedDevice guard = device_guard();
    upload_field_tables();
    upload_state_buffers();
}

// The length checks of this module's setters, with its own messages, before
// the host scene's checks and publication.
namespace {

// Widens to 64 bits instead of narrowing the length: cast to int32_t, an array of 2^32 + 5 values
// would pass for one of 5.
void require_length(std::size_t length, int64_t expected, const char* setter) {
    if (static_cast<int64_t>(length) != expected) {
        throw std::runtime_error(std::string(setter) + ": array length " + std::to_string(length) +
                                 " does not match n_primitives() = " + std::to_string(expected));
    }
}

}  // namespace

// The count of 0 is refused before the length check, since an empty array would match it (0 == 0)
// and pass as a valid setting.
void SceneManager::set_primitive_temperatures(const std::vector<float>& temperatures) {
    const int32_t primitives = n_primitives();
    if (primitives == 0) {
        throw std::runtime_error(
            "set_primitive_temperatures: per-instance prefix sum not populated. Build the scene in thermal/SIF "
            "mode, or call set_populate_primitive_soa(true) before build().");
    }
    require_length(temperatures.size(), primitives, "set_primitive_temperatures");
    HostScene::set_primitive_temperatures(temperatures);
    state_changed();
}

void SceneManager::clear_primitive_temperatures() {
    HostScene::clear_primitive_temperatures();
    state_changed();
}

// Has no refusal of its own for a scene of 0 primitives: an empty array passes the length check
// there and goes on to the host scene's checks.
void SceneManager::set_primitive_emissivities(const std::vector<float>& emissivities) {
    require_length(emissivities.size(), n_primitives(), "set_primitive_emissivities");
    HostScene::set_primitive_emissivities(emissivities);
    state_changed();
}

// Empties the host vector directly. The upload that follows then has no elements, so both the
// device buffer and the emissivity count in the launch record become 0.
void SceneManager::clear_primitive_emissivities() {
    state_.emissivities.clear();
    state_changed();
}

// Checks the length before handing the same vector on as both faces, so that the error can add the
// note on the single array. With 3 bands and 4 primitives the array needs 12 values, not 24.
void SceneManager::set_primitive_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    if (static_cast<int64_t>(spectra.size()) != int64_t{n_sif_bands} * n_primitives())
        throw std::runtime_error(std::string("set_primitive_sif_spectra_sided: each face must contain n_sif_bands * "
                                             "n_primitives values") + kOneArrayForBothFaces);
    set_primitive_sif_spectra_sided(spectra, spectra, n_sif_bands);
}

void SceneManager::set_primitive_sif_spectra_sided(const std::vector<float>& normal_face,
                                                   const std::vector<float>& reverse_face, int32_t n_sif_bands) {
    // The product is formed in 64 bits: 300 bands on 10,000,000 primitives make 3,000,000,000
    // values, more than int32_t holds. Each face must match by itself, so for an expected 12 a
    // pair of 10 and 14 fails although the sum is right.
    const int64_t face = int64_t{n_sif_bands} * n_primitives();
    if (static_cast<int64_t>(normal_face.size()) != face || static_cast<int64_t>(reverse_face.size()) != face)
        throw std::runtime_error("set_primitive_sif_spectra_sided: each face must contain n_sif_bands * n_primitives values");
    HostScene::set_primitive_sif_spectra_sided(normal_face, reverse_face, n_sif_bands);
    state_changed();
}

// Makes no length check here; which arguments are refused is up to the host scene, and an
// exception from it skips the upload.
void SceneManager::set_primitive_fluorescence_state_sided(
    const std::vector<float>& normal_face, const std::vector<float>& reverse_face, int32_t n_sif_bands,
    const std::vector<float>& apar, int32_t n_apar_bands, const std::vector<float>& absorption_partition,
    const std::vector<float>& fluorescence_yield, int32_t matrix_set_id) {
    HostScene::set_primitive_fluorescence_state_sided(normal_face, reverse_face, n_sif_bands, apar, n_apar_bands,
                                                      absorption_partition, fluorescence_yield, matrix_set_id);
    state_changed();
}

void SceneManager::clear_primitive_sif_spectra() {
    HostScene::clear_primitive_sif_spectra();
    state_changed();
}

void SceneManager::set_instance_turbid_thermal_state(const std::vector<float>& temperature_sunlit,
                                                     const std::vector<float>& temperature_shaded,
                                                     const std::vector<float>& sunlit_fraction,
                                                     const std::vector<float>& emissivity) {
    const auto instances = static_cast<std::size_t>(num_instances());
    // The list holds pointers because an initializer list of vectors would copy all four arrays.
    // The equal lengths checked here are what lets upload_state_buffers use one count for the four
    // uploads.
    for (const std::vector<float>* v : {&temperature_sunlit, &temperature_shaded, &sunlit_fraction, &emissivity})
        if (v->size() != instances)
            throw std::runtime_error("set_instance_turbid_thermal_state: every array length must equal num_instances()");
    HostScene::set_instance_turbid_thermal_state(temperature_sunlit, temperature_shaded, sunlit_fraction, emissivity);
    state_changed();
}

void SceneManager::clear_instance_turbid_thermal_state() {
    HostScene::clear_instance_turbid_thermal_state();
    state_changed();
}

void SceneManager::set_instance_sif_spectra(const std::vector<float>& spectra, int32_t n_sif_bands) {
    // Widened before multiplying, as for the primitive spectra. 5 bands on 20 instances need
    // exactly 100 values.
    const int64_t expected = int64_t{n_sif_bands} * num_instances();
    if (static_cast<int64_t>(spectra.size()) != expected) {
        throw std::runtime_error("set_instance_sif_spectra: array length " + std::to_string(spectra.size()) +
                                 " != n_sif_bands * num_instances = " + std::to_string(expected));
    }
    HostScene::set_instance_sif_spectra(spectra, n_sif_bands);
    state_changed();
}

void SceneManager::clear_instance_sif_spectra() {
    HostScene::clear_instance_sif_spectra();
    state_changed();
}

// Keeps a copy of the old fields so that a failed upload can put them back. The host setter stands
// outside the try block: its own exceptions pass straight through without a restore.
void SceneManager::set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands) {
    InstanceSifSourceFields previous = state_.instance_sif_sources;
    HostScene::set_instance_sif_source_fields(fields, n_sif_bands);
    try {
        state_changed();
    } catch (...) {
        // When upload_state_buffers is what threw, state_buffers_ still holds its previous set, so
        // restoring the host fields brings them back to what those buffers were made from. The
        // exception still reaches the caller.
        state_.instance_sif_sources = std::move(previous);
        throw;
    }
}

void SceneManager::clear_instance_sif_source_fields() {
    HostScene::clear_instance_sif_source_fields();
    state_changed();
}

}  // namespace tarn::optix
