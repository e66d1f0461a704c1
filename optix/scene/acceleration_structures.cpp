// Meshes and instances of an OptiX scene and their acceleration structures:
// one triangle structure per mesh, one updatable instance structure over all
// instances, built, refitted or reused.
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/geometry/mesh_geometry.h"
#include "common/scene/table_entry.h"
#include "optix/scene/device_upload.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {
namespace {

// Changes the type only: the number is the same device address, and null becomes 0.
CUdeviceptr address_of(const void* pointer) noexcept { return reinterpret_cast<CUdeviceptr>(pointer); }

}  // namespace

// New instances have no device record yet. Clearing built_ makes refit_ias refuse, as it must: an
// update cannot change the number of instances in the structure.
void SceneManager::instances_added() noexcept {
    built_ = false;
    geometry_changed_ = true;
    primitive_tables_dirty_ = true;
}

// Works on the host only; the device copy and its structure are made by build. The check runs
// before anything is stored, so a mesh it refuses by throwing leaves the scene and its flags
// unchanged.
int32_t SceneManager::add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                               const std::vector<int3>& triangles, int32_t material_id,
                               const std::vector<float2>& texcoords) {
    backend::MeshGeometry mesh{vertices, normals, texcoords, triangles, material_id};
    check_new_mesh(mesh);
    const int32_t id = append_mesh(std::move(mesh));
    built_ = false;
    geometry_changed_ = true;
    primitive_tables_dirty_ = true;
    return id;
}

// Changes the host instance and, where there is one, its device record, but not the acceleration
// structure. built_ is left alone so that refit_ias may follow, while geometry_changed_ makes
// build_reuse_gas refuse until a refit or build has taken the move in.
void SceneManager::update_instance_transform(int32_t instance_id, const float* transform) {
    if (!table_has_entry(instance_id, instances_.size())) {
        throw std::runtime_error("update_instance_transform: id " + std::to_string(instance_id) +
                                 " out of range [0, " + std::to_string(instances_.size()) + ")");
    }
    if (transform == nullptr) throw std::invalid_argument("instance transform must not be null");
    HostInstance& instance = instances_[static_cast<std::size_t>(instance_id)];
    check_placement(instance.mesh_id, transform, "instance transform");
    // Instances added since the last build have no record on the device yet.
    // The flags follow the transform: a move into or out of a mirror turns the facing.
    if (table_has_entry(instance_id, device_instances_.size())) {
        const cuda::ScopedDevice guard = device_guard();
        // The copy stops before traversableHandle, so the handle build_ias wrote stays in place.
        // The 64 bytes before it are overwritten as a whole, which is why each of those fields is
        // set here and not just the transform.
        OptixInstance head{};
        std::memcpy(head.transform, transform, sizeof(head.transform));
        head.instanceId = static_cast<unsigned int>(instance_id);
        // Each mesh takes two consecutive hit records, so mesh 3 starts at 6. build_ias uses the
        // same formula, and the two must change together.
        head.sbtOffset = 2u * static_cast<unsigned int>(instance.mesh_id);
        head.visibilityMask = 255u;
        head.flags = instance_flags(transform);
        check_cuda(cuda::copy_to_device(&device_instances_.data()[instance_id], &head,
                                        offsetof(OptixInstance, traversableHandle)),
                   "update inst xform");
    }
    // Stored only after the device copy succeeded; if that throws, the host keeps the old
    // transform.
    instance.transform = transform_from(transform);
    geometry_changed_ = true;
    primitive_tables_dirty_ = true;
}

// Needs gpu_meshes_ already sized, and has to run before build_gas, which takes its counts and
// addresses from the GpuMesh filled here.
void SceneManager::upload_mesh(std::size_t mesh_id) {
    const backend::MeshGeometry& mesh = meshes_[mesh_id];
    GpuMesh& gpu = gpu_meshes_[mesh_id];
    gpu.vertex_count = static_cast<uint32_t>(mesh.vertices.size());
    gpu.triangle_count = static_cast<uint32_t>(mesh.indices.size());
    gpu.material_id = mesh.material_id;
    upload_exact(gpu.vertices, mesh.vertices, "mesh verts");
    upload_exact(gpu.indices, mesh.indices, "mesh idx");
    upload_exact(gpu.normals, mesh.normals, "mesh norms");
    upload_exact(gpu.texcoords, mesh.texcoords, "mesh texcoords");
}

void SceneManager::build_gas(std::size_t mesh_id) {
    GpuMesh& gpu = gpu_meshes_[mesh_id];
    const CUdeviceptr vertices = address_of(gpu.vertices.data());
    // One entry per SBT record, here one. With no flag set, the geometry itself does not switch
    // any-hit programs off.
    const unsigned int flags[1] = {OPTIX_GEOMETRY_FLAG_NONE};
    OptixBuildInput input{};
    input.type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
    OptixBuildInputTriangleArray& t = input.triangleArray;
    // OptiX wants the address of an array of vertex buffer addresses, so the local vertices must
    // live until the build call has been made.
    t.vertexBuffers = &vertices;
    t.numVertices = gpu.vertex_count;
    t.vertexFormat = OPTIX_VERTEX_FORMAT_FLOAT3;
    t.vertexStrideInBytes = sizeof(float3);
    t.indexBuffer = address_of(gpu.indices.data());
    t.numIndexTriplets = gpu.triangle_count;
    t.indexFormat = OPTIX_INDICES_FORMAT_UNSIGNED_INT3;
    t.indexStrideInBytes = sizeof(int3);
    t.flags = flags;
    t.numSbtRecords = 1;
    OptixAccelBuildOptions options{};
    // Without the update flag a mesh structure cannot be refitted: changed vertices need a new
    // build.
    options.buildFlags = OPTIX_BUILD_FLAG_PREFER_FAST_TRACE;
    options.operation = OPTIX_BUILD_OPERATION_BUILD;
    OptixAccelBufferSizes sizes{};
    check_optix(optixAccelComputeMemoryUsage(context_.optix_context, &options, &input, 1, &sizes), "gas mem");
    cuda::DeviceBuffer<uint8_t> temp;
    check_cuda(temp.allocate(sizes.tempSizeInBytes), "gas temp");
    // The old structure is released before the new one is allocated, so the two never occupy
    // memory together. The handle is zeroed with it; if a later step throws, build_ias sees 0 and
    // refuses the mesh.
    gpu.gas.reset();
    gpu.gas_handle = 0;
    check_cuda(gpu.gas.allocate(sizes.outputSizeInBytes), "gas out");
    check_optix(optixAccelBuild(context_.optix_context, static_cast<CUstream>(context_.stream), &options, &input, 1,
                                address_of(temp.data()), temp.bytes(), address_of(gpu.gas.data()), gpu.gas.bytes(),
                                &gpu.gas_handle, nullptr, 0),
                "gas build");
    // The build runs asynchronously on the stream and uses temp, which is freed on return, so the
    // wait must come first.
    check_cuda(cuda::synchronize(), "gas build");
}

// Writes a fresh record for each instance and builds a new structure over them. The mesh checks
// finish before the old structure is touched, so an instance whose mesh has no structure throws
// with the previous buffers still in place.
void SceneManager::build_ias() {
    std::vector<OptixInstance> records(instances_.size());
    for (std::size_t i = 0; i < instances_.size(); ++i) {
        const HostInstance& inst = instances_[i];
        const auto mesh = static_cast<std::size_t>(inst.mesh_id);
        if (!table_has_entry(inst.mesh_id, gpu_meshes_.size()) || gpu_meshes_[mesh].gas_handle == 0)
            throw std::runtime_error("OptiX: an instance's mesh has no acceleration structure; call build first");
        OptixInstance& r = records[i];
        std::memcpy(r.transform, inst.transform.data(), sizeof(r.transform));
        // The id is the index in instances_, the same one by which update_instance_transform later
        // finds this record.
        r.instanceId = static_cast<unsigned int>(i);
        r.sbtOffset = 2u * static_cast<unsigned int>(inst.mesh_id);
        r.visibilityMask = 255u;
        r.flags = instance_flags(r.transform);
        r.traversableHandle = gpu_meshes_[mesh].gas_handle;
    }
    // Cleared before its buffers are replaced, so a failing step cannot leave a handle to released
    // memory.
    ias_handle_ = 0;
    upload_exact(device_instances_, records, "ias inst");
    OptixBuildInput input{};
    input.type = OPTIX_BUILD_INPUT_TYPE_INSTANCES;
    input.instanceArray.instances = address_of(device_instances_.data());
    input.instanceArray.numInstances = static_cast<unsigned int>(records.size());
    OptixAccelBuildOptions options{};
    // refit_ias must pass these same flags; OptiX accepts an update only with the flags of the
    // original build.
    options.buildFlags = OPTIX_BUILD_FLAG_ALLOW_UPDATE | OPTIX_BUILD_FLAG_PREFER_FAST_TRACE;
    options.operation = OPTIX_BUILD_OPERATION_BUILD;
    OptixAccelBufferSizes sizes{};
    check_optix(optixAccelComputeMemoryUsage(context_.optix_context, &options, &input, 1, &sizes), "ias mem");
    cuda::DeviceBuffer<uint8_t> temp;
    check_cuda(temp.allocate(sizes.tempSizeInBytes), "ias temp");
    ias_output_.reset();
    check_cuda(ias_output_.allocate(sizes.outputSizeInBytes), "ias out");
    // Scratch space for updates is allocated now and kept, so refit_ias needs no allocation; its
    // presence is also part of that method's precondition.
    ias_update_.reset();
    check_cuda(ias_update_.allocate(sizes.tempUpdateSizeInBytes), "ias update buf");
    check_optix(optixAccelBuild(context_.optix_context, static_cast<CUstream>(context_.stream), &options, &input, 1,
                                address_of(temp.data()), temp.bytes(), address_of(ias_output_.data()),
                                ias_output_.bytes(), &ias_handle_, nullptr, 0),
                "ias build");
    check_cuda(cuda::synchronize(), "ias build");
}

void SceneManager::build() {
    if (meshes_.empty() && instances_.empty())
        throw std::runtime_error("Scene is empty, nothing to build. Add a mesh with add_mesh first.");
    const cuda::ScopedDevice guard = device_guard();
    // A build the materials refuse leaves the scene as it was.
    compile_materials();
    // Until it completes, nothing of the old structures may be refitted or reused.
    built_ = false;
    // Stays true if a step below throws, so that build_reuse_gas refuses the half-built state as
    // well.
    geometry_changed_ = true;
    ias_handle_ = 0;
    device_instances_.reset();
    ias_output_.reset();
    ias_update_.reset();
    gpu_meshes_.clear();
    gpu_meshes_.resize(meshes_.size());
    for (std::size_t m = 0; m < meshes_.size(); ++m) {
        upload_mesh(m);
        build_gas(m);
    }
    if (instances_.empty()) {
        // A scene with meshes but no instances gets one instance per mesh. They stay in the scene,
        // so a mesh added after this build gets none of its own: the list is no longer empty.
        for (std::size_t m = 0; m < meshes_.size(); ++m) add_instance(static_cast<int32_t>(m), 0.0f, 0.0f, 0.0f, 1.0f);
    }
    build_ias();
    bounds_ = placed_bounds();
    upload_scene_tables();
    ++geometry_build_revision_;
    geometry_changed_ = false;
    built_ = true;
}

// Builds only the instance structure, over the mesh structures that already exist. If it throws,
// built_ stays false; if it succeeds, built_ gets back its earlier value, so a scene that was not
// built does not become so here.
void SceneManager::rebuild_ias() {
    const cuda::ScopedDevice guard = device_guard();
    const bool was_built = built_;
    built_ = false;
    geometry_changed_ = true;
    build_ias();
    bounds_ = placed_bounds();
    ++geometry_build_revision_;
    // Still changed if meshes were added since the last build: with 3 meshes on the device and 4
    // on the host, reuse stays refused until build uploads the fourth.
    geometry_changed_ = gpu_meshes_.size() != meshes_.size();
    built_ = was_built;
}

// Moves the existing instance structure to the current transforms. Nothing is uploaded, because
// update_instance_transform has already written the device records. An update keeps the tree's
// shape and adjusts its boxes, so after large moves tracing can be slower than after a full build.
void SceneManager::refit_ias() {
    if (!built_ || device_instances_.data() == nullptr || ias_update_.data() == nullptr)
        throw std::runtime_error("refit_ias: scene not built or update buffer not allocated. Call build() first.");
    const cuda::ScopedDevice guard = device_guard();
    // A failed update leaves the structure in no known state: build again.
    built_ = false;
    geometry_changed_ = true;
    OptixBuildInput input{};
    input.type = OPTIX_BUILD_INPUT_TYPE_INSTANCES;
    input.instanceArray.instances = address_of(device_instances_.data());
    // Taken from the device array, not from instances_, so the count is that of the build being
    // updated.
    input.instanceArray.numInstances = static_cast<unsigned int>(device_instances_.size());
    OptixAccelBuildOptions options{};
    options.buildFlags = OPTIX_BUILD_FLAG_ALLOW_UPDATE | OPTIX_BUILD_FLAG_PREFER_FAST_TRACE;
    options.operation = OPTIX_BUILD_OPERATION_UPDATE;
    check_optix(optixAccelBuild(context_.optix_context, static_cast<CUstream>(context_.stream), &options, &input, 1,
                                address_of(ias_update_.data()), ias_update_.bytes(), address_of(ias_output_.data()),
                                ias_output_.bytes(), &ias_handle_, nullptr, 0),
                "ias refit");
    check_cuda(cuda::synchronize(), "ias refit");
    // The box follows the moved instances, as a build's does: the photon
    // runs of a bounded scene enter by it.
    bounds_ = placed_bounds();
    // Counted like a build, so a holder of the old number can tell that the geometry moved.
    ++geometry_build_revision_;
    geometry_changed_ = false;
    built_ = true;
}

// Keeps the acceleration structures and renews only materials and scene tables, so the geometry
// revision does not advance. Materials are compiled before built_ is cleared: if they are refused
// the scene stays usable, whereas a failed table upload leaves it unbuilt.
void SceneManager::build_reuse_gas() {
    if (gpu_meshes_.empty()) throw std::runtime_error("No GPU meshes to reuse. Call build() first.");
    if (geometry_changed_) {
        throw std::runtime_error(
            "OptiX: meshes, instances or transforms changed since the last build; call build or refit_ias "
            "instead of reusing the acceleration structures");
    }
    const cuda::ScopedDevice guard = device_guard();
    compile_materials();
    built_ = false;
    upload_scene_tables();
    built_ = true;
}

// With no primitive offsets laid out, the caller gets an empty list and not an error.
std::vector<int32_t> SceneManager::materialize_primitive_mat_ids() const {
    if (primitive_offsets_.empty()) return {};
    return primitive_material_ids();
}

}  // namespace tarn::optix
