/*
 * Ties the release of an Embree scene or device to the lifetime of a C++ object. Neither handle
 * can be copied, since two owners would release the same reference twice. A scene handle can be
 * moved, which leaves its source null, while a device handle stays where it was constructed.
 */
#pragma once
// Owning handles for Embree objects, so a failed build releases what it made.

#include <utility>

#include "embree/embree_adapter.h"

namespace tarn::embree {

class SceneHandle {
public:
    SceneHandle() = default;
    explicit SceneHandle(RTCScene scene) : scene_(scene) {}
    SceneHandle(const SceneHandle&) = delete;
    SceneHandle& operator=(const SceneHandle&) = delete;
    SceneHandle(SceneHandle&& other) noexcept : scene_(std::exchange(other.scene_, nullptr)) {}
    // Without the self-check, moving a handle onto itself would release its scene and leave it
    // null.
    SceneHandle& operator=(SceneHandle&& other) noexcept {
        if (this != &other) {
            reset();
            scene_ = std::exchange(other.scene_, nullptr);
        }
        return *this;
    }
    ~SceneHandle() { reset(); }

    // Clearing the pointer makes a second reset, or the destructor after a reset, do nothing.
    void reset() noexcept {
        if (scene_) rtcReleaseScene(scene_);
        scene_ = nullptr;
    }
    RTCScene get() const noexcept { return scene_; }
    explicit operator bool() const noexcept { return scene_ != nullptr; }

private:
    RTCScene scene_ = nullptr;
};

class DeviceHandle {
public:
    explicit DeviceHandle(RTCDevice device) : device_(device) {}
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    ~DeviceHandle() {
        if (device_) rtcReleaseDevice(device_);
    }
    RTCDevice get() const noexcept { return device_; }

private:
    RTCDevice device_ = nullptr;
};

}  // namespace tarn::embree
