// The PTX nvcc makes of each program source: exactly the entries its
// module file must offer the pipelines, and no stack frame a 4096-byte
// continuation stack cannot hold.
#include <gtest/gtest.h>

#include <fstream>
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
    {"backward_turbid", {"__raygen__backward_turbid"}, true},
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

// A relocatable sm_75 build of every entry, and of every function ptxas
// keeps apart from it, keeps its frame within half the continuation stack,
// leaving the rest to the trace calls below it.
TEST_P(ProgramModules, NoEntryFrameAboveTwoKibibytes) {
#ifndef TARN_TEST_OPTIX_MODULE_DIR
    GTEST_SKIP() << "no nvcc in this build: the programs are not compiled to PTX";
#else
    const ModuleEntries& m = GetParam();
    const std::string report = module_file(std::string(m.module) + ".stack.txt");
    const std::regex frame(R"(Function properties for ([A-Za-z_0-9]+)\s+(\d+) bytes stack frame)");
    std::set<std::string> reported;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), frame); it != std::sregex_iterator(); ++it) {
        reported.insert((*it)[1]);
        EXPECT_LE(std::stoi((*it)[2]), 2048) << (*it)[1];
    }
    for (const std::string& e : m.entries) EXPECT_EQ(reported.count(e), 1u) << e << "\n" << report;
#endif
}

INSTANTIATE_TEST_SUITE_P(Modules, ProgramModules, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
