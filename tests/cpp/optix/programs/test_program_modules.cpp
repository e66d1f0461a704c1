// The module files and PTX kernel files nvcc built beside the module, read
// as text: every module file offers the entries of its row in the module
// list and calls nothing but the OptiX intrinsics, each with the operands the
// intrinsics' table declares; it declares the launch block the pipelines
// name, and it is its program build byte for byte. The module files are not
// assembled here (sixteen ptxas runs take minutes): the build assembled each
// program build, with the intrinsics declared, and the stack reports it kept
// show every program build's frames within the pipelines' continuation
// stack. The kernel files are assembled here, each alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "optix/simulator/launch_params.h"
#include "optix/simulator/microwave_params.h"
#include "optix/simulator/module_file_contents.h"
#include "tests/cpp/optix/programs/ptx_text.h"

namespace tarn::optix {

// A row shows as its module file in the tests' names and messages.
void PrintTo(const ModuleFileContents& m, std::ostream* out) { *out << m.file; }

}  // namespace tarn::optix

namespace {

using tarn::optix::kModuleFileContents;
using tarn::optix::ModuleFileContents;
using tarn::test::foreign_call_problems;
using tarn::test::read_intrinsics;
using tarn::test::read_ptx;

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::set<std::string> words(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

const std::map<std::string, tarn::test::IntrinsicSignature>& intrinsics() {
    static const auto table = read_intrinsics(read_file(TARN_TEST_OPTIX_INTRINSICS));
    return table;
}

// A program source that calls no device math library function: its PTX
// holds no fused multiply-add at all, since a contraction of ours would part
// the device's results from the CPU's (the library's own are its business).
const std::set<std::string> kContractionFreeSources = {"optical_hit", "optical_miss", "four_component", "microwave_hit",
                                                       "microwave_miss"};

// The entries whose walks may cross the tiles of a periodic scene 2**31 - 1
// times, or (the microwave programs, whose records are their own) 4096 times
// per surface a path meets, with where their launch record holds the stop
// word: each reads it, so that its walks end on Ctrl-C. (LiDAR beams and the
// single-band energy balance do not wrap.)
const std::map<std::string, long> kTileWalkEntries = {
    {"__raygen__backward", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__backward_turbid", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__forward", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__forward_turbid", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__flux", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__four_component", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__turbid_leaf_rrt", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__eb_rrt_multiband", offsetof(tarn::optix::LaunchParams, stop_word)},
    {"__raygen__passive_mw", offsetof(tarn::optix::MicrowaveLaunchParams, stop_word)},
    {"__raygen__active_mw", offsetof(tarn::optix::MicrowaveLaunchParams, stop_word)}};

// Whether `function`, or a function it calls, loads the launch block's
// bytes at `offset` (8 of them).
bool loads_launch_word(const tarn::test::PtxText& ptx, const std::string& function, long offset,
                       std::set<std::string>& seen) {
    if (!seen.insert(function).second) return false;
    const auto loads = ptx.const_loads.find(function);
    if (loads != ptx.const_loads.end())
        for (const tarn::test::PtxConstLoad& l : loads->second)
            if (l.symbol == "params" && l.offset <= offset && offset + 8 <= l.offset + l.bytes) return true;
    for (const tarn::test::PtxCall& call : ptx.calls)
        if (call.caller == function && loads_launch_word(ptx, call.callee, offset, seen)) return true;
    return false;
}

// Whether `function` reads volatile memory inside a loop: in a loop of its
// own, or anywhere in a function it calls from inside one (or anywhere when
// `looping`, itself called from inside one). The programs' one volatile read
// is the stop word's (common/sampling/walk_stop.h), so that each look at it
// reads the word again.
bool reads_volatile_in_loop(const tarn::test::PtxText& ptx, const std::string& function, bool looping,
                            std::set<std::pair<std::string, bool>>& seen) {
    if (!seen.insert({function, looping}).second) return false;
    static const tarn::test::PtxLoops none;
    const auto found = ptx.loops.find(function);
    const tarn::test::PtxLoops& loops = found != ptx.loops.end() ? found->second : none;
    for (const int at : loops.volatile_loads)
        if (looping || loops.contains(at)) return true;
    for (const tarn::test::PtxCall& call : ptx.calls) {
        if (call.caller != function) continue;
        if (reads_volatile_in_loop(ptx, call.callee, looping || loops.contains(call.at), seen)) return true;
    }
    return false;
}

bool reads_volatile_in_loop(const tarn::test::PtxText& ptx, const std::string& entry) {
    std::set<std::pair<std::string, bool>> seen;
    return reads_volatile_in_loop(ptx, entry, false, seen);
}

TEST(PtxReading, FindsEntriesCallsAndRegistersAndChecksForeignCalls) {
    const std::string text =
        "// a comment { with braces; }\n"
        ".version 9.0\n.target sm_75\n.address_size 64\n"
        ".visible .const .align 8 .b8 params[1824];\n"
        ".extern .func (.param .b32 r) undeclared_elsewhere\n(\n\t.param .b32 a\n);\n"
        ".weak .func  (.param .b64 func_retval0)\nwide(\n\t.param .b64 p\n);\n"
        ".weak .func  (.param .b64 func_retval0)\nwide(\n\t.param .b64 p\n)\n{\n\t.reg .b64 %rd<3>;\n"
        "\t{ // a call sequence\n\t.param .b64 param0;\n\tcall.uni (retval0), \n\tinner, \n\t(\n\tparam0\n\t);\n\t}\n"
        "\tld.const.v2.u64 \t{%rd1, %rd2}, [params+1808];\n\tret;\n}\n"
        ".visible .entry __raygen__a()\n{\n\t.reg .b32 %r<4>;\n\t.reg .f32 %f<3>;\n\t.reg .b64 %rd<2>;\n"
        "\tcall (%r1), _optix_get_launch_index_x, ();\n\tld.const.u32 \t%r3, [params];\n"
        "\tcall (%f1, %f2), _optix_get_triangle_barycentrics, ();\n"
        "\tcall (%r2), _optix_get_ray_tmax, ();\n"
        "\tcall (%rd1), _optix_get_transform_list_handle, (%r1, %r2);\n"
        "\tcall _optix_set_payload, (0, %r3);\n"
        "\tcall.uni tail, ();\n\tcall.uni \n\twide, \n\t(\n\t%rd1\n\t);\n"
        "\tcall.uni %rd1, (%r1), prototype_1;\n}\n";
    const tarn::test::PtxText ptx = read_ptx(text);
    EXPECT_EQ(ptx.entries, (std::set<std::string>{"__raygen__a"}));
    EXPECT_EQ(ptx.defined, (std::set<std::string>{"__raygen__a", "wide"}));
    EXPECT_EQ(ptx.declared, (std::set<std::string>{"undeclared_elsewhere"}));
    ASSERT_EQ(ptx.calls.size(), 9u);
    EXPECT_EQ(ptx.calls[0].caller, "wide");
    EXPECT_EQ(ptx.calls[0].callee, "inner");
    EXPECT_EQ(ptx.calls[2].results, (std::vector<std::string>{"%f1", "%f2"}));
    EXPECT_EQ(ptx.calls[7].operands, (std::vector<std::string>{"%rd1"}));
    EXPECT_EQ(ptx.registers.at("__raygen__a").at("%rd"), ".b64");
    EXPECT_EQ(ptx.globals.back(), ".visible .const .align 8 .b8 params[1824]");
    ASSERT_EQ(ptx.const_loads.at("wide").size(), 1u);
    EXPECT_EQ(ptx.const_loads.at("wide")[0].symbol, "params");
    EXPECT_EQ(ptx.const_loads.at("wide")[0].offset, 1808);
    EXPECT_EQ(ptx.const_loads.at("wide")[0].bytes, 16);
    ASSERT_EQ(ptx.const_loads.at("__raygen__a").size(), 1u);
    EXPECT_EQ(ptx.const_loads.at("__raygen__a")[0].offset, 0);
    EXPECT_EQ(ptx.const_loads.at("__raygen__a")[0].bytes, 4);
    // Every fault of the foreign calls is named; the right calls and the
    // call of a defined function pass.
    const std::vector<std::string> expected = {
        "declares the external function undeclared_elsewhere",
        "wide calls inner, which is no OptiX intrinsic",
        "__raygen__a calls _optix_get_ray_tmax: results 0 (%r2) is i32, not f32",
        "__raygen__a calls _optix_get_transform_list_handle with 2 operands, not 1",
        "__raygen__a calls _optix_set_payload: operands 0 (0) is not a register, not i32",
        "__raygen__a calls tail, which is no OptiX intrinsic",
        "__raygen__a calls %rd1 (a call through a pointer), which is no OptiX intrinsic",
    };
    EXPECT_EQ(foreign_call_problems(ptx, intrinsics()), expected);
}

// A loop is the text between a label and a branch back to it; a read before
// the loop, or a branch forward, is in none.
TEST(PtxReading, FindsLoopsAndTheVolatileReadsInThem) {
    const std::string text =
        ".func (.param .b32 func_retval0) stop_read(.param .b64 p)\n{\n\t.reg .b32 %r<2>;\n\t.reg .b64 %rd<2>;\n"
        "\tld.param.u64 \t%rd1, [p];\n\tld.volatile.u32 \t%r1, [%rd1];\n\tst.param.b32 \t[func_retval0], %r1;\n"
        "\tret;\n}\n"
        ".visible .entry __raygen__calls_in_loop()\n{\n\t.reg .pred %p<2>;\n\t.reg .b32 %r<2>;\n$L__BB1_1:\n"
        "\t{ // callseq 0, 0\n\t.param .b64 param0;\n\t.param .b32 retval0;\n\tcall.uni (retval0), \n\tstop_read, \n"
        "\t(\n\tparam0\n\t);\n\tld.param.b32 \t%r1, [retval0];\n\t} // callseq 0\n\tsetp.eq.s32 \t%p1, %r1, 0;\n"
        "\t@%p1 bra \t$L__BB1_1;\n\tret;\n}\n"
        ".visible .entry __raygen__hoisted()\n{\n\t.reg .pred %p<2>;\n\t.reg .b32 %r<2>;\n\t.reg .b64 %rd<2>;\n"
        "\tld.volatile.u32 \t%r1, [%rd1];\n\tbra.uni \t$L__BB2_2;\n$L__BB2_1:\n\tadd.s32 \t%r1, %r1, 1;\n"
        "$L__BB2_2:\n\tsetp.eq.s32 \t%p1, %r1, 0;\n\t@!%p1 bra.uni \t$L__BB2_1;\n\tret;\n}\n";
    const tarn::test::PtxText ptx = read_ptx(text);
    using Spans = std::vector<std::pair<int, int>>;
    EXPECT_EQ(ptx.loops.at("__raygen__calls_in_loop").spans, (Spans{{1, 5}}));
    ASSERT_EQ(ptx.calls.size(), 1u);
    EXPECT_EQ(ptx.calls[0].at, 2);
    EXPECT_EQ(ptx.loops.at("stop_read").volatile_loads, std::vector<int>{2});
    EXPECT_TRUE(ptx.loops.at("stop_read").spans.empty());
    EXPECT_EQ(ptx.loops.at("__raygen__hoisted").spans, (Spans{{3, 7}}));
    EXPECT_EQ(ptx.loops.at("__raygen__hoisted").volatile_loads, std::vector<int>{1});
    EXPECT_TRUE(reads_volatile_in_loop(ptx, "__raygen__calls_in_loop"));
    EXPECT_FALSE(reads_volatile_in_loop(ptx, "__raygen__hoisted"));
    EXPECT_FALSE(reads_volatile_in_loop(ptx, "stop_read"));
}

TEST(PtxReading, TheIntrinsicsTableDeclaresTheDeviceAbi) {
    const auto& table = intrinsics();
    EXPECT_EQ(table.size(), 30u);
    const auto& trace = table.at("_optix_trace_typed_32");
    EXPECT_EQ(trace.results, std::vector<std::string>(32, ".b32"));
    ASSERT_EQ(trace.operands.size(), 49u);
    EXPECT_EQ(trace.operands[1], ".b64");
    EXPECT_EQ(std::vector<std::string>(trace.operands.begin() + 2, trace.operands.begin() + 11),
              std::vector<std::string>(9, ".f32"));
    EXPECT_EQ(table.at("_optix_get_triangle_barycentrics").results, (std::vector<std::string>{".f32", ".f32"}));
    EXPECT_EQ(table.at("_optix_get_instance_transform_from_handle").operands, std::vector<std::string>{".b64"});
}

// The program build a module file copies: its sources joined by '+'.
std::string program_build(const ModuleFileContents& m) {
    std::string build = m.sources;
    std::replace(build.begin(), build.end(), ' ', '+');
    return build;
}

class BuiltModuleFiles : public ::testing::TestWithParam<ModuleFileContents> {};

TEST_P(BuiltModuleFiles, OfferTheirEntriesAndCallOnlyTheIntrinsics) {
#ifndef TARN_TEST_OPTIX_MODULE_DIR
    GTEST_SKIP() << "no nvcc in this build: the programs are not compiled to PTX";
#else
    const ModuleFileContents& m = GetParam();
    const std::string text = read_file(std::string(TARN_TEST_OPTIX_MODULE_DIR) + "/" + m.file + ".ptx");
    ASSERT_FALSE(text.empty()) << m.file;
    const tarn::test::PtxText ptx = read_ptx(text);
    EXPECT_EQ(ptx.entries, words(m.entries));
    EXPECT_EQ(foreign_call_problems(ptx, intrinsics()), std::vector<std::string>{});
#ifdef TARN_TEST_OPTIX_PROGRAM_BUILD_DIR
    // What the build assembled: the program build it copies.
    EXPECT_TRUE(read_file(std::string(TARN_TEST_OPTIX_PROGRAM_BUILD_DIR) + "/" + program_build(m) + ".ptx") == text)
        << m.file;
#endif
    // The launch block, named as the pipelines' compile options name it.
    const std::string params =
        ".visible .const .align 8 .b8 params[" + std::to_string(sizeof(tarn::optix::LaunchParams)) + "]";
    EXPECT_EQ(std::count(ptx.globals.begin(), ptx.globals.end(), params), 1) << m.file;
    for (const std::string& entry : ptx.entries) {
        const auto walking = kTileWalkEntries.find(entry);
        if (walking == kTileWalkEntries.end()) continue;
        std::set<std::string> seen;
        EXPECT_TRUE(loads_launch_word(ptx, entry, walking->second, seen))
            << m.file << ": " << entry << " does not load the stop word's address from the launch block";
        // ... and reads the word itself again and again while it walks: a
        // read that is not volatile, or one hoisted out of the walk's loop,
        // would never see the host raise it.
        EXPECT_TRUE(reads_volatile_in_loop(ptx, entry))
            << m.file << ": " << entry << " reads no volatile word inside a loop";
    }
    EXPECT_NE(text.find(".target sm_75"), std::string::npos);
    bool contraction_free = true;
    for (const std::string& source : words(m.sources)) contraction_free &= kContractionFreeSources.count(source) != 0;
    if (contraction_free) {
        EXPECT_EQ(text.find("fma.rn.f32"), std::string::npos);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(List, BuiltModuleFiles, ::testing::ValuesIn(kModuleFileContents),
                         [](const auto& info) { return std::string(info.param.file); });

// Each set of program sources the list compiles, with the entries its module
// files offer.
std::map<std::string, std::set<std::string>> program_builds() {
    std::map<std::string, std::set<std::string>> builds;
    for (const ModuleFileContents& m : kModuleFileContents) {
        const std::set<std::string> entries = words(m.entries);
        builds[program_build(m)].insert(entries.begin(), entries.end());
    }
    return builds;
}

// The deepest stack a call chain from `name` needs: its frame and its
// heaviest callee's chain (functions without a reported frame count 0).
int chain_frame(const std::string& name, const std::map<std::string, int>& frames,
                const std::map<std::string, std::set<std::string>>& calls, int depth = 0) {
    const auto f = frames.find(name);
    int heaviest = 0;
    const auto c = calls.find(name);
    if (c != calls.end() && depth < 32)
        for (const std::string& callee : c->second)
            heaviest = std::max(heaviest, chain_frame(callee, frames, calls, depth + 1));
    return (f != frames.end() ? f->second : 0) + heaviest;
}

TEST(PtxCallGraph, AChainFrameIsTheHeaviestPathsSum) {
    const std::map<std::string, int> frames = {{"entry", 100}, {"wide", 50}, {"deep", 30}, {"tail", 70}};
    const std::map<std::string, std::set<std::string>> calls = {{"entry", {"wide", "tail"}}, {"wide", {"deep"}}};
    EXPECT_EQ(chain_frame("entry", frames, calls), 180);
    EXPECT_EQ(chain_frame("wide", frames, calls), 80);
}

class ProgramBuilds : public ::testing::TestWithParam<std::string> {};

// As ptxas reported at build time: a relocatable sm_75 assembly of every
// entry (the intrinsics declared as the table says, the calls of those with
// several results stood in for) keeps its frame within half the continuation
// stack, leaving the rest to the trace calls below it. A function the
// compiler keeps out of line has a frame of its own, held to the same half;
// an entry's frame with those of the functions it calls down its heaviest
// call chain stays within the whole 4096 bytes.
TEST_P(ProgramBuilds, NoEntryFrameAboveTwoKibibytes) {
#ifndef TARN_TEST_OPTIX_PROGRAM_BUILD_DIR
    GTEST_SKIP() << "no nvcc in this build: the programs are not compiled to PTX";
#else
    const std::string build = std::string(TARN_TEST_OPTIX_PROGRAM_BUILD_DIR) + "/" + GetParam();
    const std::string report = read_file(build + ".stack.txt");
    ASSERT_FALSE(report.empty()) << GetParam();
    const std::set<std::string> entries = program_builds().at(GetParam());
    std::map<std::string, int> frames;
    std::set<std::string> reported;
    std::istringstream lines(report);
    std::string line, function;
    const std::string properties = "Function properties for ";
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(properties);
        if (at != std::string::npos) {
            function = line.substr(at + properties.size());
        } else if (!function.empty() && line.find(" bytes stack frame") != std::string::npos) {
            frames[function] = std::stoi(line);
            EXPECT_LE(frames[function], 2048) << function;
            if (entries.count(function) != 0) reported.insert(function);
            function.clear();
        }
    }
    EXPECT_EQ(reported, entries) << report;
    std::map<std::string, std::set<std::string>> calls;
    for (const tarn::test::PtxCall& call : read_ptx(read_file(build + ".ptx")).calls) {
        calls[call.caller].insert(call.callee);
    }
    for (const std::string& entry : entries) EXPECT_LE(chain_frame(entry, frames, calls), 4096) << entry;
#endif
}

INSTANTIATE_TEST_SUITE_P(List, ProgramBuilds, ::testing::ValuesIn([] {
                             std::vector<std::string> names;
                             for (const auto& [name, entries] : program_builds()) names.push_back(name);
                             return names;
                         }()),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '+', '_');
                             return name;
                         });

// The kernel files are plain PTX the CUDA driver loads: ptxas assembles each
// alone for sm_75, which it does only when every call is defined in it.
TEST(KernelFiles, AssembleAloneAndCallNothingUndefined) {
#ifndef TARN_TEST_OPTIX_MODULE_DIR
    GTEST_SKIP() << "no nvcc in this build: the kernels are not compiled to PTX";
#else
    const std::pair<std::string, std::string> kernels[] = {{"turbid_sampling", "turbidSamplingCandidates"},
                                                           {"homogeneous_water_lidar", "homogeneousWaterLidar"}};
    for (const auto& [kernel, entry] : kernels) {
        const std::string path = std::string(TARN_TEST_OPTIX_MODULE_DIR) + "/" + kernel + ".ptx";
        const tarn::test::PtxText ptx = read_ptx(read_file(path));
        EXPECT_EQ(ptx.entries, std::set<std::string>{entry});
        EXPECT_EQ(foreign_call_problems(ptx, {}), std::vector<std::string>{}) << kernel;
        const std::string command =
            std::string("\"") + TARN_TEST_PTXAS + "\" -arch=sm_75 -o /dev/null \"" + path + "\" 2>&1";
        FILE* ptxas = popen(command.c_str(), "r");
        ASSERT_NE(ptxas, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), ptxas) != nullptr) output += buffer;
        EXPECT_EQ(pclose(ptxas), 0) << kernel << ": " << output;
    }
#endif
}

}  // namespace
