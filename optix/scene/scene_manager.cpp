// Life cycle and settings of an OptiX scene: construction, release, reuse,
// the spectral table, emitter and modes.
#include "optix/scene/scene_manager.h"

#include <stdexcept>

#include "common/validation/request_validators.h"
#include "common/validation/value_rules.h"
#include "optix/scene/device_upload.h"

namespace tarn::optix {

// The base is built first and fixes how state fields rebind and when primitive numbering is
// checked; no device work happens here.
SceneManager::SceneManager(OptiXContext& context)
    : HostScene("OptiX", {StateFieldRebinding::Immediate, PrimitiveNumberingCheck::AtAddition}), context_(context) {
    // The hook points at a member of this object, so the address must stay fixed; the deleted copy
    // operations keep it so.
    turbid_.hook = &turbid_mirrors_;
}

// Selecting the device can throw, and an exception must not leave a destructor, so the release
// steps sit in one lambda that the normal path and the catch block share.
SceneManager::~SceneManager() {
    const auto release = [this]() noexcept {
        free_gpu();
        // turbid_ belongs to the HostScene base and would outlive the members declared here,
        // turbid_mirrors_ among them, so its device buffers are dropped while those still exist.
        turbid_.field_buffers.clear();
        turbid_.state_buffers.clear();
        turbid_.domain_buffers.clear();
    };
    try {
        const cuda::ScopedDevice guard = device_guard();
        release();
    } catch (...) {
        release();  // the buffers go to the allocator they came from either way
    }
}

cuda::ScopedDevice SceneManager::device_guard() const {
    return cuda::ScopedDevice(context_.device_id(), "Failed to set CUDA device: ");
}

// No device is selected here: a caller that needs the context's device current holds a
// device_guard around the call, as the destructor does.
void SceneManager::free_gpu() noexcept {
    turbid_observation_.release();
    joint_device_.release();
    gpu_meshes_.clear();
    ias_handle_ = 0;
    ias_output_.reset();
    ias_update_.reset();
    device_instances_.reset();
    device_materials_.reset();
    device_spectral_params_.reset();
    // The host table spectral_params_ stays, but update_spectral_params refuses to run until the
    // table is uploaded again.
    spectral_uploaded_ = false;
    device_descriptors_.reset();
    device_optical_.reset();
    device_thermal_.reset();
    device_texture_resources_.reset();
    device_texels_.reset();
    device_texture_wavelengths_.reset();
    device_texture_validity_.reset();
    device_state_resources_.reset();
    device_state_values_.reset();
    device_media_.reset();
    device_material_medium_ids_.reset();
    device_emitter_.reset();
    device_band_wavelengths_.reset();
    device_primitive_offsets_.reset();
    lookup_instance_mesh_ids_.reset();
    lookup_instance_transforms_.reset();
    lookup_mesh_vertices_.reset();
    lookup_mesh_texcoords_.reset();
    lookup_mesh_indices_.reset();
    lookup_mesh_triangle_counts_.reset();
    lookup_mesh_material_ids_.reset();
    lookup_instance_count_ = 0;
    lookup_max_mesh_triangles_ = 0;
    state_buffers_ = DeviceStateBuffers{};
    built_ = false;
    // With the structures gone there is nothing to reuse, so the geometry counts as changed.
    geometry_changed_ = true;
}

// geometry_changed_, the meshes, the instance structure and state_buffers_ are left alone, so a
// following build_reuse_gas can work over them; built_ still drops because the tables are gone.
void SceneManager::clear_for_reuse() {
    const cuda::ScopedDevice guard = device_guard();
    clear_scene_settings();
    fields_dirty_ = true;
    built_ = false;
    device_materials_.reset();
    device_descriptors_.reset();
    device_optical_.reset();
    device_thermal_.reset();
    device_texture_resources_.reset();
    device_texels_.reset();
    device_texture_wavelengths_.reset();
    device_texture_validity_.reset();
    device_state_resources_.reset();
    device_state_values_.reset();
    device_emitter_.reset();
    device_spectral_params_.reset();
    spectral_uploaded_ = false;
    device_band_wavelengths_.reset();
    device_media_.reset();
    device_material_medium_ids_.reset();
}

void SceneManager::upload_spectral_params(const std::vector<float>& values) {
    backend::require_finite(values.data(), values.size(), "spectral parameters");
    const cuda::ScopedDevice guard = device_guard();
    // The new table is filled in a local buffer, so a failed allocation or copy leaves the old
    // host and device tables in place. The member buffer is replaced only after the host copy has
    // succeeded.
    cuda::DeviceBuffer<float> fresh;
    upload_exact(fresh, values, "spectral upload");
    spectral_params_ = values;
    device_spectral_params_ = std::move(fresh);
    spectral_uploaded_ = true;
    fields_dirty_ = true;
}

void SceneManager::update_spectral_params(int32_t offset, const std::vector<float>& values) {
    if (!spectral_uploaded_) throw std::runtime_error("Spectral params not uploaded yet");
    // write_spectral_params changes the host table before the device is touched, so the old values
    // are kept for a failed copy.
    std::vector<float> before = spectral_params_;
    write_spectral_params(offset, values);
    // With nothing to write or no device table, only the host side is handled.
    if (values.empty() || device_spectral_params_.data() == nullptr) return;
    const cuda::ScopedDevice guard = device_guard();
    // The offset counts floats, not bytes: offset 3 with two values writes 8 bytes starting at
    // byte 12.
    const cuda::Status status = cuda::copy_to_device(device_spectral_params_.data() + offset, values.data(),
                                                     values.size() * sizeof(float));
    if (status != cuda::kSuccess) {
        // The old host values go back before check_cuda reports the error, so both tables agree
        // again.
        spectral_params_.swap(before);
        check_cuda(status, "spectral update");
    }
}

void SceneManager::update_emitter_direction(float3 direction) {
    // The direction is set on a copy, and emitter_ takes it only after the device copy succeeds; a
    // refusal or failed copy leaves the host setting as it was.
    EmitterSettings next = emitter_;
    next.set_direction(direction);
    if (device_emitter_.data() != nullptr) {
        const cuda::ScopedDevice guard = device_guard();
        const EmitterData record = emitter_record(next);
        check_cuda(cuda::copy_to_device(device_emitter_.data(), &record, sizeof(record)), "emitter update");
    }
    emitter_ = next;
}

void SceneManager::set_thermal_mode(bool enabled, const std::vector<float>& wavelengths) {
    // The wavelengths are checked and installed even when enabled is false. As in
    // upload_spectral_params, the members change only after the upload.
    backend::require_all_positive("band wavelengths", wavelengths.data(), wavelengths.size());
    const cuda::ScopedDevice guard = device_guard();
    cuda::DeviceBuffer<float> fresh;
    upload_exact(fresh, wavelengths, "upload thermal wavelengths");
    band_wavelengths_ = wavelengths;
    device_band_wavelengths_ = std::move(fresh);
    modes_.set_thermal(enabled);
    fields_dirty_ = true;
}

EmitterData SceneManager::emitter_record(const EmitterSettings& emitter) {
    // The default initialisers zero the reserved words, so the bytes copied to the device are all
    // defined.
    EmitterData record;
    record.type = emitter.type;
    record.direction[0] = emitter.direction.x;
    record.direction[1] = emitter.direction.y;
    record.direction[2] = emitter.direction.z;
    record.spectral_offset = emitter.spectral_offset;
    return record;
}

}  // namespace tarn::optix
