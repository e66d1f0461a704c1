// Module files: the OptiX-IR form preferred over PTX, the refusal that names
// the missing PTX path, and the identity of an artifact made of module files.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/contract/sha256.h"
#include "optix/simulator/module_files.h"
#include "tests/cpp/optix/simulator/simulator_fixture.h"

namespace {

using tarn::backend::sha256_hex;
using tarn::optix::module_artifact_identity;
using tarn::optix::read_module_input;

TEST(ModuleFiles, OptixIrIsPreferredAndAMissingModuleNamesItsPtxPath) {
    const tarn::test::ModuleDirectory dir;
    dir.write("both.optixir", "ir bytes");
    dir.write("both.ptx", "ptx bytes");
    dir.write("ptx_only.ptx", std::string("ptx\0only", 8));
    // A directory named like the OptiX-IR file holds no module.
    std::filesystem::create_directory(dir.path() + "/ptx_only.optixir");
    EXPECT_EQ(read_module_input(dir.path(), "both"), "ir bytes");
    EXPECT_EQ(read_module_input(dir.path(), "ptx_only"), std::string("ptx\0only", 8));
    for (const std::string& directory : {dir.path(), dir.path() + "/"}) {
        try {
            read_module_input(directory, "absent");
            ADD_FAILURE() << "no error for a missing module";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open PTX file: " + directory + "/absent.ptx");
        }
    }
    // The doubled separator of a trailing "/" still finds the file.
    EXPECT_EQ(read_module_input(dir.path() + "/", "both"), "ir bytes");
}

TEST(ModuleFiles, IdentityHashesTheChosenFilesInOrder) {
    const tarn::test::ModuleDirectory dir;
    dir.write("a.optixir", "optixir of a");
    dir.write("a.ptx", "ptx of a");
    dir.write("b.ptx", "ptx of b");
    dir.write("c.ptx", "ptx of c");
    const std::string identity = module_artifact_identity(dir.path(), {"a", "b", "c"});
    EXPECT_EQ(identity, sha256_hex("optixir of aptx of bptx of c"));
    EXPECT_NE(module_artifact_identity(dir.path(), {"b", "a", "c"}), identity);
    dir.write("c.ptx", "ptx of C");
    EXPECT_NE(module_artifact_identity(dir.path(), {"a", "b", "c"}), identity);
    EXPECT_EQ(tarn::backend::artifact_sha256({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
