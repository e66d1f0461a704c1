// Process state-field publications of an OptiX scene in two phases: staged
// beside the scene (every step that can fail), then adopted by moves and
// swaps.
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "common/state_fields/primitive_temperature_publication.h"
#include "optix/scene/device_upload.h"
#include "optix/scene/scene_manager.h"

namespace tarn::optix {

StagedProcessStateFieldPublication SceneManager::stage_process_temperature_state_field(
    const std::vector<float>& temperatures) const {
    // Makes the int32_t cast of the size below exact: 2,147,483,647 temperatures pass, one more
    // throws.
    if (temperatures.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::overflow_error("OptiX process temperature StateField is not device-indexable");
    // At the maximum there is no higher revision left to give, so this is refused before anything
    // is staged.
    if (state_.process_state_revision == std::numeric_limits<uint64_t>::max())
        throw std::overflow_error("OptiX process StateField revision exhausted");
    // A new revision whether it publishes or clears.
    StagedStateFields staged = stage_state_fields(StateChange::Publish);
    if (temperatures.empty()) {
        staged.adapter.clear(ProcessStateFieldSlot::Temperature);
    } else {
        publish_primitive_temperatures(staged.adapter, static_cast<int32_t>(temperatures.size()), temperatures,
                                       staged.revision);
    }
    // Runs once the adapter has its final content and before the parts of `staged` are moved out
    // of it.
    bind_state_fields(staged, "process");
    StagedProcessStateFieldPublication publication;
    publication.adapter = std::move(staged.adapter);
    publication.bindings = staged.bindings;
    publication.descriptors = std::move(staged.descriptors);
    publication.revision = staged.revision;
    const cuda::ScopedDevice guard = device_guard();
    // The uploads read the publication's members because `staged` has been moved from by now. A
    // failure here destroys only local objects; the scene keeps its tables.
    upload_exact(publication.device_descriptors, publication.descriptors, "staged process field descriptor upload");
    upload_exact(publication.device_resources, publication.adapter.registry().resources(),
                 "staged process state resource upload");
    upload_exact(publication.device_values, publication.adapter.registry().values(),
                 "staged process state value upload");
    return publication;
}

void SceneManager::adopt_process_state_field_publication(StagedProcessStateFieldPublication& publication) noexcept {
    StagedStateFields staged{std::move(publication.adapter), publication.revision, std::move(publication.descriptors),
                             publication.bindings};
    // The publication brings its own device tables: a mirror in step stays so.
    const bool mirrored = mirrored_state_changes_ == state_changes();
    // The comparison above has to come first, as the install may advance state_changes(). If both
    // counts are 7 and the install makes it 8, the mirror follows to 8; a mirror at 6 stays at 6
    // and still counts as behind.
    install_state_fields(staged);
    if (mirrored) mirrored_state_changes_ = state_changes();
    publication.descriptors = std::move(staged.descriptors);  // the replaced table
    // The swaps leave the replaced device tables in `publication`, so they last as long as the
    // caller keeps it.
    device_descriptors_.swap(publication.device_descriptors);
    device_state_resources_.swap(publication.device_resources);
    device_state_values_.swap(publication.device_values);
}

}  // namespace tarn::optix
