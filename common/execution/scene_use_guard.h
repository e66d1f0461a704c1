#pragma once
// Who may use a scene at a time, in every backend: any number of readers
// together (simulations, ray queries, read-only methods), or one change alone
// (every method that alters geometry, materials, media, settings, state, or
// builds), or one run alone (a simulation that keeps working state in the
// scene, as a device backend's passes do: it refuses every other use; the
// message to a refused read or run speaks of use, not of a change).
// Nobody waits: a change asked for while the scene is being read is refused
// at once, so a running simulation always finishes on the scene it
// started with, and a progress callback that tries to change the scene gets
// an error instead of a deadlock.

#include <atomic>
#include <cstdint>

namespace tarn::backend {

inline constexpr const char* kSceneInUseMessage =
    "scene is in use by a running simulation; change it after the simulation returns";
// What a read or a run meets while a run holds the scene: no change is asked.
inline constexpr const char* kSceneRunningMessage =
    "scene is in use by a simulation running on another thread (or one this code runs inside); use it after the "
    "simulation returns";
inline constexpr const char* kSceneChangingMessage =
    "scene is being changed by another thread; use it after the change returns";

class SceneUseGuard {
public:
    // Throw std::runtime_error with the messages above when refused.
    void begin_read();
    void end_read() noexcept;
    void begin_change();
    void end_change() noexcept;
    void begin_run();
    void end_run() noexcept;

private:
    // The number of readers, or kChanging while a change runs, or kRunning.
    static constexpr int64_t kChanging = -1;
    static constexpr int64_t kRunning = -2;
    std::atomic<int64_t> state_{0};
};

// Scoped forms of the two uses.
class SceneRead {
public:
    explicit SceneRead(SceneUseGuard& guard) : guard_(guard) { guard_.begin_read(); }
    ~SceneRead() { guard_.end_read(); }
    SceneRead(const SceneRead&) = delete;
    SceneRead& operator=(const SceneRead&) = delete;

private:
    SceneUseGuard& guard_;
};

class SceneChange {
public:
    explicit SceneChange(SceneUseGuard& guard) : guard_(guard) { guard_.begin_change(); }
    ~SceneChange() { guard_.end_change(); }
    SceneChange(const SceneChange&) = delete;
    SceneChange& operator=(const SceneChange&) = delete;

private:
    SceneUseGuard& guard_;
};

class SceneRun {
public:
    explicit SceneRun(SceneUseGuard& guard) : guard_(guard) { guard_.begin_run(); }
    ~SceneRun() { guard_.end_run(); }
    SceneRun(const SceneRun&) = delete;
    SceneRun& operator=(const SceneRun&) = delete;

private:
    SceneUseGuard& guard_;
};

}  // namespace tarn::backend
