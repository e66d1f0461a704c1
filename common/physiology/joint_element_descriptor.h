#pragma once
// One element of a joint thermo-physiology request: what it stands for in the
// scene, how its temperature is obtained and where its leaf model row is.

#include <cstdint>

namespace tarn::physiology {

// What an element stands for. Other codes take no part in the radiation.
inline constexpr uint8_t kJointMeshPrimitive = 0;  // local_index is a scene primitive
inline constexpr uint8_t kJointTurbidOwner = 1;    // local_index is an owner of its turbid domain
inline constexpr uint8_t kJointTerrain = 2;        // stands for every listed terrain primitive

// How its temperature is obtained. Any other mode is a solved surface.
inline constexpr uint8_t kJointPrescribedMode = 0;
inline constexpr uint8_t kJointFarquharMode = 3;

inline constexpr uint32_t kJointNoModelRow = 0xffffffffu;

struct JointElementDescriptor {
    uint64_t stable_id = 0;  // non-zero, unique within a request
    uint8_t representation_code = 0;
    uint8_t mode_code = 0;
    uint32_t local_index = 0;
    uint32_t farquhar_index = kJointNoModelRow;
    float area = 0.0f;
    bool dynamic = false;  // the process solves its temperature
};

}  // namespace tarn::physiology
