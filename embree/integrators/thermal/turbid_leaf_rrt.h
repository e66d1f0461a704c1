#pragma once
// Radiation absorbed by leaves inside turbid vegetation: for every leaf
// sample (a point in a medium with a leaf normal) and band, the irradiance
// on the upper and lower leaf face from cosine-distributed ray walks through
// sky, sun, surfaces and the media's foliage, times the absorptance of that
// face, plus the direct sun weighted by the probability that the sample sees
// it through the media. Shortwave, or longwave with `thermal_mode`, where
// each face reports the irradiance that reaches it (absorptance 1) and the
// caller applies the leaf's emissivity.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/results/turbid_leaf_rrt_result.h"
#include "embree/integrators/shared/field_program_check.h"

namespace tarn::embree {

class EmbreeSceneManager;
using backend::TurbidLeafRRTResult;

// The field-program contract of the leaf workflow (domain "turbid"); callers
// run it before any work and write its provenance into their records.
FieldProgramSelection check_turbid_leaf_rrt_contract(const EmbreeSceneManager& scene);

// Checks the request and its work count
// (common/validation/requests/thermal_request_checks.h), then the contract,
// then refuses a medium outside the scene's table before any work.
// Every (sample, band, ray) has its own random stream from `seed`, so the
// result does not depend on the thread count (0 or negative: the hardware
// concurrency, the only choice callers other than tests make). Samples whose
// leaf material or path cannot be evaluated get NaN in that band; a worker's
// failure stops the others and is raised here.
TurbidLeafRRTResult run_turbid_leaf_rrt_cpu(const EmbreeSceneManager& scene, requests::LeafRRTRequest request);

// The same without the contract and the work count, for a process that ran
// its own contract and holds its own ray budget before it calls this one; the
// record carries no provenance.
TurbidLeafRRTResult run_turbid_leaf_rrt_in_process_cpu(const EmbreeSceneManager& scene,
                                                       requests::LeafRRTRequest request);

}  // namespace tarn::embree
