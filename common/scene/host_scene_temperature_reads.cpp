// The temperatures a run emits from, checked against the hottest that emits
// before the run starts: the materials' thermal closures as the last compile
// made them, the published per-primitive temperatures and the turbid thermal
// state of the instances.
#include <algorithm>
#include <string>

#include "common/scene/host_scene.h"
#include "common/materials/texture_mip_pyramid.h"
#include "common/scene/table_entry.h"
#include "common/validation/emitting_temperatures.h"

namespace tarn {
namespace {

using validation::require_emitting_temperatures;

const char* const kTemperatureSource[3] = {" temperature", " sunlit temperature", " shaded temperature"};

// The temperatures a thermal closure's field `h` gives: a constant's, the
// values of a one-channel texture (the only kind a temperature reads) and
// its fallback constant. A state field is the published temperatures,
// checked as such. `what` names the material's temperature, `parameter` the
// scalar parameter its constant holds.
void require_field_temperatures(const std::vector<FieldDescriptor>& descriptors, const FieldResourceRegistry& fields,
                                FieldHandle h, const std::string& what, int parameter) {
    if (!table_has_entry(h, descriptors.size())) return;
    const FieldDescriptor& f = descriptors[static_cast<std::size_t>(h)];
    if (f.kind == kFieldKindConstant && f.index < 0) {
        require_emitting_temperatures(&f.inline_value, 1, [&](std::size_t) {
            return parameter >= 0 ? what + " (scalar_params[" + std::to_string(parameter) + "])"
                                  : what + " (its texture's fallback)";
        });
    } else if (f.kind == kFieldKindTexture && table_has_entry(f.index, fields.textures().size())) {
        const auto id = static_cast<std::size_t>(f.index);
        const Texture2DResource& t = fields.textures()[id];
        if (t.channels == 1) {
            // Every level's values; a texel its mask marks invalid is never read.
            const std::vector<float>& texels = fields.texels();
            const std::vector<std::uint8_t>& validity = fields.validity();
            const std::size_t begin = std::min<std::size_t>(static_cast<std::size_t>(t.value_offset), texels.size());
            const std::size_t count = std::min<std::size_t>(
                packed_mip_texel_count(t.width, t.height, t.mip_level_count).value_or(0), texels.size() - begin);
            for (std::size_t i = 0; i < count; ++i) {
                const std::int64_t mask = t.validity_offset + static_cast<std::int64_t>(i);
                if (t.validity_offset >= 0 && table_has_entry(mask, static_cast<std::int64_t>(validity.size())) &&
                    validity[static_cast<std::size_t>(mask)] == 0)
                    continue;
                require_emitting_temperatures(texels.data() + begin + i, 1, [&](std::size_t) {
                    return what + " (texture " + std::to_string(id) + ", value " + std::to_string(i) + ")";
                });
            }
        }
        if (f.fallback != h) require_field_temperatures(descriptors, fields, f.fallback, what, -1);
    }
}

// Published values hold for the primitives they were published for; those
// added since read their materials'.
std::size_t published_count(const std::vector<float>& temperatures, int32_t primitives) {
    return std::min(temperatures.size(), static_cast<std::size_t>(std::max(primitives, 0)));
}

std::string published_primitive(std::size_t p) { return "published temperature of primitive " + std::to_string(p); }

}  // namespace

void HostScene::check_published_temperatures(const std::vector<char>& instances) const {
    const float* published = PrimitiveState::published(state_.temperatures);
    if (published == nullptr) return;
    const std::size_t n_published = published_count(state_.temperatures, n_primitives());
    const std::vector<int32_t> first = instance_primitive_offsets();
    for (std::size_t i = 0; i + 1 < first.size(); ++i) {
        if (i < instances.size() && !instances[i]) continue;
        const auto end = std::min(static_cast<std::size_t>(first[i + 1]), n_published);
        for (auto p = static_cast<std::size_t>(first[i]); p < end; ++p)
            require_emitting_temperatures(published + p, 1, [&](std::size_t) { return published_primitive(p); });
    }
}

void HostScene::check_emitting_temperatures(EmissionReads reads) const {
    const float* published = PrimitiveState::published(state_.temperatures);
    const std::size_t n_published = published_count(state_.temperatures, n_primitives());
    // Whether material m has a thermal closure: a compiled row whose temperature the closure reads.
    const auto thermal_row = [&](int32_t m) -> const CompiledThermalProperty* {
        if (!table_has_entry(m, materials_.size())) return nullptr;
        const int32_t row = materials_[static_cast<std::size_t>(m)].property_index;
        if (!table_has_entry(row, compiled_thermal_.size())) return nullptr;
        const CompiledThermalProperty& th = compiled_thermal_[static_cast<std::size_t>(row)];
        return table_has_entry(th.temperature, descriptors_.size()) ? &th : nullptr;
    };
    if (reads == EmissionReads::longwave_balance) {
        if (published != nullptr) require_emitting_temperatures(published, n_published, published_primitive);
        // A hit surface without a published temperature emits at its mesh's material's.
        const std::vector<int32_t> material_of = primitive_material_ids();
        std::vector<char> surface(materials_.size(), 0);
        for (std::size_t p = published != nullptr ? n_published : 0; p < material_of.size(); ++p)
            if (table_has_entry(material_of[p], surface.size())) surface[static_cast<std::size_t>(material_of[p])] = 1;
        for (std::size_t m = 0; m < surface.size(); ++m) {
            if (!surface[m]) continue;
            require_emitting_temperatures(&materials_[m].params[2], 1, [&](std::size_t) {
                return "material " + std::to_string(m) + " temperature (scalar_params[2])";
            });
        }
        return;
    }

    // The thermal image: the closures of the materials read...
    const std::vector<char> used = materials_in_use();
    for (std::size_t m = 0; m < used.size(); ++m) {
        const CompiledThermalProperty* th = used[m] ? thermal_row(static_cast<int32_t>(m)) : nullptr;
        if (th == nullptr) continue;
        const FieldHandle handles[3] = {th->temperature, th->temperature_sunlit, th->temperature_shaded};
        for (int k = 0; k < 3; ++k) {
            if (k > 0 && handles[k] == handles[0]) continue;
            require_field_temperatures(descriptors_, field_resources_, handles[k],
                                       "material " + std::to_string(m) + kTemperatureSource[k], 2 + k);
        }
    }
    // ... the published temperatures that replace theirs ...
    if (published != nullptr) {
        const std::vector<int32_t> material_of = primitive_material_ids();
        for (std::size_t p = 0; p < material_of.size() && p < n_published; ++p)
            if (thermal_row(material_of[p]) != nullptr)
                require_emitting_temperatures(published + p, 1, [&](std::size_t) { return published_primitive(p); });
    }
    // ... and the turbid thermal state of the instances whose leaves emit: a
    // state set before the scene's instances changed is not read.
    const InstanceTurbidThermalState* state = state_.current_instance_thermal(num_instances());
    if (state == nullptr) return;
    const InstanceTurbidThermalState& leaves = *state;
    for (std::size_t i = 0; i < instances_.size(); ++i) {
        const int32_t mesh = instances_[i].mesh_id;
        if (!table_has_entry(mesh, meshes_.size()) ||
            media_.medium_of_material(meshes_[static_cast<std::size_t>(mesh)].material_id) < 0)
            continue;
        const float both[2] = {leaves.temperature_sunlit[i], leaves.temperature_shaded[i]};
        require_emitting_temperatures(both, 2, [&](std::size_t k) {
            return "instance " + std::to_string(i) + (k == 0 ? " sunlit" : " shaded") +
                   " temperature (set_instance_turbid_thermal_state)";
        });
    }
}

}  // namespace tarn
