// The simulator's modules and pipelines. Every handle goes into its slot as
// OptiX returns it and a retry reuses what an earlier, failed attempt made,
// so no attempt leaves more live handles than there are slots.
#include "optix/simulator/simulator.h"

#include <stdexcept>
#include <vector>

#include "optix/simulator/module_compile.h"
#include "optix/simulator/module_files.h"

namespace tarn::optix {
namespace {

// OptiX writes its messages into a local buffer of this size. The text is not passed on: an error
// carries only the result and the step name.
constexpr std::size_t kLogBytes = 4096;
// Bytes of continuation stack given to each pipeline. The two callable stack sizes beside it are
// 0, as no callable programs are linked.
constexpr unsigned kContinuationStack = 4096;

}  // namespace

// Only stores its arguments and checks the context; no OptiX object is made until init runs.
Simulator::Simulator(std::shared_ptr<OptiXContext> context, std::string ptx_path)
    : context_(std::move(context)), ptx_path_(std::move(ptx_path)) {
    if (!context_) throw std::invalid_argument("context: an OptiXContext is required");
}

Simulator::~Simulator() { cleanup(); }

// Claims the simulator by swapping the flag from false to true in one atomic step, so of two
// threads calling together just one succeeds. The other gets an exception at once and does not
// wait. The strong form does not fail spuriously, so an exception means the flag really was set.
void Simulator::begin_use() {
    bool idle = false;
    if (!in_use_.compare_exchange_strong(idle, true, std::memory_order_acquire, std::memory_order_relaxed))
        throw std::runtime_error(kSimulatorInUseMessage);
}

std::string Simulator::read_module_input(const std::string& name) const {
    // The namespace must be written out: inside the class the plain name finds this member, which
    // hides the free function.
    return optix::read_module_input(ptx_path_, name);
}

OptixModule Simulator::create_module(const std::string& input, const std::string& name) {
    // Reads pipeline_options_, so build_pipeline has to set them first. OptiX expects modules and
    // the pipeline that links them to share the same compile options.
    return optix::create_module(context_->optix_context, pipeline_options_, input, name, hardware_concurrency_);
}

OptixModule Simulator::ensure_module(OptixModule& module, const char* name) {
    // The handle is stored only after creation succeeds. A throw leaves it null, and the next call
    // tries again.
    if (module == nullptr) module = create_module(read_module_input(name), name);
    return module;
}

// Fills the given slot once. A group that already exists is returned as it is, without comparing
// its entry with the one asked for, until cleanup clears the slot.
OptixProgramGroup Simulator::ensure_group(OptixProgramGroup& group, OptixProgramGroupKind kind, OptixModule module,
                                          const char* entry, const char* step, OptixModule any_hit_module,
                                          const char* any_hit) {
    if (group != nullptr) return group;
    OptixProgramGroupDesc description{};
    description.kind = kind;
    description.flags = OPTIX_PROGRAM_GROUP_FLAGS_NONE;
    if (kind == OPTIX_PROGRAM_GROUP_KIND_RAYGEN) {
        description.raygen = {module, entry};
    } else if (kind == OPTIX_PROGRAM_GROUP_KIND_MISS) {
        description.miss = {module, entry};
    } else {
        description.hitgroup.moduleCH = module;
        description.hitgroup.entryFunctionNameCH = entry;
        // Both any-hit arguments are null for a hit group without such a program, as for the
        // shadow group.
        description.hitgroup.moduleAH = any_hit_module;
        description.hitgroup.entryFunctionNameAH = any_hit;
    }
    OptixProgramGroupOptions options{};
    char log[kLogBytes];
    std::size_t log_size = sizeof(log);
    // OptiX writes the handle straight into the caller's slot, so cleanup can find it even if a
    // later step throws.
    check_optix(optixProgramGroupCreate(context_->optix_context, &description, 1, &options, log, &log_size, &group),
                step);
    return group;
}

void Simulator::init() {
    if (initialised_) return;
    build_pipeline();
    // Set only when build_pipeline returns. After a failure the next call runs it again and passes
    // quickly over the handles already made.
    initialised_ = true;
}

void Simulator::build_pipeline() {
    // Must come first, because both module creation and, later, pipeline creation read these
    // options.
    pipeline_options_ = pipeline_compile_options();
    ensure_module(optical_.hit_module, "optical_hit");
    ensure_module(optical_.miss_module, "optical_miss");
    // Index 0 is radiance and 1 is shadow, for miss and hit alike; build_sbt packs its records by
    // these indices.
    ensure_group(optical_.miss[0], OPTIX_PROGRAM_GROUP_KIND_MISS, optical_.miss_module, "__miss__radiance",
                 "__miss__radiance");
    ensure_group(optical_.miss[1], OPTIX_PROGRAM_GROUP_KIND_MISS, optical_.miss_module, "__miss__shadow",
                 "__miss__shadow");
    ensure_group(optical_.hit[0], OPTIX_PROGRAM_GROUP_KIND_HITGROUP, optical_.hit_module, "__closesthit__radiance",
                 "__closesthit__radiance", optical_.hit_module, "__anyhit__medium_boundary");
    // Kept as the last group made, because build_sbt takes its presence as proof that all four
    // exist.
    ensure_group(optical_.hit[1], OPTIX_PROGRAM_GROUP_KIND_HITGROUP, optical_.hit_module, "__closesthit__shadow",
                 "__closesthit__shadow");
}

// Makes what the variant's row asks for and links it, or returns at once if that was done before.
// A non-null raygen_entry replaces the row's ray-generation entry. If a step throws, the handles
// made so far stay in their slots and the next call goes on from them.
void Simulator::create_variant(PipelineVariant variant, const char* raygen_entry) {
    const VariantRecipe& recipe = variant_recipe(variant);
    VariantSlot& s = slot(variant);
    if (recipe.init_creator ? s.created : s.pipeline != nullptr) return;

    OptixModule module = nullptr;
    if (recipe.module != nullptr) {
        module = ensure_module(s.module, recipe.module);
    } else {
        // The row has no file of its own, so the energy-balance variant must already have loaded
        // its module. The init_eb_mb_pipeline and init_tvl_pipeline methods see to that by calling
        // init_eb_pipeline first.
        module = slot(PipelineVariant::energy_balance).module;
    }
    // Only the passive variant loads the shared microwave modules; the active one relies on
    // init_mw_active_pipeline having run the passive setup before it.
    if (variant == PipelineVariant::passive_microwave) {
        ensure_module(microwave_.hit_module, "microwave_hit");
        ensure_module(microwave_.miss_module, "microwave_miss");
    }
    const char* entry = raygen_entry != nullptr ? raygen_entry : recipe.raygen;
    const char* raygen_step = raygen_entry != nullptr ? raygen_entry : recipe.raygen_step;
    ensure_group(s.raygen[0], OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, entry, raygen_step);
    // Only the forward variant has a second entry. Both go into one pipeline, so a launch can
    // choose between them by its ray-generation record alone.
    if (recipe.second_raygen != nullptr) {
        ensure_group(s.raygen[1], OPTIX_PROGRAM_GROUP_KIND_RAYGEN, module, recipe.second_raygen, recipe.second_raygen);
    }

    // A pipeline can run only the groups linked into it, so the list must hold all that its
    // binding table will name. A backward variant links 5, one ray generation and four shared; the
    // forward variant links 6.
    std::vector<OptixProgramGroup> groups{s.raygen[0]};
    if (s.raygen[1] != nullptr) groups.push_back(s.raygen[1]);
    switch (recipe.family) {
        case PipelineFamily::optical:
            groups.insert(groups.end(), {optical_.miss[0], optical_.miss[1], optical_.hit[0], optical_.hit[1]});
            break;
        case PipelineFamily::microwave:
            ensure_group(microwave_.miss[0], OPTIX_PROGRAM_GROUP_KIND_MISS, microwave_.miss_module,
                         "__miss__mw_radiance", "pg_miss_mw");
            ensure_group(microwave_.hit[0], OPTIX_PROGRAM_GROUP_KIND_HITGROUP, microwave_.hit_module,
                         "__closesthit__mw_radiance", "pg_hit_mw");
            groups.insert(groups.end(), {microwave_.miss[0], microwave_.hit[0]});
            break;
        case PipelineFamily::energy_balance:
            // These groups are shared by the three variants of the family. Whichever call comes
            // first makes them, and all three use the same module, so the result does not depend
            // on which it was.
            ensure_group(energy_balance_.miss[0], OPTIX_PROGRAM_GROUP_KIND_MISS, module, "__miss__eb_rrt",
                         "pg_miss_eb");
            // The optical family's boundary filter: the family's turbid walks
            // pass over medium boundaries at a crossing's start as the CPU's do.
            ensure_module(optical_.hit_module, "optical_hit");
            ensure_group(energy_balance_.hit[0], OPTIX_PROGRAM_GROUP_KIND_HITGROUP, module, "__closesthit__eb_rrt",
                         "pg_hit_eb", optical_.hit_module, "__anyhit__medium_boundary");
            groups.insert(groups.end(), {energy_balance_.miss[0], energy_balance_.hit[0]});
            break;
        case PipelineFamily::mesh_energy:
            // These go into the variant's own slot, not the shared set, because they come from its
            // own module; the two mesh variants do not share them.
            ensure_group(s.miss, OPTIX_PROGRAM_GROUP_KIND_MISS, module, "__miss__eb_rrt", "__miss__eb_rrt");
            ensure_group(s.hit, OPTIX_PROGRAM_GROUP_KIND_HITGROUP, module, "__closesthit__eb_rrt",
                         "__closesthit__eb_rrt");
            groups.insert(groups.end(), {s.miss, s.hit});
            break;
    }

    OptixPipelineLinkOptions link{};
    link.maxTraceDepth = recipe.max_trace_depth;
#if OPTIX_ABI_VERSION >= 118
    link.maxTraversableGraphDepth = recipe.traversable_depth;
#endif
    char log[kLogBytes];
    std::size_t log_size = sizeof(log);
    // Held in a local until the stack size is set, so the slot never shows a half-prepared
    // pipeline to the test at the top.
    OptixPipeline made = nullptr;
    check_optix(optixPipelineCreate(context_->optix_context, &pipeline_options_, &link, groups.data(),
                                    static_cast<unsigned>(groups.size()), log, &log_size, &made),
                recipe.pipeline_step);
    const OptixResult stack = optixPipelineSetStackSize(made, 0, 0, kContinuationStack, recipe.traversable_depth);
    if (stack != OPTIX_SUCCESS) {
        // A pipeline without its stack size is not usable: the retry links anew.
        optixPipelineDestroy(made);
        check_optix(stack, recipe.stack_step);
    }
    s.pipeline = made;
    // Set together with the handle and cleared with it in cleanup, so either of the two tests
    // above gives the same answer.
    s.created = true;
}

void Simulator::ensure_backward_pipeline(bool reflected_sampled, bool reflected_reconstructed, bool thermal_sampled,
                                         bool sif_state, bool thermal) {
    // The optical groups must exist before the variant can be linked, and init makes them on the
    // first call.
    init();
    create_variant(
        choose_backward_variant(reflected_sampled, reflected_reconstructed, thermal_sampled, sif_state, thermal));
}

void Simulator::ensure_dynamic_backward_pipeline(bool turbid, bool diffuse, bool turbid_diffuse) {
    init();
    const PipelineVariant variant = choose_dynamic_backward_variant(turbid, diffuse, turbid_diffuse);
    // Only the two diffuse rows have a turbid_raygen. Turbid with diffuse therefore runs
    // "__raygen__backward_turbid" from the diffuse module. Turbid alone finds null here and falls
    // back to its row's raygen, which is already the turbid entry.
    create_variant(variant, turbid ? variant_recipe(variant).turbid_raygen : nullptr);
}

void Simulator::ensure_forward_pipeline(bool constant) {
    init();
    create_variant(constant ? PipelineVariant::forward_constant : PipelineVariant::forward);
}

void Simulator::ensure_flux_pipeline(bool constant) {
    init();
    create_variant(constant ? PipelineVariant::flux_constant : PipelineVariant::flux);
}

void Simulator::ensure_lidar_pipeline(bool constant) {
    init();
    create_variant(constant ? PipelineVariant::lidar_constant : PipelineVariant::lidar);
}

void Simulator::ensure_four_component_pipeline() {
    init();
    create_variant(PipelineVariant::four_component);
}

void Simulator::init_mw_pipeline() {
    // The microwave pipeline links no optical groups, but its modules are compiled with the
    // options that init sets.
    init();
    create_variant(PipelineVariant::passive_microwave);
}

void Simulator::init_mw_active_pipeline() {
    // The passive setup comes first because it loads the microwave modules from which both
    // variants' miss and hit groups are made.
    init_mw_pipeline();
    create_variant(PipelineVariant::active_microwave);
}

void Simulator::init_eb_pipeline() {
    init();
    create_variant(PipelineVariant::energy_balance);
}

void Simulator::init_eb_mb_pipeline() {
    // The multiband row has no module of its own and takes the one this call puts in the
    // energy-balance slot.
    init_eb_pipeline();
    create_variant(PipelineVariant::energy_balance_multiband);
}

void Simulator::init_tvl_pipeline() {
    init_eb_pipeline();
    create_variant(PipelineVariant::turbid_leaf);
}

void Simulator::init_eb_mb_mesh_pipeline(bool constant) {
    // No energy-balance setup is needed, since the mesh variants bring their own module, miss and
    // hit groups.
    init();
    create_variant(constant ? PipelineVariant::energy_balance_mesh_constant : PipelineVariant::energy_balance_mesh);
}

// Destroys things in the reverse of the order they depend on each other: tables, pipelines,
// program groups, then modules. Each handle is nulled as it goes, so the destructor can run this
// again after an earlier call without destroying anything twice.
void Simulator::cleanup() {
    free_buffers();
    free_microwave();
    free_energy_balance();
    free_leaf_rrt();
    free_tables();
    if (buffers_.transport_status != nullptr) cuda::release(buffers_.transport_status);
    buffers_.transport_status = nullptr;
    const auto destroy_group = [](OptixProgramGroup& g) {
        if (g != nullptr) optixProgramGroupDestroy(g);
        g = nullptr;
    };
    const auto destroy_module = [](OptixModule& m) {
        if (m != nullptr) optixModuleDestroy(m);
        m = nullptr;
    };
    // All pipelines go before any group, because one shared group can be linked into many of them.
    for (VariantSlot& s : slots_) {
        if (s.pipeline != nullptr) optixPipelineDestroy(s.pipeline);
        s.pipeline = nullptr;
        s.created = false;
    }
    for (SharedGroups* shared : {&optical_, &microwave_, &energy_balance_}) {
        for (OptixProgramGroup& g : shared->miss) destroy_group(g);
        for (OptixProgramGroup& g : shared->hit) destroy_group(g);
    }
    for (VariantSlot& s : slots_) {
        for (OptixProgramGroup& g : s.raygen) destroy_group(g);
        destroy_group(s.miss);
        destroy_group(s.hit);
    }
    // Modules wait until every group is gone, as a group can use another family's module: the
    // energy-balance hit group takes its any-hit program from the optical hit module.
    for (SharedGroups* shared : {&optical_, &microwave_, &energy_balance_}) {
        destroy_module(shared->hit_module);
        destroy_module(shared->miss_module);
    }
    for (VariantSlot& s : slots_) destroy_module(s.module);
    // Lets a later init build everything anew; if it stayed true, the variants would be linked
    // with null groups.
    initialised_ = false;
}

}  // namespace tarn::optix
