#pragma once
// Per-scene holder of per-primitive process state (temperatures and the
// fluorescence state) in six fixed slots. Compiling appends one state-field
// descriptor per occupied slot to the scene's descriptor table and registers
// the values in the adapter's own registry, which field evaluation reads.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/materials/field_records.h"
#include "common/state_fields/state_field_metadata.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn {

enum class ProcessStateFieldSlot : std::uint32_t {
    Temperature = 0,          // scalar Temperature, one per primitive
    Apar = 1,                 // spectral AbsorbedPar, primitives x APAR bands
    AbsorptionPartition = 2,  // spectral AbsorptionPartition, primitives x APAR bands
    FluorescenceYield = 3,    // scalar FluorescenceYield, one per primitive
    SifNormalFace = 4,        // spectral FluorescenceSpectrum, primitives x SIF bands
    SifReverseFace = 5,       // spectral FluorescenceSpectrum, primitives x SIF bands
};
inline constexpr int kProcessStateFieldSlotCount = 6;

// Per slot, the descriptor serving it, or -1. Copied word for word into the
// device scene record.
using ProcessStateFieldBindings = std::array<std::int32_t, kProcessStateFieldSlotCount>;
static_assert(sizeof(ProcessStateFieldBindings) == 24);

class ProcessStateFieldAdapter {
public:
    ProcessStateFieldAdapter();
    ~ProcessStateFieldAdapter();
    // Deep copies; a copy of a moved-from adapter is a new, empty adapter.
    ProcessStateFieldAdapter(const ProcessStateFieldAdapter& other);
    ProcessStateFieldAdapter& operator=(const ProcessStateFieldAdapter& other);
    // Hand the state over; the source may then only be destroyed, assigned to
    // or copied.
    ProcessStateFieldAdapter(ProcessStateFieldAdapter&& other) noexcept;
    ProcessStateFieldAdapter& operator=(ProcessStateFieldAdapter&& other) noexcept;

    // Validates a field and stores it in a slot, replacing what the slot held.
    // Throws std::invalid_argument; a failure leaves the adapter unchanged.
    void publish(ProcessStateFieldSlot slot, StateFieldMetadata metadata, std::vector<float> values);

    // Empties one slot. The registry and bindings keep describing the last
    // compile until the next one.
    void clear(ProcessStateFieldSlot slot);
    // Empties every slot and the registry; every binding becomes -1.
    void clear();
    bool has(ProcessStateFieldSlot slot) const;

    const StateFieldRegistry& registry() const;
    const ProcessStateFieldBindings& bindings() const;

    // Rebuilds the registry from the occupied slots (in slot order) and
    // appends one state-field descriptor per slot to `descriptors`; returns
    // the bindings. A failure leaves `descriptors`, the registry and the
    // bindings as they were.
    ProcessStateFieldBindings compile_append(std::vector<FieldDescriptor>& descriptors);

private:
    struct Impl;
    static std::unique_ptr<Impl> copy_of(const std::unique_ptr<Impl>& impl);
    Impl& impl() const;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarn
