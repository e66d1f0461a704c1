// The compilation of the CPU scene's materials into field tables at build
// time.
#include <stdexcept>
#include <string>

#include "embree/embree_scene_manager.h"
#include "common/materials/material_compilation.h"

namespace tarn::embree {

// Everything the closures read, compiled on the side so a failure leaves the
// scene's tables as they were.
CompiledSceneFields EmbreeSceneManager::compile_material_fields() const {
    return compile_scene_fields(material_inputs(modes_.thermal()));
}

}  // namespace tarn::embree
