#pragma once
// What the scene-coupled processes (the energy balance and dynamic
// photosynthesis) ask of the scene they run in, once per pass: its primitive
// count, one single-band trace onto both faces of every primitive, the
// publication of primitive temperatures and emissivities (which the traces
// read), and a snapshot of the primitive thermal state to put back when the
// process fails.

#include <array>
#include <cstdint>
#include <vector>

#include "common/process/request_buffer.h"

namespace tarn::backend {

// One trace: the shortwave from the sun and the sky with the elements'
// albedos, or the longwave from the sky and the published temperatures;
// n_samples per face.
struct ProcessTraceCall {
    bool shortwave = false;
    int32_t n_samples = 0;
    float sun_irradiance = 0.0f;
    float sky_diffuse_radiance = 0.0f;
    float sky_lw_radiance = 0.0f;
    std::array<float, 3> sun_direction{0.0f, 0.0f, 1.0f};  // toward the sun
    RequestBuffer<float> sw_albedo;                        // per element; shortwave only
};

// The irradiance arriving on each face, one value per primitive.
struct ProcessTraceFaces {
    std::vector<float> top, bottom;
};

class CoupledProcessScene {
public:
    virtual int32_t n_primitives() = 0;
    virtual ProcessTraceFaces trace(const ProcessTraceCall& call) = 0;
    virtual void publish_primitive_temperatures(const std::vector<float>& temperatures) = 0;
    virtual void publish_primitive_emissivities(const std::vector<float>& emissivities) = 0;
    // Keeps the primitive thermal state (temperatures, emissivities and the
    // field tables published from them) for restore_primitive_thermal_state.
    virtual void snapshot_primitive_thermal_state() = 0;
    virtual void restore_primitive_thermal_state() noexcept = 0;

protected:
    ~CoupledProcessScene() = default;
};

// Takes the snapshot; puts it back on destruction unless keep_changes() was
// called, so a process that fails leaves the scene as it was.
class ProcessThermalRollback {
public:
    explicit ProcessThermalRollback(CoupledProcessScene& scene) : scene_(scene) {
        scene_.snapshot_primitive_thermal_state();
    }
    ~ProcessThermalRollback() {
        if (armed_) scene_.restore_primitive_thermal_state();
    }
    ProcessThermalRollback(const ProcessThermalRollback&) = delete;
    ProcessThermalRollback& operator=(const ProcessThermalRollback&) = delete;

    void keep_changes() noexcept { armed_ = false; }

private:
    CoupledProcessScene& scene_;
    bool armed_ = true;
};

}  // namespace tarn::backend
