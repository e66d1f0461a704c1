/*
 * Parses a whole batch into owned requests, in the order given, and compares derived domain keys
 * only after the last element has been read. Scene relations can arrive as the separate argument
 * or inside an element; both ways go through one helper, which refuses a second set. An exception
 * at any point discards the local batch, so the caller gets all of it or nothing.
 */
#include "shared_bindings/turbid/turbid_domain_batch_parser.h"

#include <utility>

#include "common/turbid/turbid_domain_batch.h"
#include "shared_bindings/turbid/turbid_domain_request_parser.h"
#include "shared_bindings/turbid/turbid_scene_relations_parser.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

void take_relations(ParsedTurbidDomainBatch& batch, const py::object& relations) {
    if (batch.relations) throw py::value_error("Turbid scene relations must be supplied once per batch");
    batch.relations = parse_turbid_scene_relations(py::dict(relations));
}

}  // namespace

// The pointers aim at the heap-allocated requests, so they survive a move of the batch but not its
// destruction.
std::vector<const turbid::TurbidSamplingDebugRequest*> ParsedTurbidDomainBatch::request_views() const {
    std::vector<const turbid::TurbidSamplingDebugRequest*> views;
    views.reserve(requests.size());
    for (const auto& owned : requests) views.push_back(&owned->request);
    return views;
}

ParsedTurbidDomainBatch parse_turbid_domain_batch(const py::sequence& descriptions, const py::object& scene_relations) {
    ParsedTurbidDomainBatch batch;
    if (!scene_relations.is_none()) take_relations(batch, scene_relations);
    batch.requests.reserve(descriptions.size());
    std::vector<const turbid::TurbidSamplingDebugRequest*> derived;
    // Each element held while it is read: a sequence such as a NumPy array makes
    // its elements as they are asked for, and a bare handle would outlive them.
    for (const py::object element : descriptions) {
        if (element.contains("scene_relations")) take_relations(batch, element["scene_relations"]);
        const py::dict config(element["config"]);
        const py::dict request(element["request"]);
        batch.requests.push_back(parse_turbid_domain_request(request, config));
        // Takes the address of the pointee, not of the vector slot, so later push_backs leave it
        // valid.
        if (batch.requests.back()->derived_domain_key) derived.push_back(&batch.requests.back()->request);
    }
    backend::require_distinct_derived_domain_keys(derived);
    return batch;
}

}  // namespace tarn::bindings
