#pragma once
// The scene of the CPU module: the host scene (meshes, instances, the global
// primitive numbering, materials and state) with the Embree device and the
// two-level acceleration structure built from it (one Embree scene per mesh,
// one top-level scene of instances). Publications of per-primitive state
// rebind the descriptors at once; instances past the 32-bit primitive
// numbering are refused when added.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/geometry/affine_transform.h"
#include "common/geometry/mesh_geometry.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_records.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "common/geometry/primitive_geometry.h"
#include "common/geometry/ray.h"
#include "common/sampling/surface_departure.h"
#include "common/sampling/walk_stop.h"
#include "common/execution/scene_use_guard.h"
#include "common/geometry/sensor_data.h"
#include "common/validation/request_validators.h"
#include "common/validation/band_count.h"
#include "common/validation/sensor_validation.h"
#include "common/validation/value_rules.h"
#include "embree/embree_scene_handles.h"
#include "common/materials/material_compilation.h"
#include "embree/medium_boundary_hits.h"
#include "common/media/optical_turbid_media_table.h"
#include "common/scene/host_scene.h"
#include "common/state_fields/primitive_state.h"
#include "common/illumination/scene_settings.h"
#include "common/closures/material_closures.h"
#include "common/contract/field_program_requirements.h"
#include "common/process/absorbed_par_request_view.h"
#include "common/process/absorbed_par_result.h"
#include "common/process/photosynthesis_process_request_view.h"
#include "common/process/photosynthesis_process_result.h"
#include "common/process/physiology_request_view.h"
#include "common/process/physiology_result.h"

namespace tarn::embree {

class SceneRays;

// What a closest hit met, without its surface (no normals, position or
// attributes): for queries that only ask which element, and how far.
struct HitIdentity {
    bool hit = false;
    float t = 0.0f;  // the far distance asked for on a miss
    int32_t instance_id = -1;
    int32_t material_id = -1;
    int32_t global_primitive_id = -1;
};

// World box in the order the scene keeps it.
struct SceneBounds {
    float max_z = 0, min_z = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

class EmbreeSceneManager : public HostScene {
public:
    struct InstanceInfo {
        int32_t mesh_id;
        int32_t material_id;
        int32_t primitive_offset;
        bool interpolated;  // the mesh has vertex normals or texture coordinates
        float3 magnitude;   // per axis, the largest a placed corner's coordinate reaches (surface_point.h)
        backend::NormalMatrix normal_matrix;  // of the instance's transform, which hits carry normals by
        bool only_moves;                      // the transform only translates (transform_only_moves)
    };

    EmbreeSceneManager();
    ~EmbreeSceneManager();
    EmbreeSceneManager(const EmbreeSceneManager&) = delete;
    EmbreeSceneManager& operator=(const EmbreeSceneManager&) = delete;


    // Geometry; instances are added by the host scene.
    int32_t add_mesh(const std::vector<float3>& vertices, const std::vector<float3>& normals,
                     const std::vector<int3>& indices, int32_t material_id, const std::vector<float2>& texcoords);
    void update_instance_transform(int32_t id, const float* xform);

    // Build life cycle.
    void build();
    void build_reuse_gas();
    void refit_ias();
    void clear_for_reuse();
    void set_num_bands(int32_t n) {
        backend::require_band_count(n, 0, backend::kBandCountNotNegative);
        num_bands_ = n;
        sampling_weight_cache_.clear();
    }


    // Sensor, sky, emitter, spectral and mode settings.
    void set_sensor(const backend::SensorData& sensor) {
        backend::validate_sensor(sensor);
        sensor_ = sensor;
    }
    void set_terrain_following(bool enabled) { terrain_following_ = enabled; }
    void set_sky(int32_t spectral_offset);
    void set_directional_sky(int32_t spectral_offset);
    void set_hw_sky(int32_t spectral_offset, float3 sun);
    void set_emitter(int32_t type, float3 direction, int32_t spectral_offset);
    void update_emitter_direction(float3 direction) { emitter_.set_direction(direction); }
    void upload_spectral_params(const std::vector<float>& values) {
        backend::require_finite(values.data(), values.size(), "spectral parameters");
        spectral_params_ = values;
        sampling_weight_cache_.clear();
    }
    void update_spectral_params(int32_t offset, const std::vector<float>& values);
    void set_thermal_mode(bool enabled, const std::vector<float>& wavelengths);
    void set_sif_only_mode(bool enabled) { modes_.set_sif_only(enabled); }
    void set_repetitive(int32_t num_repetitions, float scene_x_size, float scene_y_size);
    // The ray queries of this scene (scene_rays.h), for `purpose`: refuses an
    // unbuilt scene with std::runtime_error "Embree: build the scene before
    // <purpose>". Every tracing entry takes them before any work.
    SceneRays rays(const char* purpose) const;
    // The same for rays the caller aims (LiDAR pulses, trace_closest), whose
    // closest hits come from a watertight copy of the build: a ray aimed at an
    // edge or a corner that triangles share meets one of them, where Embree's
    // faster default test can let it pass between. The sampled passes meet such a
    // point with probability zero and keep the faster build. The copy is
    // made on the first call after each change of the build; call after the
    // request's checks.
    SceneRays aimed_rays(const char* purpose) const;
    // Closest hits of rays given from Python; refuses an unbuilt scene
    // ("tracing rays") and rays that cannot be traversed.
    std::vector<backend::RayHit> trace_closest(const std::vector<backend::Ray>& rays) const;
    // Whether the last build prepared the Embree scenes for the medium-boundary
    // filters (some mesh bounds a medium): only then do boundary queries see
    // medium boundaries.
    bool has_argument_filters() const noexcept { return argument_filters_; }
    // Optical turbid medium bounded by an instance's mesh, -1 for none.
    int32_t medium_of_instance(unsigned instance) const noexcept;

    // Per-instance SIF source fields; the per-primitive state is the host
    // scene's, which rebinds the descriptors at every publication.

    // Everything the material closures read, as a view over the scene's tables.
    // Valid while the scene is not changed.
    ClosureSceneView closure_view() const noexcept;
    // The closure view over fields compiled on the side (as by
    // compile_shortwave_fields), valid while `fields` and the scene are
    // unchanged.
    ClosureSceneView closure_view(const CompiledSceneFields& fields) const noexcept;

    // Field-program contract: the host compiler's requirements, and the record
    // derived from the scene as built, checked against them.
    void set_field_program_requirements(const backend::FieldProgramRequirements& requirements) {
        field_program_requirements_ = requirements;
    }
    backend::FieldProgramRequirements native_field_program_requirements() const;

    // Leaf physiology of independent elements (the view is validated again
    // here); reads and changes nothing of the scene.
    backend::PhysiologyResult solve_physiology(const backend::PhysiologyRequestView& request) const;

    // Absorbed spectra of scene elements as absorbed PAR, and as sunlit and
    // shaded leaf photosynthesis. Both run the field-program contract first
    // when the host has set requirements, validate the view again, and change
    // nothing of the scene. While they run, the calling thread makes its
    // caller check (Ctrl-C).
    backend::AbsorbedParResult extract_absorbed_par(const backend::AbsorbedParRequestView& request) const;
    backend::PhotosynthesisProcessResult execute_photosynthesis_process_static(
        const backend::PhotosynthesisProcessRequestView& request) const;

    // Read by other parts of the backend.
    bool is_built() const noexcept { return built_; }
    uint64_t geometry_build_revision() const noexcept { return geometry_build_revision_; }
    uint64_t descriptor_base() const noexcept { return descriptor_base_; }
    const SceneBounds& bounds() const noexcept { return aabb_; }
    // The longest side of its bounds (scene_box_extent), and the least
    // look-back of the walks through its media (crossing_look_back.h).
    float extent() const noexcept;
    float look_back_floor() const noexcept;
    // The Embree scene itself, null before the first build: for benchmarks of
    // raw Embree queries (renderers trace through rays()). It holds the world
    // moved by -traversal_shift() (traversal_shift.h): a ray's origin moves so
    // too, its direction and distances stay.
    RTCScene scene() const noexcept { return scene_.get(); }
    float3 traversal_shift() const noexcept { return traversal_shift_; }

private:
    friend class SceneRays;
    // The ray queries, reached through SceneRays: they need a built scene and
    // do not check it.
    // A ray leaving a surface (`leaving`, `travelled` from it to `origin`,
    // `own_tile` while in the copy of the scene it left) skips what it skips
    // (surface_departure.h).
    // `traversed` is the Embree scene searched: scene() or the watertight copy.
    // `on_boundary`: a skipping ray's origin lies on a medium boundary the
    // walk crossed there (skip_start.h).
    backend::RayHit trace_ray(RTCScene traversed, float3 origin, float3 direction, float tnear, float tfar,
                              bool skip_media_at_origin, const SurfaceDeparture* leaving = nullptr,
                              float travelled = 0.0f, bool own_tile = true, bool on_boundary = false) const;
    bool trace_shadow(const float3& origin, const float3& direction, float tnear, float tfar) const;
    // Closest hits of trace_ray (not skipping media) for up to
    // rtc::kPacketWidth coherent rays at once, those whose `active` entry is
    // set; hits[k] of an inactive lane is left alone. The same hits, bit for
    // bit, as one query per ray. False, with nothing traced, when a ray is not
    // traversable: the caller then traces them one at a time.
    bool trace_ray_packet(const float3* origins, const float3* directions, const bool* active, int count,
                          float tnear, float tfar, backend::RayHit* hits) const;
    // trace_shadow for up to rtc::kPacketWidth coherent rays along `direction`
    // at once, those whose `active` entry is set: blocked[k] tells whether
    // lane k is blocked within (tnear, tfar). The same answers as one query
    // per ray. False, with nothing traced, when a ray is not traversable.
    bool trace_shadow_packet(const float3* origins, const float3& direction, const bool* active, int count,
                             float tnear, float tfar, bool* blocked) const;
    // trace_shadow for a ray leaving `from` (surface_departure.h) from
    // `origin`, which lies `travelled` along the ray from it; `own_tile` while
    // the ray is in the copy of the scene it left.
    bool trace_departing_shadow(const SurfaceDeparture& from, const float3& origin, const float3& direction,
                                float tnear, float tfar, float travelled, bool own_tile) const;
    // The same from each from[k].position (travelled 0) for up to
    // rtc::kPacketWidth coherent rays, as trace_shadow_packet.
    bool trace_departing_shadow_packet(const SurfaceDeparture* from, const float3& direction, const bool* active,
                                       int count, float tfar, bool* blocked) const;
    // The closest hit as trace_ray finds it, reduced to what it met.
    HitIdentity trace_hit_identity(float3 origin, float3 direction, float tnear, float tfar) const;
    MediumBoundaryHits trace_medium_boundaries(float3 origin, float3 direction, float tnear) const;
    // True when the light in direction `d` is blocked from `o`, a point off a
    // surface (ray_offset.h), in the scene or in its periodic copies; `stop`
    // may end the walk through them.
    // `traced` (benchmarks), when given, grows by the occlusion queries made.
    bool shadow_transmittance(const float3& d, float3 o, const WalkStop& stop, uint64_t* traced = nullptr) const;
    // The same past the scene itself, once the query in the scene from `o`
    // (trace_shadow from kOffsetRayTMin to kSunRayLength) has found nothing: whether a periodic
    // copy blocks it.
    bool shadow_transmittance_beyond(const float3& d, float3 o, const WalkStop& stop,
                                     uint64_t* traced = nullptr) const;

    // shadow_transmittance and shadow_transmittance_beyond for a ray leaving
    // a surface: from `from.position`, skipping what it skips.
    bool shadow_transmittance(const float3& d, const SurfaceDeparture& from, const WalkStop& stop,
                              uint64_t* traced = nullptr) const;
    bool shadow_transmittance_beyond(const float3& d, const SurfaceDeparture& from, const WalkStop& stop,
                                     uint64_t* traced = nullptr) const;

    struct EmbreeBuild;  // a complete set of Embree scenes, made before it replaces the current one
    EmbreeBuild build_scene() const;
    CompiledSceneFields compile_material_fields() const;
    struct MaterialTablesView;  // the compiled tables a closure view reads
    ClosureSceneView closure_view_over(const MaterialTablesView& tables) const noexcept;
    SceneBounds compute_aabb() const;
    // The move of the world toward the origin that Embree traverses in
    // (traversal_shift.h), for the instances as they are placed now.
    float3 world_traversal_shift() const;
    // Gives Embree instance `instance`'s transform in the moved world.
    void set_traversal_transform(std::size_t instance) const;
    // What the build prepares for medium-boundary filters: nothing without a
    // mesh that bounds a medium, robust traversal too for a homogeneous one.
    enum class BoundaryFilters { none, plain, robust };
    BoundaryFilters boundary_filters() const noexcept;
    // The hit record of a closest-hit query from `origin` along `direction`
    // that Embree answered with `h` at distance `t`; `e` is how far the
    // query's origin was moved back before it.
    backend::RayHit hit_record(const float3& origin, const float3& direction, float e, float t, const RTCHit& h) const;
    // What an instance's info takes from its placement: its corners'
    // magnitudes and its normal matrix, at a build and at a transform update.
    void place_instance_info(InstanceInfo& info, const HostInstance& inst) const;
    // Attaches to `top` an instance of `instanced` placed as `inst` is, in
    // the moved world (traversal_shift.h); returns its geometry id there.
    unsigned attach_instance(RTCScene top, RTCScene instanced, const HostInstance& inst, const float3& mesh_shift,
                             const float3& world_shift) const;
    // The watertight copy of the build (aimed_rays), made if missing; dropped
    // by every change of the build, which no running query can overlap.
    struct WatertightBuild {
        SceneHandle top;
        std::vector<SceneHandle> mesh_scenes;
    };
    RTCScene watertight_scene() const;
    void drop_watertight_scene() noexcept;

    DeviceHandle device_;
    SceneHandle scene_;
    std::vector<int32_t> instance_geometry_ids_;  // top-level geometry id of each instance after a build
    OpticalSamplingWeightCache sampling_weight_cache_;  // band means of constant rows, rebuilt at build
    bool built_ = false;
    bool argument_filters_ = false;  // the last build prepared medium-boundary filters
    uint64_t geometry_build_revision_ = 0;
    SceneBounds aabb_;
    std::vector<InstanceInfo> instance_info_;
    std::vector<SceneHandle> mesh_scenes_;
    float3 traversal_shift_{};          // of the world in the Embree scenes
    std::vector<float3> mesh_shifts_;  // of each mesh's vertices in them
    mutable std::mutex watertight_mutex_;  // passes running side by side may both ask for the copy
    mutable std::unique_ptr<WatertightBuild> watertight_;
};

}  // namespace tarn::embree
