#pragma once
// Installs a batch's scene relations into a domain store with their content
// hash and a relation revision that only moves forward.

#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// Validates and hashes `relations` and moves them into the store (leaving
// `relations` empty). The first relations a store receives keep their own
// revision; later ones keep the store's revision when their hash is
// unchanged and otherwise take max(current + 1, their revision). A failure
// (std::invalid_argument, or std::overflow_error past the last revision)
// leaves the store's relations as they were.
void commit_turbid_scene_relations(TurbidDomainStorage& domains, TurbidSceneRelations&& relations);

}  // namespace tarn::backend
