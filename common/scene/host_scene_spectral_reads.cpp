// The spectral reads of a built scene checked against its spectral parameter
// table and band count as they are now: the table and the band count may
// change after the build, which compiled the materials for the old ones.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/scene/host_scene.h"
#include "common/scene/table_entry.h"
#include "common/validation/value_rules.h"

namespace tarn {
namespace {

// A block of `per_band` floats per band starting at `offset`; negative offsets select nothing.
void check_block(const char* what, int32_t offset, int64_t per_band, int32_t bands, std::size_t table_size) {
    if (offset < 0) return;
    if (!table_has_block(offset, per_band * std::max<int64_t>(bands, 0), table_size)) {
        throw std::out_of_range(std::string(what) + " spectral offset " + std::to_string(offset) + " with " +
                                std::to_string(bands) + " bands reads past the spectral parameter table of " +
                                std::to_string(table_size) + " values");
    }
}

}  // namespace

std::vector<char> HostScene::materials_in_use() const {
    std::vector<char> used(materials_.size(), 0);
    const auto mark = [&](int32_t m) {
        if (table_has_entry(m, used.size())) used[static_cast<std::size_t>(m)] = 1;
    };
    for (const HostInstance& instance : instances_) {
        if (table_has_entry(instance.mesh_id, meshes_.size()))
            mark(meshes_[static_cast<std::size_t>(instance.mesh_id)].material_id);
    }
    // A GPU build places each mesh once when nothing was placed.
    if (instances_.empty()) {
        for (const backend::MeshGeometry& mesh : meshes_) mark(mesh.material_id);
    }
    for (const OpticalTurbidMediumData& medium : media_.media()) mark(medium.material_id);
    return used;
}

void HostScene::check_spectral_reads(SpectralReads reads) const {
    const std::size_t n = spectral_params_.size();
    // The material constants as the last compile made them, of the materials
    // something reads: one value per band of the band count of that compile,
    // in the table of that compile.
    const std::size_t compiled = std::min<std::size_t>(descriptor_base_, descriptors_.size());
    const std::vector<char> read = descriptors_of_materials(materials_, descriptors_, compiled_optical_,
                                                            compiled_thermal_, materials_in_use(), compiled);
    for (std::size_t k = 0; k < compiled; ++k) {
        const FieldDescriptor& f = descriptors_[k];
        if (!read[k] || f.kind != kFieldKindConstant || f.index < 0) continue;
        const int64_t end = static_cast<int64_t>(f.index) + std::max<int64_t>(f.count, 0);
        if (!table_has_block(f.index, std::max<int64_t>(f.count, 0), n)) {
            throw std::out_of_range("material field reads spectral parameters [" + std::to_string(f.index) + ", " +
                                    std::to_string(end) + ") past the spectral parameter table of " +
                                    std::to_string(n) + " values");
        }
        if (f.value_type == FieldValueType::Spectral && f.count != num_bands_) {
            throw std::out_of_range("material fields were compiled for " + std::to_string(f.count) +
                                    " bands and the scene has " + std::to_string(num_bands_) +
                                    ": build the scene again after set_num_bands");
        }
    }
    for (const OpticalTurbidMediumData& m : media_.media()) {
        if (m.medium_kind == kHomogeneousMediumKind)
            check_block("homogeneous medium", m.homogeneous_spectral_offset, kHomogeneousMediumParameters, num_bands_,
                        n);
    }
    if (reads == SpectralReads::materials_and_media) return;
    check_block("uniform sky", sky_.uniform_offset, 1, num_bands_, n);
    check_block("directional sky", sky_.directional_offset, kDirectionalSkyFloatsPerBand, num_bands_, n);
    check_block("Hosek-Wilkie sky", sky_.hosek_wilkie_offset, kHosekWilkieFloatsPerBand, num_bands_, n);
    if (reads == SpectralReads::materials_media_and_sky) return;
    check_block("emitter", emitter_.spectral_offset, 1, num_bands_, n);
}

void HostScene::check_scene_light(LightReads reads, int32_t bands, int32_t sun_offset) const {
    // The entries of bands 0 to bands - 1 that lie in the block (a one-band
    // scene's serves every band) and in the table; a run reads the others as
    // none.
    const auto require_light = [&](const char* what, int32_t offset) {
        const auto size = static_cast<int64_t>(spectral_params_.size());
        if (!table_has_entry(offset, size) || bands < 1) return;
        const int64_t count = std::min<int64_t>({bands, num_bands_, size - offset});
        backend::require_all_in_range(what, spectral_params_.data() + offset, static_cast<std::size_t>(count), 0.0,
                                      backend::kNoUpperBound);
    };
    if (reads == LightReads::sun_and_sky) require_light("sun irradiance in the spectral table", sun_offset);
    if (sky_.directional_offset < 0 && sky_.hosek_wilkie_offset < 0)
        require_light("uniform sky radiance in the spectral table", sky_.uniform_offset);
}

}  // namespace tarn
