// The PTX nvcc makes of each program source: exactly the entries its
// module file must offer the pipelines, and no stack frame a 4096-byte
// continuation stack cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct ModuleEntries {
    const char* module;
    std::set<std::string> entries;
    // Calls the device math library (powf, expf, acosf, ...), whose own
    // fused multiply-adds are part of its functions, not contractions of ours.
    bool math_library = false;
};

const ModuleEntries kModules[] = {
    {"optical_hit", {"__closesthit__radiance", "__closesthit__shadow", "__anyhit__medium_boundary"}},
    {"optical_miss", {"__miss__radiance", "__miss__shadow"}},
    {"four_component", {"__raygen__four_component"}},
    {"backward", {"__raygen__backward"}, true},
    {"passive_microwave", {"__raygen__passive_mw"}, true},
    {"active_microwave", {"__raygen__active_mw"}, true},
    {"microwave_hit", {"__closesthit__mw_radiance"}},
    {"microwave_miss", {"__miss__mw_radiance"}},
    {"lidar", {"__raygen__lidar"}, true},
    {"forward", {"__raygen__forward", "__raygen__forward_turbid"}, true},
    {"flux", {"__raygen__flux"}, true},
    {"backward_turbid", {"__raygen__backward_turbid"}, true},
    {"energy_balance_radiation",
     {"__raygen__eb_rrt", "__raygen__eb_rrt_multiband", "__raygen__turbid_leaf_rrt", "__miss__eb_rrt",
      "__closesthit__eb_rrt"},
     true},
    {"energy_balance_radiation_mesh", {"__raygen__eb_rrt_multiband", "__miss__eb_rrt", "__closesthit__eb_rrt"}, true},
    {"energy_balance_radiation_mesh_constant",
     {"__raygen__eb_rrt_multiband", "__miss__eb_rrt", "__closesthit__eb_rrt"},
     true},
};

class ProgramModules : public ::testing::TestWithParam<ModuleEntries> {};

#ifdef TARN_TEST_OPTIX_MODULE_DIR
std::string module_file(const std::string& name) {
    std::ifstream file(std::string(TARN_TEST_OPTIX_MODULE_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
#endif

TEST_P(ProgramModules, PtxDeclaresExactlyTheModulesEntries) {
#ifndef TARN_TEST_OPTIX_MODULE_DIR
    GTEST_SKIP() << "no nvcc in this build: the programs are not compiled to PTX";
#else
    const ModuleEntries& m = GetParam();
    const std::string ptx = module_file(std::string(m.module) + ".ptx");
    ASSERT_FALSE(ptx.empty()) << m.module;
    EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
    std::set<std::string> entries;
    const std::regex entry(R"(\.entry\s+([A-Za-z_0-9]+))");
    for (auto it = std::sregex_iterator(ptx.begin(), ptx.end(), entry); it != std::sregex_iterator(); ++it)
        entries.insert((*it)[1]);
    EXPECT_EQ(entries, m.entries);
    // Contracted multiply-adds would part the device's results from the CPU's.
    if (!m.math_library) {
        EXPECT_EQ(ptx.find("fma.rn.f32"), std::string::npos);
    }
#endif
}

// The functions each function of the PTX calls, by name. A definition may
// have any linkage (internal functions have none) and its name may follow
// its return parameter on the next line; a call names its callee on the
// call line or on the next one.
std::map<std::string, std::set<std::string>> ptx_calls(const std::string& ptx) {
    std::map<std::string, std::set<std::string>> calls;
    const std::regex header(R"(^(\.(visible|weak|extern)\s+)*\.(entry|func)\b(.*)$)");
    const std::regex return_param(R"(^\s*\([^)]*\))");
    const std::regex name(R"(^\s*([A-Za-z_$][A-Za-z_0-9$]*))");
    const std::regex call_line(R"(^\s*call(\.uni)?\s*(\([^)]*\)\s*,)?(.*)$)");
    std::istringstream lines(ptx);
    std::string line, current;
    bool name_pending = false, callee_pending = false;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, header)) {
            std::string rest = std::regex_replace(std::string(m[4]), return_param, "");
            name_pending = !std::regex_search(rest, m, name);
            if (!name_pending) calls[current = m[1]];
            callee_pending = false;
        } else if (name_pending) {
            if (std::regex_search(line, m, name)) {
                calls[current = m[1]];
                name_pending = false;
            }
        } else if (callee_pending) {
            if (std::regex_search(line, m, name)) calls[current].insert(m[1]);
            callee_pending = false;
        } else if (std::regex_match(line, m, call_line)) {
            const std::string rest = m[3];
            if (std::regex_search(rest, m, name))
                calls[current].insert(m[1]);
            else
                callee_pending = true;
        }
    }
    return calls;
}

// The deepest stack a call chain from `name` needs: its frame and its
// heaviest callee's chain (functions without a reported frame count 0).
int chain_frame(const std::string& name, const std::map<std::string, int>& frames,
                const std::map<std::string, std::set<std::string>>& calls, int depth = 0) {
    const auto f = frames.find(name);
    int heaviest = 0;
    const auto c = calls.find(name);
    if (c != calls.end() && depth < 32)
        for (const std::string& callee : c->second) heaviest = std::max(heaviest, chain_frame(callee, frames, calls, depth + 1));
    return (f != frames.end() ? f->second : 0) + heaviest;
}

TEST(PtxCallGraph, CreditsEveryCallToItsCaller) {
    struct Case {
        const char* ptx;
        std::map<std::string, std::set<std::string>> calls;
    };
    const Case cases[] = {
        // An internal function, its name after the return parameter.
        {".func  (.param .b32 func_retval0) inner(\n\t.param .b64 inner_param_0\n)\n{\n\tcall.uni \n\tleaf, \n}\n"
         ".visible .entry __raygen__a()\n{\n\tcall.uni (retval0), \n\tinner, \n\t(\n}\n",
         {{"inner", {"leaf"}}, {"__raygen__a", {"inner"}}}},
        // The name on the line after the header; a declaration calls nothing.
        {".weak .func  (.param .b64 func_retval0)\nwide(\n\t.param .b64 p\n);\n"
         ".weak .func  (.param .b64 func_retval0)\nwide(\n\t.param .b64 p\n)\n{\n\tcall.uni (retval0), deep, (p);\n}\n"
         ".entry __raygen__b()\n{\n\tcall.uni \n\twide, \n\tcall.uni tail, ();\n}\n",
         {{"wide", {"deep"}}, {"__raygen__b", {"wide", "tail"}}}},
    };
    for (const Case& c : cases) {
        auto calls = ptx_calls(c.ptx);
        for (auto it = calls.begin(); it != calls.end();) it = it->second.empty() ? calls.erase(it) : std::next(it);
        EXPECT_EQ(calls, c.calls) << c.ptx;
    }
    const std::map<std::string, int> frames = {{"__raygen__b", 100}, {"wide", 50}, {"deep", 30}, {"tail", 70}};
    EXPECT_EQ(chain_frame("__raygen__b", frames, ptx_calls(cases[1].ptx)), 180);
}

// A relocatable sm_75 build of every entry keeps its frame within half the
// continuation stack, leaving the rest to the trace calls below it. A
// function the compiler keeps out of line has a frame of its own, held to
// the same half; an entry's frame with those of the functions it calls down
// its heaviest call chain stays within the whole 4096 bytes.
TEST_P(ProgramModules, NoEntryFrameAboveTwoKibibytes) {
#ifndef TARN_TEST_OPTIX_MODULE_DIR
    GTEST_SKIP() << "no nvcc in this build: the programs are not compiled to PTX";
#else
    const ModuleEntries& m = GetParam();
    const std::string report = module_file(std::string(m.module) + ".stack.txt");
    const std::regex frame(R"(Function properties for ([A-Za-z_0-9]+)\s+(\d+) bytes stack frame)");
    std::set<std::string> reported;
    std::map<std::string, int> frames;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), frame); it != std::sregex_iterator(); ++it) {
        frames[(*it)[1]] = std::stoi((*it)[2]);
        EXPECT_LE(std::stoi((*it)[2]), 2048) << (*it)[1];
        if (m.entries.count((*it)[1]) != 0) reported.insert((*it)[1]);
    }
    EXPECT_EQ(reported, m.entries) << report;
    const auto calls = ptx_calls(module_file(std::string(m.module) + ".ptx"));
    for (const std::string& entry : m.entries) EXPECT_LE(chain_frame(entry, frames, calls), 4096) << entry;
#endif
}

INSTANTIATE_TEST_SUITE_P(Modules, ProgramModules, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
