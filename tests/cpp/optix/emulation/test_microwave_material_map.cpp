// The microwave programs' material map: a scene material names a microwave
// material through the map, read within the map's own length, and an entry
// of the map within the microwave materials. Each table here is the front of
// a longer array whose next entry is a real one, so that a read one entry
// too far finds a material instead of nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "optix/programs/microwave_scene_view.h"

namespace {

using tarn::optix::MicrowaveLaunchParams;
using tarn::optix::MwMaterialRecord;
using tarn::optix::programs::MicrowaveSceneView;

std::uint64_t address(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

TEST(OptixMicrowaveMaterialMap, AMaterialPastTheMapOrAnEntryPastTheMaterialsNamesNone) {
    // Three microwave materials, of which the map of two scene materials
    // names the last two; behind the map lies the entry 0 (the first soil).
    MwMaterialRecord materials[3];
    materials[0].type = 1;
    materials[1].type = 2;
    materials[2].type = 1;
    const std::int32_t map[] = {2, 1, 0};
    MicrowaveLaunchParams p;
    p.materials = address(materials);
    p.material_count = 3;
    p.material_map = address(map);
    p.material_map_count = 2;
    const MicrowaveSceneView view{p, false};
    EXPECT_EQ(view.microwave_material(0), 2);
    EXPECT_EQ(view.microwave_material(1), 1);
    for (const std::int32_t past : {-1, 2, 100000}) EXPECT_EQ(view.microwave_material(past), -1) << past;

    // A map entry past the microwave materials (the two the launch holds, a
    // third behind them) names none.
    const std::int32_t past_materials[] = {2, 0};
    p.material_map = address(past_materials);
    p.material_count = 2;
    EXPECT_EQ(view.microwave_material(0), -1);
    EXPECT_EQ(view.microwave_material(1), 0);

    // Without a map a scene material is its own microwave material.
    p.material_map = 0;
    p.material_map_count = 0;
    EXPECT_EQ(view.microwave_material(1), 1);
    EXPECT_EQ(view.microwave_material(2), -1);
}

}  // namespace
