// Pipelines as the test library records them: per variant the module file,
// the entries in the order the pipeline links them, the link and stack
// values, the compile options of its modules and its own; the caching, the
// creation order of dependent families, the failures' step names and the
// retry after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "optix/simulator/launch_params.h"
#include "optix/simulator/pipeline_variants.h"
#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace {

using tarn::optix::PipelineVariant;
using tarn::optix::Simulator;

// What the recorded calls say about the pipelines they created.
struct Recorded {
    // One entry per counted creation; module_lines holds the raw line at the same index.
    std::vector<std::string> module_files;              // in creation order
    // Same index as pipeline_lines. Stack lines are kept apart, as a pipeline whose stack call was
    // refused has none.
    std::vector<std::vector<std::string>> pipelines;     // linked groups, described by file and entry
    std::vector<std::string> module_lines, pipeline_lines, stack_lines;
    // Counts successful creations after the offset, whether or not a pipeline links the group.
    int group_creations = 0;
};

// Returns the text from the key up to the next space or closing bracket, or to the line's end if
// neither follows: "depth=" in "depth=2 payloads=2)" gives "2". A missing key gives an empty
// string, the same as an empty value. The first occurrence wins, so a key that is also the tail of
// another, as "depth=" is of "graph_depth=", finds whichever stands first on the line.
std::string field(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size();
    return line.substr(start, line.find_first_of(" )", start) - start);
}

// Objects are named from all calls; only those from offset `from` on count.
Recorded parse(const std::string& calls, std::size_t from = 0) {
    Recorded r;
    std::map<std::string, std::string> module_file;  // "m3" -> file
    std::map<std::string, std::string> group;        // "g5" -> "raygen file:entry ..."
    std::istringstream lines(calls);
    std::string line;
    // Offset of the current line's start in the whole log. The getline call drops the newline,
    // hence the extra 1 when advancing. A caller passes the log's size at some moment as `from`,
    // so the first line written after it is the first to count.
    std::size_t position = 0;
    while (std::getline(lines, line)) {
        const bool counts = position >= from;
        position += line.size() + 1;
        // A refused call created no object, so it must add neither a name nor a count.
        if (line.find("refused") != std::string::npos) continue;
        const std::string args = line.substr(line.find('(') + 1);
        if (line.rfind("optixModuleCreateWithTasks(", 0) == 0) {
            const std::string serial = args.substr(0, args.find(' '));
            // The log identifies a module by its input size, which the module directory maps back
            // to a file name. This works as long as the test's module files differ in size.
            module_file[serial] = tarn::test::ModuleDirectory::module_of_size(std::stoul(field(line, "input=")));
            // The name is stored before this test on purpose: a pipeline created after the offset
            // links groups whose modules, such as optical_hit, were created before it.
            if (!counts) continue;
            r.module_files.push_back(module_file[serial]);
            r.module_lines.push_back(line);
        } else if (line.rfind("optixProgramGroupCreate(", 0) == 0) {
            // Adds 1 for a counted line and 0 for an earlier one.
            r.group_creations += counts;
            // Drops the closing bracket, then reads serial, kind and entries. With m3 created from
            // forward_flux, "g5 raygen m3:__raygen__flux" is stored under g5 as "raygen
            // forward_flux:__raygen__flux". A hit group with two programs gets both, separated by
            // a space.
            std::istringstream words(args.substr(0, args.size() - 1));
            std::string serial, kind, entry, text;
            words >> serial >> kind;
            text = kind;
            while (words >> entry) {
                const std::size_t colon = entry.find(':');
                text += " " + module_file[entry.substr(0, colon)] + entry.substr(colon);
            }
            // Stored for groups before the offset too, since later pipelines refer to them by
            // serial.
            group[serial] = text;
        } else if (line.rfind("optixPipelineCreate(", 0) == 0) {
            std::vector<std::string> linked;
            // The serials are separated by commas without spaces, so field() returns the whole
            // list, and their order is the order in which the pipeline links them.
            std::istringstream serials(field(line, "groups="));
            std::string serial;
            while (std::getline(serials, serial, ',')) linked.push_back(group[serial]);
            if (!counts) continue;
            r.pipelines.push_back(linked);
            r.pipeline_lines.push_back(line);
        } else if (counts && line.rfind("optixPipelineSetStackSize(", 0) == 0) {
            r.stack_lines.push_back(line);
        }
    }
    return r;
}

// Expected groups of an optical pipeline, in link order. The comparison covers the whole list, so
// a second raygen entry has to stand between the first and the miss groups. The four groups after
// the raygen entries are the ones init() creates and the optical variants share.
std::vector<std::string> optical(const std::string& file, const std::string& entry,
                                 const std::string& second = "") {
    std::vector<std::string> groups{"raygen " + file + ":" + entry};
    if (!second.empty()) groups.push_back("raygen " + file + ":" + second);
    groups.insert(groups.end(), {"miss optical_miss:__miss__radiance", "miss optical_miss:__miss__shadow",
                                 "hitgroup optical_hit:__closesthit__radiance optical_hit:__anyhit__medium_boundary",
                                 "hitgroup optical_hit:__closesthit__shadow"});
    return groups;
}

// The two microwave variants differ in their raygen file and entry alone; the miss and hit groups
// come from common files.
std::vector<std::string> microwave(const std::string& entry) {
    return {"raygen " + std::string(entry == "__raygen__passive_mw" ? "passive_microwave" : "active_microwave") + ":" +
                entry,
            "miss microwave_miss:__miss__mw_radiance", "hitgroup microwave_hit:__closesthit__mw_radiance"};
}

// The turbid family's hit group runs the optical boundary filter too; the
// mesh families meet no medium boundary.
std::vector<std::string> energy(const std::string& file, const std::string& entry) {
    // True for the constant mesh file too, since just the start of the name is compared. Mesh
    // files bring their own miss and hit programs, while the others take theirs from
    // energy_balance_radiation.
    const bool mesh = file.rfind("energy_balance_radiation_mesh", 0) == 0;
    const std::string groups_file = mesh ? file : "energy_balance_radiation";
    return {"raygen " + file + ":" + entry, "miss " + groups_file + ":__miss__eb_rrt",
            "hitgroup " + groups_file + ":__closesthit__eb_rrt" +
                (mesh ? "" : " optical_hit:__anyhit__medium_boundary")};
}

// One way to create a pipeline and what the log must then show. Several rows may share a variant
// when a flag changes the raygen entry but not the variant.
struct VariantRow {
    const char* name;
    std::function<void(Simulator&)> create;
    PipelineVariant variant;
    // The list is complete and ordered: files of a pipeline that is created first as a dependency
    // belong in it, while optical_hit and optical_miss, loaded by init(), do not.
    std::vector<std::string> new_files;  // module files created after init
    // A dependent family creates its base pipeline first, so the one the row asks for is the last.
    std::vector<std::string> linked;     // of the last pipeline created
    // The trace depth given at link time: 2 for the optical and microwave rows, 1 for the energy
    // balance ones.
    unsigned depth;
};

// Guards the order in which the two choosers test their flags when several are set at once.
TEST(PipelineVariantChoice, FlagsAreTestedInTheirPrecedence) {
    using V = PipelineVariant;
    struct Row {
        bool reflected_sampled, reflected_reconstructed, thermal_sampled, sif_state, thermal;
        V expected;
    };
    // Rows two to six turn off the winning flag one after the other while lower ones stay set.
    // This fixes the order as sif_state, thermal, thermal_sampled, reflected_sampled,
    // reflected_reconstructed; with no flag set, the choice is the passive sampled variant.
    const Row backward[] = {
        {false, false, false, false, false, V::backward_passive_sampled},
        {true, true, true, true, true, V::backward_sif_state},
        {true, true, true, false, true, V::backward_thermal},
        {true, true, true, false, false, V::backward_thermal_sampled},
        {true, true, false, false, false, V::backward_reflected_sampled},
        {false, true, false, false, false, V::backward_reflected_reconstructed},
    };
    for (const Row& r : backward) {
        EXPECT_EQ(tarn::optix::choose_backward_variant(r.reflected_sampled, r.reflected_reconstructed,
                                                       r.thermal_sampled, r.sif_state, r.thermal),
                  r.expected);
    }
    struct DynamicRow {
        bool turbid, diffuse, turbid_diffuse;
        V expected;
    };
    // Here diffuse wins over turbid_diffuse, and turbid decides just when both are off.
    const DynamicRow dynamic[] = {
        {false, false, false, V::dynamic_backward},          {true, true, true, V::dynamic_backward_diffuse},
        {true, false, true, V::dynamic_backward_turbid_diffuse}, {true, false, false, V::dynamic_backward_turbid},
    };
    for (const DynamicRow& r : dynamic) {
        EXPECT_EQ(tarn::optix::choose_dynamic_backward_variant(r.turbid, r.diffuse, r.turbid_diffuse), r.expected);
    }
}

using Pipelines = tarn::test::DriverTest;

// Every variant and every choice of entry a creator makes.
std::vector<VariantRow> variant_rows() {
    using V = PipelineVariant;
    const std::string eb = "energy_balance_radiation";
    // For the dynamic diffuse and turbid diffuse variants the turbid flag changes the raygen entry
    // but neither the variant nor the file. The general forward pipeline links two raygen entries,
    // the constant one a single entry. A new variant or entry choice needs a row here to be
    // covered by the tests that loop over this list.
    return {
        {"passive sampled", [](Simulator& s) { s.ensure_backward_pipeline(false, false, false, false, false); },
         V::backward_passive_sampled, {"backward_optical_passive_sampled"},
         optical("backward_optical_passive_sampled", "__raygen__backward"), 2},
        {"reflected sampled", [](Simulator& s) { s.ensure_backward_pipeline(true, false, false, false, false); },
         V::backward_reflected_sampled, {"backward_optical_reflected_sampled"},
         optical("backward_optical_reflected_sampled", "__raygen__backward"), 2},
        {"reflected reconstructed", [](Simulator& s) { s.ensure_backward_pipeline(false, true, false, false, false); },
         V::backward_reflected_reconstructed, {"backward_optical_reflected_reconstructed"},
         optical("backward_optical_reflected_reconstructed", "__raygen__backward"), 2},
        {"sif state", [](Simulator& s) { s.ensure_backward_pipeline(false, false, false, true, false); },
         V::backward_sif_state, {"backward_optical_sif_state"},
         optical("backward_optical_sif_state", "__raygen__backward"), 2},
        {"thermal", [](Simulator& s) { s.ensure_backward_pipeline(false, false, false, false, true); },
         V::backward_thermal, {"backward_optical_thermal"}, optical("backward_optical_thermal", "__raygen__backward"),
         2},
        {"thermal sampled", [](Simulator& s) { s.ensure_backward_pipeline(false, false, true, false, false); },
         V::backward_thermal_sampled, {"backward_optical_thermal_sampled"},
         optical("backward_optical_thermal_sampled", "__raygen__backward"), 2},
        {"dynamic", [](Simulator& s) { s.ensure_dynamic_backward_pipeline(false, false, false); },
         V::dynamic_backward, {"backward_optical"}, optical("backward_optical", "__raygen__backward"), 2},
        {"dynamic turbid", [](Simulator& s) { s.ensure_dynamic_backward_pipeline(true, false, false); },
         V::dynamic_backward_turbid, {"backward_optical_turbid"},
         optical("backward_optical_turbid", "__raygen__backward_turbid"), 2},
        {"dynamic turbid diffuse", [](Simulator& s) { s.ensure_dynamic_backward_pipeline(false, false, true); },
         V::dynamic_backward_turbid_diffuse, {"backward_optical_turbid_diffuse"},
         optical("backward_optical_turbid_diffuse", "__raygen__backward"), 2},
        {"dynamic turbid diffuse, turbid", [](Simulator& s) { s.ensure_dynamic_backward_pipeline(true, false, true); },
         V::dynamic_backward_turbid_diffuse, {"backward_optical_turbid_diffuse"},
         optical("backward_optical_turbid_diffuse", "__raygen__backward_turbid"), 2},
        {"dynamic diffuse", [](Simulator& s) { s.ensure_dynamic_backward_pipeline(false, true, false); },
         V::dynamic_backward_diffuse, {"backward_optical_diffuse"},
         optical("backward_optical_diffuse", "__raygen__backward"), 2},
        {"dynamic diffuse, turbid", [](Simulator& s) { s.ensure_dynamic_backward_pipeline(true, true, false); },
         V::dynamic_backward_diffuse, {"backward_optical_diffuse"},
         optical("backward_optical_diffuse", "__raygen__backward_turbid"), 2},
        {"forward", [](Simulator& s) { s.ensure_forward_pipeline(false); }, V::forward, {"forward_optical"},
         optical("forward_optical", "__raygen__forward", "__raygen__forward_turbid"), 2},
        {"forward constant", [](Simulator& s) { s.ensure_forward_pipeline(true); }, V::forward_constant,
         {"forward_optical_constant"}, optical("forward_optical_constant", "__raygen__forward"), 2},
        {"flux", [](Simulator& s) { s.ensure_flux_pipeline(false); }, V::flux, {"forward_flux"},
         optical("forward_flux", "__raygen__flux"), 2},
        {"flux constant", [](Simulator& s) { s.ensure_flux_pipeline(true); }, V::flux_constant,
         {"forward_flux_constant"}, optical("forward_flux_constant", "__raygen__flux"), 2},
        {"lidar", [](Simulator& s) { s.ensure_lidar_pipeline(false); }, V::lidar, {"time_resolved_active"},
         optical("time_resolved_active", "__raygen__lidar"), 2},
        {"lidar constant", [](Simulator& s) { s.ensure_lidar_pipeline(true); }, V::lidar_constant,
         {"time_resolved_active_constant"}, optical("time_resolved_active_constant", "__raygen__lidar"), 2},
        {"four component", [](Simulator& s) { s.ensure_four_component_pipeline(); }, V::four_component,
         {"four_component"}, optical("four_component", "__raygen__four_component"), 2},
        {"passive microwave", [](Simulator& s) { s.init_mw_pipeline(); }, V::passive_microwave,
         {"passive_microwave", "microwave_hit", "microwave_miss"}, microwave("__raygen__passive_mw"), 2},
        {"active microwave", [](Simulator& s) { s.init_mw_active_pipeline(); }, V::active_microwave,
         {"passive_microwave", "microwave_hit", "microwave_miss", "active_microwave"},
         microwave("__raygen__active_mw"), 2},
        {"energy balance", [](Simulator& s) { s.init_eb_pipeline(); }, V::energy_balance, {eb},
         energy(eb, "__raygen__eb_rrt"), 1},
        {"multiband energy balance", [](Simulator& s) { s.init_eb_mb_pipeline(); }, V::energy_balance_multiband,
         {eb}, energy(eb, "__raygen__eb_rrt_multiband"), 1},
        {"turbid leaf", [](Simulator& s) { s.init_tvl_pipeline(); }, V::turbid_leaf, {eb},
         energy(eb, "__raygen__turbid_leaf_rrt"), 1},
        {"mesh multiband", [](Simulator& s) { s.init_eb_mb_mesh_pipeline(false); }, V::energy_balance_mesh,
         {"energy_balance_radiation_mesh"}, energy("energy_balance_radiation_mesh", "__raygen__eb_rrt_multiband"), 1},
        {"mesh multiband constant", [](Simulator& s) { s.init_eb_mb_mesh_pipeline(true); },
         V::energy_balance_mesh_constant, {"energy_balance_radiation_mesh_constant"},
         energy("energy_balance_radiation_mesh_constant", "__raygen__eb_rrt_multiband"), 1},
    };
}

// The levels of the traversable graph under `handle` as the recorded builds
// give it: a geometry structure is one, an instance structure one above the
// deepest structure its instances name.
unsigned graph_levels(const tarn::test::OptixTestLibraryControls& library, OptixTraversableHandle handle) {
    // Follows the handles recursively. A handle without a recorded build counts as 0 levels. A
    // geometry structure has no instances, so the loop is skipped and it counts as 1; an instance
    // structure over geometry structures gives 1 + 1 = 2.
    const TarnTestOptixBuild* build = library.recorded_build(handle);
    if (build == nullptr) return 0;
    unsigned below = 0;
    const auto* instances = static_cast<const OptixInstance*>(build->instances);
    for (unsigned i = 0; i < build->instance_count; ++i) {
        // The deepest branch counts, not the sum, because a ray passes down one branch at a time.
        below = std::max(below, graph_levels(library, instances[i].traversableHandle));
    }
    return 1 + below;
}

// Every variant traces the scene's instance structure over its meshes'
// geometry structures: it declares at least that graph's depth, the same at
// link time and with its stack size (a deeper graph than declared is
// undefined on a device).
// Every module and the pipeline name the launch block the programs read as
// "params", with its size.
TEST_F(Pipelines, EveryVariantLinksItsFilesEntriesAndValues) {
    build_scene(1, 1);
    const unsigned traced_levels = graph_levels(library_, scene_->traversable());
    // Guards the test itself: with fewer than two levels, the depth comparison below would say
    // little about instanced scenes.
    ASSERT_GE(traced_levels, 2u) << "the scene is traced through its instances";
    const std::string params_size = std::to_string(sizeof(tarn::optix::LaunchParams));
    for (const VariantRow& row : variant_rows()) {
        SCOPED_TRACE(row.name);
        // A new simulator per row, so pipelines and modules cached for an earlier row cannot hide
        // a creation this row expects.
        simulator_.reset();
        simulator().init();
        // Taken after init() so that the shared optical modules and groups are left out of the
        // counts, though parse() still learns their names from the earlier part of the log.
        const std::size_t after_init = calls().size();
        row.create(simulator());
        row.create(simulator());  // cached: creates nothing more
        const Recorded r = parse(calls(), after_init);
        // Compares the whole list, so a second load of a file by the repeated create call would
        // also show up here.
        EXPECT_EQ(r.module_files, row.new_files);
        ASSERT_FALSE(r.pipelines.empty());
        EXPECT_EQ(r.pipelines.back(), row.linked);
        // Checks that the simulator hands out a pipeline under this variant, which the log alone
        // cannot tell.
        EXPECT_NE(simulator().pipeline(row.variant), nullptr);
        EXPECT_EQ(field(r.pipeline_lines.back(), "depth="), std::to_string(row.depth));
        EXPECT_EQ(field(r.pipeline_lines.back(), "payloads="), "2");
        EXPECT_EQ(field(r.pipeline_lines.back(), "attributes="), "2");
        EXPECT_EQ(field(r.pipeline_lines.back(), "params="), "params");
        ASSERT_FALSE(r.stack_lines.empty());
        const std::string& stack = r.stack_lines.back();
        // The graph depth is the last number of the line, between the last space and the closing
        // bracket. For a line ending in " 0 0 4096 2)", the length size - 1 - depth_at is 1 and
        // the result is "2".
        const std::size_t depth_at = stack.rfind(' ') + 1;
        const std::string declared = stack.substr(depth_at, stack.size() - 1 - depth_at);
        // The arguments in order are the direct callable stack sizes from traversal and from
        // state, the continuation stack size and the traversable graph depth. The leading space
        // keeps the first 0 from matching the tail of a longer number.
        EXPECT_NE(stack.find(" 0 0 4096 " + declared + ")"), std::string::npos) << stack;
        // At least, not equal: a declared depth above the scene's real one is allowed.
        EXPECT_GE(std::stoul(declared), traced_levels);
        // Interface versions from 118 (OptiX 9.1) on also take the size and
        // the graph depth at compile and link time.
        const bool sizes = OPTIX_ABI_VERSION >= 118;
        // For older interface versions the log has no such key, so field() gives an empty string
        // and the same comparison serves both cases.
        EXPECT_EQ(field(r.pipeline_lines.back(), "params_size="), sizes ? params_size : "");
        for (const std::string& line : r.module_lines) {
            EXPECT_EQ(field(line, "params_size="), sizes ? params_size : "") << line;
        }
        // Ties the depth given at link time to the one given with the stack size, as read from the
        // stack line above.
        EXPECT_EQ(field(r.pipeline_lines.back(), "graph_depth="), sizes ? declared : "");
    }
}

// The module files nvcc built hold every entry a variant asks of them: the
// test library offers a PTX module's ".entry" functions alone, as a driver
// does.
TEST_F(Pipelines, EveryVariantFindsItsEntriesInTheBuiltModuleFiles) {
#ifndef TARN_TEST_OPTIX_MODULE_DIR
    // Reported as skipped rather than passed, so a build without nvcc does not look as if the
    // entries had been checked.
    GTEST_SKIP() << "no nvcc in this build: no module files were built";
#else
    for (const VariantRow& row : variant_rows()) {
        SCOPED_TRACE(row.name);
        // Marks where this row's calls begin, so that a failure lists its own refusals and not
        // those of earlier rows.
        const std::size_t before = calls().size();
        // A separate simulator on the fixture's context that reads the built modules in place of
        // the fixture's generated ones. There is no explicit init(): the create call has to bring
        // up what it needs.
        Simulator built(context_, TARN_TEST_OPTIX_MODULE_DIR);
        try {
            row.create(built);
        } catch (const std::exception& e) {
            // The exception names the failed step; the refused lines of the log add which call was
            // turned down. The failure is recorded without leaving the loop, so one run reports on
            // all variants.
            std::string refusals;
            std::istringstream lines(calls().substr(before));
            for (std::string line; std::getline(lines, line);) {
                if (line.find("refused") != std::string::npos) refusals += line + "\n";
            }
            ADD_FAILURE() << e.what() << "\n" << refusals;
        }
        EXPECT_NE(built.pipeline(row.variant), nullptr);
    }
#endif
}

TEST_F(Pipelines, InitBuildsTheSharedGroupsOnceAndDependentFamiliesFirst) {
    simulator().init();
    // The second call must add nothing: the whole log is parsed below and still shows two modules
    // and four groups.
    simulator().init();
    Recorded r = parse(calls());
    EXPECT_EQ(r.module_files, (std::vector<std::string>{"optical_hit", "optical_miss"}));
    // Two miss groups and two hit groups, for radiance and shadow rays.
    EXPECT_EQ(r.group_creations, 4);

    struct Row {
        std::function<void(Simulator&)> create;
        std::vector<std::string> raygen_order;  // first group of each pipeline, in creation order
    };
    // The active microwave pipeline is created after the passive one, and the multiband and turbid
    // leaf pipelines after the plain energy balance one. The order is read from the raygen groups,
    // since the energy balance pipelines share one module file and a list of files could not tell
    // them apart.
    const Row rows[] = {
        {[](Simulator& s) { s.init_mw_active_pipeline(); },
         {"raygen passive_microwave:__raygen__passive_mw", "raygen active_microwave:__raygen__active_mw"}},
        {[](Simulator& s) { s.init_eb_mb_pipeline(); },
         {"raygen energy_balance_radiation:__raygen__eb_rrt",
          "raygen energy_balance_radiation:__raygen__eb_rrt_multiband"}},
        {[](Simulator& s) { s.init_tvl_pipeline(); },
         {"raygen energy_balance_radiation:__raygen__eb_rrt",
          "raygen energy_balance_radiation:__raygen__turbid_leaf_rrt"}},
    };
    for (const Row& row : rows) {
        simulator_.reset();
        // The log runs on across simulators, so a new one needs a new starting offset.
        const std::size_t before = calls().size();
        // Called without init() on purpose: the two optical modules checked next show that the
        // creator initialises the simulator first.
        row.create(simulator());
        r = parse(calls(), before);
        // Stops the test before the two index accesses if fewer modules were loaded.
        ASSERT_GE(r.module_files.size(), 2u);
        EXPECT_EQ(r.module_files[0], "optical_hit");
        EXPECT_EQ(r.module_files[1], "optical_miss");
        std::vector<std::string> raygens;
        // The raygen group stands first in a pipeline's list, so front() identifies the pipeline.
        for (const auto& linked : r.pipelines) raygens.push_back(linked.front());
        EXPECT_EQ(raygens, row.raygen_order);
    }
}

// Each row runs twice. A clean run gives the number of live handles to expect; then a second
// simulator fails once, is retried and must end with the same numbers. A handle left behind by the
// failed attempt would make a count too high.
TEST_F(Pipelines, AFailedStepNamesItselfAndTheRetryLeavesNoExtraHandles) {
    struct Row {
        // An empty name means that the row causes its failure through `arm` alone, by removing a
        // module file or scripting a module's compilation.
        const char* function;  // armed in the test library ("" for none)
        std::function<void(tarn::test::OptixTestLibraryControls&, tarn::test::ModuleDirectory&)> arm;
        std::function<void(Simulator&)> create;
        PipelineVariant variant;
        std::string message;
    };
    const auto none = [](auto&, auto&) {};
    // 7001 is the result code the test arms, and it must reappear in the message after the step's
    // name. The three armed functions cover failures at different stages: linking the pipeline,
    // creating a program group and setting the stack size once the pipeline already exists.
    const Row rows[] = {
        {"optixPipelineCreate", none, [](Simulator& s) { s.ensure_backward_pipeline(false, false, false, false, true); },
         PipelineVariant::backward_thermal, "OptiX: pipeline_backward_thermal (7001)"},
        {"optixProgramGroupCreate", none, [](Simulator& s) { s.init_mw_pipeline(); },
         PipelineVariant::passive_microwave, "OptiX: pg_raygen_mw (7001)"},
        {"optixPipelineSetStackSize", none, [](Simulator& s) { s.ensure_lidar_pipeline(false); },
         PipelineVariant::lidar, "OptiX: stack_lidar (7001)"},
        {"", [](auto&, auto& dir) { dir.remove("four_component.ptx"); },
         [](Simulator& s) { s.ensure_four_component_pipeline(); }, PipelineVariant::four_component,
         "Cannot open PTX file: " + modules_.path() + "/four_component.ptx"},
        {"", [](auto& library, auto&) {
             // Static because the array is used by the creation that follows, after this lambda
             // has returned.
             static const unsigned spawns[] = {1, 0};
             library.script_module(spawns, 2, 1, 7250, OPTIX_MODULE_COMPILE_STATE_COMPLETED);
         },
         [](Simulator& s) { s.ensure_four_component_pipeline(); }, PipelineVariant::four_component,
         "Module create failed: four_component"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // The handles a clean creation leaves.
        simulator_.reset();
        // This run creates the same set as the one below: the shared groups, the row's variant and
        // the constant forward pipeline. A variant added to one run has to be added to the other,
        // or the counts no longer compare.
        simulator().init();
        row.create(simulator());
        simulator().ensure_forward_pipeline(true);
        const int modules = library_.live("modules"), groups = library_.live("program groups"),
                  pipelines = library_.live("pipelines");
        // Destroys the reference simulator, so its handles are not counted again with those of the
        // next one.
        simulator_.reset();

        simulator().init();
        // Armed after init(), so the shared modules and groups succeed and the failure falls in
        // the row's own creation.
        if (*row.function != '\0') library_.fail(row.function, 7001);
        row.arm(library_, modules_);
        // Keeps what the failing creation prints out of the test's output. GoogleTest allows one
        // stderr capture at a time, so it has to be ended below before the next row starts
        // another.
        testing::internal::CaptureStderr();
        try {
            row.create(simulator());
            // Reached just when the creation did not throw; ADD_FAILURE records this without
            // leaving the loop, so the capture is still closed.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
        testing::internal::GetCapturedStderr();
        // A failed creation must not leave a half-built pipeline behind, as the simulator would
        // then take it for a cached one.
        EXPECT_EQ(simulator().pipeline(row.variant), nullptr);
        // Code 0 disarms the function; the module script is cleared next. Both have to happen
        // before the forward pipeline is created, or that would fail as well.
        if (*row.function != '\0') library_.fail(row.function, 0);
        library_.script_module(nullptr, 0, UINT32_MAX, 0, OPTIX_MODULE_COMPILE_STATE_COMPLETED);
        // Other variants are unaffected.
        simulator().ensure_forward_pipeline(true);
        EXPECT_NE(simulator().pipeline(PipelineVariant::forward_constant), nullptr);
        // Brings back the file that the four component row removed, so the retry can open it.
        modules_.write_all_modules();
        // Same simulator as in the failed attempt, which shows that the failure itself is not
        // cached and that no new init() is needed.
        row.create(simulator());
        EXPECT_NE(simulator().pipeline(row.variant), nullptr);
        // Exact equality catches both leaked handles and parts that the retry created a second
        // time.
        EXPECT_EQ(library_.live("modules"), modules);
        EXPECT_EQ(library_.live("program groups"), groups);
        EXPECT_EQ(library_.live("pipelines"), pipelines);
    }
}

}  // namespace
