/*
 * Brackets a driver's preparation with two checks: the first holds the scene's tables against the
 * compiler's requirements and hands back a copy of them, and the last takes such a record together
 * with a hash of module files to form and check the artifact.
 */
#include "optix/simulator/drivers/driver_identity.h"

#include "common/contract/native_field_program_requirements.h"
#include "common/contract/sha256.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/artifact_contract.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {

backend::FieldProgramRequirements begin_identity_check(const SceneManager& scene) {
    backend::native_field_program_requirements(backend::native_field_program_facts(
        scene.materials().size(), scene.material_medium_ids(), scene.optical_turbid_media(), scene.compiled_optical(),
        scene.field_resources(), scene.field_program_requirements()));
    // The dereference relies on the derivation above having refused a scene that has no
    // requirements.
    return *scene.field_program_requirements();
}

std::string module_artifact_sha256(const Simulator& simulator, std::initializer_list<const char*> modules) {
    // The same files listed in another order give another hash.
    std::string bytes;
    for (const char* name : modules) bytes += simulator.read_module_input(name);
    return backend::sha256_hex(bytes);
}

backend::NativeArtifact finish_identity_check(const backend::FieldProgramRequirements& compiler, bool turbid,
                                              backend::FieldProgramProfile profile, std::int32_t key_number,
                                              const std::string& source_identity) {
    return check_artifact(compiler, ArtifactRequest{turbid, profile, key_number, source_identity});
}

}  // namespace tarn::optix
