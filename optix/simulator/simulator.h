#pragma once
// The OptiX simulator: device programs read from module files at run time,
// pipelines built lazily per variant, shader binding tables rebuilt from the
// scene's per-mesh hit-group data, and the launch buffers its drivers share.
// One thread uses a simulator at a time. It keeps its context alive, so the
// context is never destroyed under it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/execution/progress_callback.h"
#include "common/lidar/lidar_result.h"
#include "common/requests/backward_request.h"
#include "common/requests/energy_balance_multiband_request.h"
#include "common/requests/energy_balance_request.h"
#include "common/results/energy_balance_result.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/requests/lidar_request.h"
#include "common/requests/flux_request.h"
#include "common/requests/forward_request.h"
#include "common/results/flux_result.h"
#include "common/results/forward_result.h"
#include "common/results/four_component_result.h"
#include "common/results/image_result.h"
#include "common/results/turbid_leaf_rrt_result.h"
#include "optix/api/optix_api.h"
#include "optix/context/optix_context.h"
#include "optix/scene/scene_records.h"
#include "optix/simulator/launch_params.h"
#include "optix/simulator/launch_stop.h"
#include "optix/simulator/microwave_params.h"
#include "optix/simulator/pipeline_variants.h"
#include "optix/simulator/sbt_record.h"

namespace tarn::optix {

class SceneManager;

// Per-mesh hit-group data handed to the table builders: mesh k's 40 bytes
// at k * 40.
struct HitGroupDataList {
    const void* meshes = nullptr;
    std::size_t count = 0;

    HitGroupDataList() = default;
    HitGroupDataList(const HitGroupBytes* data, std::size_t n) : meshes(data), count(n) {}
    // The scene's records, one per GPU mesh in mesh order.
    explicit HitGroupDataList(const std::vector<HitGroupData>& records)
        : meshes(records.data()), count(records.size()) {}
};
static_assert(sizeof(HitGroupData) == kHitGroupDataBytes);

// One shader binding table and the record buffers it owns.
struct BindingTable {
    OptixShaderBindingTable table{};
    void* raygen = nullptr;
    void* miss = nullptr;
    void* hit = nullptr;
};

inline constexpr const char* kSimulatorInUseMessage =
    "simulator is in use by a running simulation; use it after the simulation returns";

class Simulator {
public:
    // Reads nothing and allocates nothing.
    Simulator(std::shared_ptr<OptiXContext> context, std::string ptx_path);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& ptx_path() const { return ptx_path_; }
    std::string read_module_input(const std::string& name) const;
    OptixModule create_module(const std::string& input, const std::string& name);
    // The machine's hardware concurrency as module creation sees it (tests
    // set it).
    void set_hardware_concurrency(unsigned threads) { hardware_concurrency_ = threads; }

    // Pipelines.
    void init();
    bool initialised() const { return initialised_; }
    void ensure_backward_pipeline(bool reflected_sampled, bool reflected_reconstructed, bool thermal_sampled,
                                  bool sif_state, bool thermal);
    void ensure_dynamic_backward_pipeline(bool turbid, bool diffuse, bool turbid_diffuse);
    void ensure_forward_pipeline(bool constant);
    void ensure_flux_pipeline(bool constant);
    void ensure_lidar_pipeline(bool constant);
    void ensure_four_component_pipeline();
    void init_mw_pipeline();
    void init_mw_active_pipeline();
    void init_eb_pipeline();
    void init_eb_mb_pipeline();
    void init_tvl_pipeline();
    void init_eb_mb_mesh_pipeline(bool constant);
    OptixPipeline pipeline(PipelineVariant variant) const { return slot(variant).pipeline; }
    // The variant's ray-generation group (second: the forward turbid one).
    OptixProgramGroup raygen_group(PipelineVariant variant, bool second = false) const {
        return slot(variant).raygen[second ? 1 : 0];
    }

    // Shader binding tables.
    void build_sbt(const HitGroupDataList& meshes);
    void build_sbt_mw(const HitGroupDataList& meshes);
    void build_sbt_mw_active(const HitGroupDataList& meshes);
    void build_sbt_eb(const HitGroupDataList& meshes);
    void build_sbt_eb_mb(const HitGroupDataList& meshes);
    void build_sbt_tvl(const HitGroupDataList& meshes);
    void build_sbt_eb_mb_mesh(const HitGroupDataList& meshes, bool constant);
    const OptixShaderBindingTable& optical_template() const { return optical_template_.table; }
    // The table of a variant with a table of its own (the backward,
    // microwave and energy-balance variants).
    const OptixShaderBindingTable& table(PipelineVariant variant) const { return tables_[index(variant)].table; }

    // Launch buffers.
    void allocate_buffers(std::int32_t count, std::int32_t bands);
    void allocate_film(std::int32_t pixels, std::int32_t bands);
    void allocate_dynamic_spectrum(std::int32_t count, std::int32_t bands, bool with_radiance);
    void free_buffers();
    void cleanup();
    // A launch block over the scene record and the path buffers allocated
    // for `paths` paths of `bands` bands; the driver adds its own fields.
    LaunchParams path_launch_params(const SceneData& data, std::int32_t paths, std::int32_t bands) const;
    // Copies the whole host block, with the stop word, to the device block,
    // launches and waits for the launch, looking for Ctrl-C meanwhile
    // (launch_stop.h).
    void launch(OptixPipeline pipeline, const OptixShaderBindingTable& table, const LaunchParams& params,
                unsigned width, unsigned height, cuda::Stream stream, const char* step = "params",
                const char* launch_step = "optixLaunch", unsigned depth = 1);

    // A launch grid cut into batches (launch_grid_batches.h): before each
    // batch the caller check, the batch's origin and the grid's depth in the
    // block, and after it a wait for the device, named by `steps`.
    struct LaunchSteps {
        const char* params;
        const char* launch;
        const char* sync;
    };
    void launch_batches(OptixPipeline pipeline, const OptixShaderBindingTable& table, LaunchParams& params,
                        unsigned width, unsigned height, unsigned depth, cuda::Stream stream,
                        const LaunchSteps& steps);
    // Launch indices per batch.
    std::uint64_t launch_batch_items() const;

    // Drivers. Each runs on the calling thread and makes the caller check
    // before every launch batch.
    backend::ImageResult simulate(SceneManager& scene, std::int32_t spp, std::int32_t max_depth,
                                  const backend::ProgressCallback& progress, const requests::ProductRequest& request);

    // track_incident: also tally the incident energy per band.
    results::ForwardResult simulate_forward(SceneManager& scene, const requests::ForwardRequest& request,
                                            bool track_incident, const backend::ProgressCallback& progress);
    results::FluxResult simulate_flux(SceneManager& scene, const requests::FluxRequest& request,
                                      const backend::ProgressCallback& progress);
    std::vector<float> simulate_microwave(SceneManager& scene, const MicrowaveParams& params);
    std::vector<float> simulate_active_microwave(SceneManager& scene, const MicrowaveParams& params);
    lidar::LidarResult simulate_lidar(SceneManager& scene, const requests::LidarRequest& request);
    // Single-band energy-balance radiation per primitive face. The device
    // arrays belong to the simulator until its next single-band run; bottom
    // is null for a one-sided run. `data`: the caller's scene record, else
    // the scene's.
    struct EnergyBalanceFaces {
        void* top = nullptr;
        void* bottom = nullptr;
        std::int32_t primitives = 0;
    };
    EnergyBalanceFaces run_energy_balance_device(SceneManager& scene, const requests::EnergyBalanceRequest& request,
                                                 const SceneData* data = nullptr);
    void run_energy_balance(SceneManager& scene, const requests::EnergyBalanceRequest& request,
                            std::vector<float>& top, std::vector<float>& bottom);
    // Multiband radiation absorbed per primitive face, band-major; runs of
    // more than 64 bands go in chunks of at most 64.
    backend::EnergyBalanceResult run_energy_balance_multiband(SceneManager& scene,
                                                              const requests::EnergyBalanceMultibandRequest& request);
    // Turbid leaf radiative transfer. Host input: the request's samples.
    // Resident input (`resident.samples` set): the samples of a committed
    // domain, spread over their owners' lists on the device; the request's
    // sample arrays are then not read.
    struct ResidentLeafSamples {
        DevicePointer samples = 0;        // n_samples resident samples
        DevicePointer owner_offsets = 0;  // n_owners + 1 unsigned 64-bit sample offsets
        std::int32_t n_samples = 0;
        std::uint32_t n_owners = 0;
        const std::int32_t* owner_medium_ids = nullptr;        // n_owners
        const std::int32_t* owner_instance_ids = nullptr;      // n_owners
        const std::int32_t* owner_active_offsets = nullptr;    // n_owners + 1, into the two lists below
        const std::int32_t* owner_expanded_offsets = nullptr;  // n_owners + 1: each owner's samples' first entry
        const std::int32_t* owner_active_medium_ids = nullptr;
        const std::int32_t* owner_active_instance_ids = nullptr;
    };
    struct TurbidLeafRRTParams {
        requests::LeafRRTRequest request;
        ResidentLeafSamples resident;
        // Caller-owned per-instance device arrays that replace the request's
        // longwave radiance and emissivity (0: absent).
        DevicePointer instance_lw_radiance_device = 0;
        DevicePointer instance_emissivity_device = 0;
        // A caller tracing leaves outside every medium (the joint solve's
        // primitives) runs on a scene without optical turbid media; its
        // medium optics are then empty.
        bool require_turbid_media = true;
    };
    // Band-major (band b of sample s at b * samples + s) device results and
    // the per-sample sunlit probability; they belong to the simulator until
    // its next leaf run.
    struct LeafRRTDeviceResults {
        void* top = nullptr;
        void* bottom = nullptr;
        void* direct_top = nullptr;
        void* direct_bottom = nullptr;
        void* sunlit_probability = nullptr;
        std::int32_t samples = 0;
        std::int32_t bands = 0;
    };
    // `data`: the caller's scene record, else the scene's.
    LeafRRTDeviceResults run_turbid_leaf_rrt_device(SceneManager& scene, const TurbidLeafRRTParams& params,
                                                    const SceneData* data = nullptr);
    // The leaf transport function: its work count, the field-program
    // contract, the run and the downloads.
    backend::TurbidLeafRRTResult run_turbid_leaf_rrt(SceneManager& scene, const TurbidLeafRRTParams& params);
    results::FourComponentResult simulate_four_component(SceneManager& scene, std::int32_t num_samples,
                                                         std::uint32_t terrain_instance_id);

    // Test seams: paths per backward launch, the (launch width, photons per
    // batch) of the photon drivers and the launch indices per batch of the
    // others (0: the drivers' own rules), so small scenes exercise the
    // batching.
    void set_path_budget_for_test(std::int64_t paths) { path_budget_override_ = paths; }
    void set_photon_batch_for_test(std::int32_t width, std::int64_t photons) { photon_batch_override_ = {width, photons}; }
    void set_launch_batch_items_for_test(std::uint64_t items) { launch_batch_override_ = items; }
    std::pair<std::int32_t, std::int64_t> photon_batch(std::int64_t photons, std::int32_t bands) const;

    // The table of `variant` (a photon, LiDAR or four-component variant): the
    // optical template of the last build_sbt with a fresh record of `group`.
    const OptixShaderBindingTable& optical_table_for(PipelineVariant variant, OptixProgramGroup group,
                                                     const char* alloc_step, const char* upload_step);

    struct LaunchBuffers {
        void* film = nullptr;
        void* transport_status = nullptr;
        void* hits = nullptr;
        void* rngs = nullptr;
        void* throughput = nullptr;
        void* radiance = nullptr;
        void* dynamic_throughput = nullptr;
        void* dynamic_radiance = nullptr;
        void* params = nullptr;
    };
    const LaunchBuffers& buffers() const { return buffers_; }
    std::pair<std::int32_t, std::int32_t> buffer_size() const { return buffer_size_; }
    std::pair<std::int32_t, std::int32_t> film_size() const { return film_size_; }
    std::pair<std::int32_t, std::int32_t> dynamic_spectrum_size() const { return dynamic_size_; }

    OptiXContext& context() const { return *context_; }

    // One call at a time: its launch buffers, tables and pipelines are the
    // running call's. Nobody waits: a second call, from another thread or
    // from a callback of the running one, is refused (std::runtime_error
    // with kSimulatorInUseMessage).
    void begin_use();
    void end_use() noexcept { in_use_.store(false, std::memory_order_release); }

private:
    // A table of its own ray generation over the energy-balance family's hit
    // and miss records (built first).
    void build_sbt_on_energy_balance(PipelineVariant variant, const char* label, const char* step,
                                     const char* upload_step, const HitGroupDataList& meshes);
    struct VariantSlot {
        OptixModule module = nullptr;
        OptixProgramGroup raygen[2] = {nullptr, nullptr};
        // Own miss and hit groups (mesh energy balance only).
        OptixProgramGroup miss = nullptr;
        OptixProgramGroup hit = nullptr;
        OptixPipeline pipeline = nullptr;
        bool created = false;
    };
    struct SharedGroups {
        OptixModule hit_module = nullptr;
        OptixModule miss_module = nullptr;
        OptixProgramGroup miss[2] = {nullptr, nullptr};
        OptixProgramGroup hit[2] = {nullptr, nullptr};
    };

    static std::size_t index(PipelineVariant v) { return static_cast<std::size_t>(v); }
    VariantSlot& slot(PipelineVariant v) { return slots_[index(v)]; }
    const VariantSlot& slot(PipelineVariant v) const { return slots_[index(v)]; }
    void build_pipeline();
    void create_variant(PipelineVariant variant, const char* raygen_entry = nullptr);
    OptixModule ensure_module(OptixModule& slot, const char* name);
    OptixProgramGroup ensure_group(OptixProgramGroup& slot, OptixProgramGroupKind kind, OptixModule module,
                                   const char* entry, const char* step, OptixModule any_hit_module = nullptr,
                                   const char* any_hit = nullptr);
    void build_family_table(BindingTable& out, OptixProgramGroup raygen, OptixProgramGroup miss,
                            OptixProgramGroup hit, const HitGroupDataList& meshes, bool microwave,
                            const char* const steps[6]);
    void pack_raygen(BindingTable& out, OptixProgramGroup group, const char* step, const char* upload_step);
    void free_tables();
    std::vector<float> run_microwave(SceneManager& scene, const MicrowaveParams& params, bool active);
    void free_microwave() noexcept;
    void free_energy_balance() noexcept;
    void free_leaf_rrt() noexcept;

    std::shared_ptr<OptiXContext> context_;
    std::string ptx_path_;
    bool initialised_ = false;
    unsigned hardware_concurrency_ = std::thread::hardware_concurrency();
    OptixPipelineCompileOptions pipeline_options_{};

    std::array<VariantSlot, kPipelineVariantCount> slots_{};
    SharedGroups optical_;
    SharedGroups microwave_;
    SharedGroups energy_balance_;

    BindingTable optical_template_;
    std::array<BindingTable, kPipelineVariantCount> tables_{};

    LaunchBuffers buffers_;
    LaunchStop launch_stop_;
    std::int64_t path_budget_override_ = 0;
    // The microwave film, hit and random-number buffers and the (pixels,
    // channels) they were made for.
    struct MicrowaveBuffers {
        void* film = nullptr;
        void* hits = nullptr;
        void* rngs = nullptr;
        void* next_rngs = nullptr;  // the streams a call leaves, made current when it completes
        std::pair<std::int32_t, std::int32_t> shape{-1, -1};
    } mw_;
    // The single-band energy-balance results and albedos, and the counts
    // they were allocated for (reallocated only when a count changes).
    struct EnergyBalanceBuffers {
        void* top = nullptr;
        void* bottom = nullptr;
        void* albedos = nullptr;
        std::int32_t primitives = -1;
        std::int64_t albedo_count = -1;
    } eb_;
    // The leaf run's device arrays, grown per group (never shrunk) to what
    // a run needs; the capacities count elements.
    struct LeafRRTBuffers {
        void* samples[7] = {};  // positions, normals, medium, instance, active offsets, active media, active instances
        void* sunlit = nullptr;
        void* sky[2] = {};  // sun, diffuse sky
        void* directional_sky = nullptr;
        void* results[4] = {};
        void* optics[3] = {};
        void* longwave = nullptr;
        void* emissivity = nullptr;
        void* status = nullptr;
        std::size_t sample_capacity = 0, active_capacity = 0, band_capacity = 0, cell_capacity = 0,
                    optics_capacity = 0;
        std::int64_t directional_count = -1;
    } tvl_;
    std::pair<std::int32_t, std::int64_t> photon_batch_override_{0, 0};
    std::uint64_t launch_batch_override_ = 0;
    std::pair<std::int32_t, std::int32_t> buffer_size_{0, 0};
    std::pair<std::int32_t, std::int32_t> film_size_{0, 0};
    std::pair<std::int32_t, std::int32_t> dynamic_size_{0, 0};
    std::atomic<bool> in_use_{false};
};

// A call's hold on its simulator, for its scope.
class SimulatorUse {
public:
    explicit SimulatorUse(Simulator& simulator) : simulator_(simulator) { simulator_.begin_use(); }
    ~SimulatorUse() { simulator_.end_use(); }
    SimulatorUse(const SimulatorUse&) = delete;
    SimulatorUse& operator=(const SimulatorUse&) = delete;

private:
    Simulator& simulator_;
};

// Grows a driver buffer to hold `required` bytes: by half its capacity when
// that suffices, else to exactly `required`; contents are not kept. Nothing
// happens for 0 or when the capacity already suffices.
void ensure_lidar_buffer(void*& pointer, std::size_t& capacity, std::size_t required, const char* step);

}  // namespace tarn::optix
