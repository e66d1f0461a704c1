/*
 * Connects a CPU scene to the turbid and joint process drivers. Reads are forwarded to the scene
 * through the base class's const reference, leaf radiative transfer goes through a stored
 * callable, and the kernels work on the assemblies the driver passes in. Everything that changes
 * the scene goes through writable(), which throws if the backend was built from a const scene.
 */
#include "embree/processes/cpu_joint_process_backend.h"

#include <stdexcept>
#include <utility>

#include "common/process/joint/joint_thermo_physiology_commit.h"
#include "common/turbid/processes/turbid_process_commit.h"
#include "embree/embree_scene_manager.h"
#include "embree/turbid/turbid_sample_kernels.h"

namespace tarn::embree {

// Keeps the same scene twice: as the base's const reference for reads and as a pointer for
// commits.
CpuJointProcessBackend::CpuJointProcessBackend(EmbreeSceneManager& scene, const char* domain, TurbidLeafRRTCall rrt)
    : CpuProcessBackend(scene, domain), writable_(&scene), rrt_(std::move(rrt)) {}

// Chosen when the scene argument is const; writable_ keeps its null default, which writable()
// tests.
CpuJointProcessBackend::CpuJointProcessBackend(const EmbreeSceneManager& scene, const char* domain,
                                               TurbidLeafRRTCall rrt)
    : CpuProcessBackend(scene, domain), rrt_(std::move(rrt)) {}

// Can return a mutable scene from a const method because constness covers the pointer member, not
// the object it points to.
EmbreeSceneManager& CpuJointProcessBackend::writable() const {
    if (writable_ == nullptr) throw std::logic_error("Embree process backend was given a read-only scene");
    return *writable_;
}

bool CpuJointProcessBackend::is_built() const { return scene_.is_built(); }

std::size_t CpuJointProcessBackend::optical_turbid_media() const { return scene_.optical_turbid_media().size(); }

std::size_t CpuJointProcessBackend::instance_count() const { return static_cast<std::size_t>(scene_.num_instances()); }

const backend::TurbidDomainStorage& CpuJointProcessBackend::turbid_domains() const { return scene_.turbid_domains(); }

const backend::TurbidStateStorage& CpuJointProcessBackend::turbid_states() const {
    return scene_.turbid_residency().states;
}

// Runs the callable given at construction, run_scene_leaf_rrt by default, on the const scene.
backend::TurbidLeafRRTResult CpuJointProcessBackend::trace_leaf_rrt(const requests::LeafRRTRequest& request) const {
    return rrt_(scene_, request);
}

void CpuJointProcessBackend::run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const {
    run_turbid_static_physiology_kernel(assembly);
}

void CpuJointProcessBackend::run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& coupling,
                                            backend::TurbidCouplingKernel kernel) const {
    run_turbid_coupling_kernel(coupling, kernel);
}

// On a read-only scene writable() throws before the states are consumed, since std::move is only a
// cast.
void CpuJointProcessBackend::commit_turbid_states(backend::TurbidStateStorage&& states) {
    backend::commit_turbid_process_states(writable(), std::move(states));
}

int32_t CpuJointProcessBackend::primitive_count() const { return scene_.n_primitives(); }

std::vector<backend::PrimitiveGeometry> CpuJointProcessBackend::primitive_geometry() const {
    return scene_.primitive_geometry();
}

std::vector<float> CpuJointProcessBackend::primitive_areas() const { return scene_.primitive_areas(); }

uint8_t CpuJointProcessBackend::take_joint_validation_fault() {
    return writable().take_joint_validation_fault();
}

void CpuJointProcessBackend::commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) {
    backend::commit_joint_thermo_physiology(writable(), std::move(staged));
}

}  // namespace tarn::embree
