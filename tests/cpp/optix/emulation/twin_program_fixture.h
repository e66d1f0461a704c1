#pragma once
// A driver test whose launches run the device programs' twin builds: every
// program registered before the test, the ray-generation entries it names
// taken off the test library after it, launches back in order.

#include <initializer_list>
#include <string>

#include "optix/emulation/twin_device_api.h"
#include "optix/programs/device_api.h"
#include "tests/cpp/optix/simulator/driver_fixture.h"

namespace tarn::test {

class TwinProgramTest : public DriverTest {
public:
    // For a fixture of another kind that holds this one as a member.
    void TestBody() override {}
    void start(std::initializer_list<const char*> raygens) {
        DriverTest::SetUp();
        read_built_module_files();
        optix::twin::clear_programs();
        optix::device::register_twin_programs();
        registered_.insert(registered_.end(), raygens.begin(), raygens.end());
    }
    void stop() {
        library_.shuffle_launches(0);
        optix::twin::clear_programs();
        DriverTest::TearDown();
    }
};

}  // namespace tarn::test
