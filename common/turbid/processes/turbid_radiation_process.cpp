/*
 * Runs the leaf transport for one resident domain and stages its result beside the scene. Control
 * enters at the bottom: the shared driver calls the staging, which calls the checked trace, which
 * hands prepared owners to the backend. The backend's trace defined here spreads the owners over
 * their samples, traces them and assembles the state. Staging then publishes that state into its
 * own store and summarises it per owner, and the driver commits the store only after the caller
 * has packaged the result.
 */
#include "common/turbid/processes/turbid_radiation_process.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/scene/host_scene.h"
#include "common/scene/table_entry.h"
#include "common/turbid/processes/leaf_transport_budget.h"
#include "common/turbid/processes/turbid_radiation_transport.h"
#include "common/validation/band_count.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// The view points into the vector, so the vector must outlive each request built from it.
template <class T>
requests::ArrayView<T> list(const std::vector<T>& v) {
    return requests::vector_view(v.data(), static_cast<int64_t>(v.size()));
}

// An owner's leaves lie in its transport instance: one the scene does not
// have is refused as a negative one is.
void require_owner_instances(const TurbidRadiationRequestView& view, std::size_t instances) {
    // With 2 instances in the scene, owners naming 0 or 1 pass, while 2 or -1 is refused. The
    // first bad owner ends the walk, and its index j goes into the message.
    for (std::size_t j = 0; j < view.owners.count; ++j) {
        const int32_t instance = view.owners[j].transport_instance_id;
        if (!table_has_entry(instance, static_cast<int64_t>(instances)))
            throw std::invalid_argument(
                "Turbid radiation owner identity mismatch: transport_instance_id " + std::to_string(instance) +
                " is past the scene's instances" +
                named_counts({{"owner", static_cast<int64_t>(j)}, {"instances", static_cast<int64_t>(instances)}}));
    }
}

}  // namespace

// Works for either optics type because both carry the same four optics vectors. The sample arrays
// stay unset, and the caller has to add them before tracing.
template <class Optics>
requests::LeafRRTRequest turbid_radiation_leaf_settings(const OwnedTurbidRadiationRequest& request,
                                                        const Optics& optics) {
    const TurbidRadiationRequestView& view = request.view;
    requests::LeafRRTRequest q;
    q.n_bands = static_cast<int32_t>(view.band_count);
    q.rays_per_sample = leaf_transport_budget(view.rays_per_sample, "rays_per_sample");
    q.max_depth = leaf_transport_budget(view.max_depth, "max_depth");
    q.seed = view.seed;
    // This view borrows the request's array, so the request as well as the optics must outlive the
    // settings.
    q.sun_irradiance = requests::vector_view(view.direct_irradiance, static_cast<int64_t>(view.band_count));
    q.sky_diffuse_radiance = list(optics.sky_diffuse_radiance);
    q.medium_reflectance = list(optics.medium_reflectance);
    q.medium_back_reflectance = list(optics.medium_back_reflectance);
    q.medium_transmittance = list(optics.medium_transmittance);
    q.sun_direction = {view.sun_direction[0], view.sun_direction[1], view.sun_direction[2]};
    return q;
}
// The template's body is in this source file, so each optics type used from another one needs an
// explicit instantiation here, or the program does not link.
template requests::LeafRRTRequest turbid_radiation_leaf_settings(const OwnedTurbidRadiationRequest&,
                                                                 const TurbidRadiationTransportInput&);
template requests::LeafRRTRequest turbid_radiation_leaf_settings(const OwnedTurbidRadiationRequest&,
                                                                 const TurbidRadiationOwnerTransport&);

TurbidRadiationTrace TurbidProcessBackend::trace_turbid_radiation(const TurbidDomainStorage::Resident& resident,
                                                                   const OwnedTurbidRadiationRequest& request,
                                                                   TurbidRadiationOwnerTransport owners) const {
    const uint64_t n = resident.accepted.samples.size(), bands = request.view.band_count;
    // Owns the expanded arrays that q only points at, so it has to stay alive until trace_leaf_rrt
    // has returned.
    const TurbidRadiationTransportInput in = expand_turbid_radiation_owners(resident, std::move(owners));

    requests::LeafRRTRequest q = turbid_radiation_leaf_settings(request, in);
    q.positions = requests::matrix_view(in.positions.data(), static_cast<int64_t>(n), 3);
    q.normals = requests::matrix_view(in.normals.data(), static_cast<int64_t>(n), 3);
    q.medium_ids = list(in.medium_ids);
    q.instance_ids = list(in.instance_ids);
    // One entry more than the samples: sample k's active media lie from offsets[k] up to offsets[k
    // + 1]. Two samples with two media each give 0, 2, 4.
    q.active_medium_offsets = list(in.active_medium_offsets);
    q.active_medium_ids = list(in.active_medium_ids);
    q.active_instance_ids = list(in.active_instance_ids);
    const TurbidLeafRRTResult r = trace_leaf_rrt(q);

    // The spans point into r, which lives until the assembly has copied what it needs. The two
    // counts are the requested ones, not read from r, so the assembly can refuse arrays of another
    // length.
    TurbidLeafRRTNativeResultView view;
    view.absorbed_top = turbid::span_of(r.absorbed_top);
    view.absorbed_bottom = turbid::span_of(r.absorbed_bottom);
    view.direct_top = turbid::span_of(r.direct_top);
    view.direct_bottom = turbid::span_of(r.direct_bottom);
    view.sunlit_probability = turbid::span_of(r.sunlit_probability);
    view.sample_count = n;
    view.band_count = bands;
    // Only the state is filled in. The groups stay empty, which tells the staging to aggregate
    // them from the published state.
    TurbidRadiationTrace trace;
    trace.state = assemble_turbid_radiation_state(resident, request, view);
    return trace;
}

TurbidRadiationTrace trace_turbid_radiation_field(const TurbidProcessBackend& backend,
                                                  const TurbidDomainStorage::Resident& resident,
                                                  const OwnedTurbidRadiationRequest& request) {
    // The request is checked against the resident's own description first, since the counts and
    // owners read below come from it.
    request.validate(resident.request.description);
    if (!backend.is_built() || backend.optical_turbid_media() == 0)
        throw std::runtime_error(std::string(backend.backend_name()) +
                                 " Turbid radiation requires a built optical scene. No fallback was performed.");
    const uint64_t n = resident.accepted.samples.size(), bands = request.view.band_count;
    // Both counts are checked before the leaf settings narrow the band count to int32_t.
    require_native_index(n, "Turbid radiation sample");
    require_native_index(bands, "Turbid radiation band");
    // Bands past the scene's would read optics its materials lack: the leaf
    // transport's rule, before any work.
    if (const HostScene* scene = backend.process_scene())
        require_bands_served_by_scene("n_bands", static_cast<int64_t>(bands), scene->num_bands());
    // Runs even when the backend gives no process scene, as the instance count comes from the
    // backend itself.
    require_owner_instances(request.view, backend.instance_count());
    return backend.trace_turbid_radiation(
        resident, request, prepare_turbid_radiation_owners(resident, request, backend.optical_turbid_media()));
}

// Keeps the state alone; groups and device buffers that the trace may hold are dropped.
TurbidStateCandidate execute_turbid_radiation_field(const TurbidProcessBackend& backend,
                                                    const TurbidDomainStorage::Resident& resident,
                                                    const OwnedTurbidRadiationRequest& request) {
    return trace_turbid_radiation_field(backend, resident, request).state;
}

StagedTurbidRadiation stage_turbid_radiation(const TurbidProcessBackend& backend,
                                             const TurbidDomainStorage::Resident& resident,
                                             const OwnedTurbidRadiationRequest& request) {
    TurbidRadiationTrace trace = trace_turbid_radiation_field(backend, resident, request);
    // The braces follow the member order of the struct: states, token, groups, device. Token and
    // groups start empty because they depend on the publication below.
    StagedTurbidRadiation staged{backend.turbid_states(), {}, {}, std::move(trace.device)};
    // The state is moved into the store here, so the trace no longer holds it and the aggregation
    // has to read it back through the token.
    staged.token = staged.states.publish(resident, std::move(trace.state));
    // The id exists only once the state is published, so the device buffers are tied to it after
    // that step.
    staged.device.state_id = staged.token.state_id;
    if (trace.groups) {
        staged.groups = std::move(*trace.groups);
        return staged;
    }
    const TurbidDomainStorage& domains = backend.turbid_domains();
    // Resolved in the staged store, not the scene's, which does not have this state before the
    // commit.
    const OwnedTurbidState& state = staged.states.resolve(staged.token, domains);
    staged.groups = aggregate_turbid_radiation_groups(state, domains.resident(state.domain_id));
    return staged;
}

void run_turbid_radiation_process(TurbidProcessBackend& backend, uint64_t domain_id,
                                  const TurbidProcessSteps<OwnedTurbidRadiationRequest, StagedTurbidRadiation>& steps) {
    // The staging goes in as a plain function pointer, while the caller's steps supply the parsing
    // and packaging around it.
    run_turbid_process(backend, domain_id, "Turbid radiation", &stage_turbid_radiation, steps);
}

}  // namespace tarn::backend
