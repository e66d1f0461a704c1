#pragma once
// A batch of domain descriptions, each with its sampling configuration, and
// the scene relations given with the batch: all of it parsed and checked
// before any domain is compiled.

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <vector>

#include "common/turbid/turbid_scene_relations.h"
#include "shared_bindings/turbid/owned_turbid_sampling_request.h"

namespace tarn::bindings {

struct ParsedTurbidDomainBatch {
    std::optional<backend::TurbidSceneRelations> relations;
    std::vector<std::unique_ptr<OwnedTurbidSamplingRequest>> requests;  // in batch order

    std::vector<const turbid::TurbidSamplingDebugRequest*> request_views() const;
};

// `scene_relations` (None or a mapping) and each element's optional
// "scene_relations": at most one set per batch, else ValueError "Turbid scene
// relations must be supplied once per batch". Each element's "config", then
// its "request" (mappings, converted with dict), are parsed as a single
// build parses them. Two elements without a domain key of their own that
// derive the same key are refused unless they are identical.
ParsedTurbidDomainBatch parse_turbid_domain_batch(const pybind11::sequence& descriptions,
                                                  const pybind11::object& scene_relations);

}  // namespace tarn::bindings
