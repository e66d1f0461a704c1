/*
 * Keeps up to six process fields, one per slot, and turns them into entries of the scene's
 * descriptor table. Publishing only checks and stores a field; compile_append then registers the
 * occupied slots and records which descriptor serves each. Until that call, the registry and
 * bindings still describe the previous compile. Both publish and compile_append finish their
 * checks before they change the adapter, so a refused field or a failed compile keeps the earlier
 * state.
 */
#include "common/state_fields/process_state_field_adapter.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/scene/table_entry.h"
#include "common/validation/device_indexing.h"
#include "common/validation/table_growth.h"

namespace tarn {
namespace {

// `name`: the array a publisher's caller gives the slot's values in (the
// arguments of set_primitive_fluorescence_state_sided), named by its refusals.
struct SlotShape {
    FieldValueType value_type;
    FieldQuantity quantity;
    const char* name;
};

// Indexed by slot number, so the rows must stay in the order of ProcessStateFieldSlot. The last
// two rows differ only in name: the type check in publish cannot tell a normal face from a reverse
// one.
constexpr SlotShape kSlotShapes[kProcessStateFieldSlotCount] = {
    {FieldValueType::Scalar, FieldQuantity::Temperature, "temperatures"},
    {FieldValueType::Spectral, FieldQuantity::AbsorbedPar, "apar"},
    {FieldValueType::Spectral, FieldQuantity::AbsorptionPartition, "absorption_partition"},
    {FieldValueType::Scalar, FieldQuantity::FluorescenceYield, "fluorescence_yield"},
    {FieldValueType::Spectral, FieldQuantity::FluorescenceSpectrum, "normal_face"},
    {FieldValueType::Spectral, FieldQuantity::FluorescenceSpectrum, "reverse_face"},
};

std::size_t slot_index(ProcessStateFieldSlot slot) {
    // The unsigned cast lets one comparison cover every bad value: 5 is the last valid slot and 6
    // is refused.
    const auto i = static_cast<std::uint32_t>(slot);
    if (i >= kProcessStateFieldSlotCount) throw std::invalid_argument("process StateField slot is invalid");
    return i;
}

// "1 band", "3 bands".
std::string counted(std::uint64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void require(bool ok, const char* message) {
    if (!ok) throw std::invalid_argument(message);
}

ProcessStateFieldBindings unbound() {
    ProcessStateFieldBindings b;
    // A default-made array holds indeterminate values, and 0 would be a real descriptor index, so
    // each slot is set to -1.
    b.fill(-1);
    return b;
}

}  // namespace

struct ProcessStateFieldAdapter::Impl {
    struct Record {
        StateFieldMetadata metadata;
        std::vector<float> values;
    };
    // An empty optional is a slot without a field; compile_append skips it and its binding stays
    // -1.
    std::optional<Record> slots[kProcessStateFieldSlotCount];
    StateFieldRegistry registry;
    ProcessStateFieldBindings bindings = unbound();
};

ProcessStateFieldAdapter::ProcessStateFieldAdapter() : impl_(std::make_unique<Impl>()) {}
ProcessStateFieldAdapter::~ProcessStateFieldAdapter() = default;

// A moved-from adapter copies as a new, empty one.
std::unique_ptr<ProcessStateFieldAdapter::Impl> ProcessStateFieldAdapter::copy_of(const std::unique_ptr<Impl>& impl) {
    return impl ? std::make_unique<Impl>(*impl) : std::make_unique<Impl>();
}

ProcessStateFieldAdapter::ProcessStateFieldAdapter(const ProcessStateFieldAdapter& other)
    : impl_(copy_of(other.impl_)) {}

ProcessStateFieldAdapter& ProcessStateFieldAdapter::operator=(const ProcessStateFieldAdapter& other) {
    if (this != &other) {
        // Copy first, so a failed copy leaves this adapter as it was.
        std::unique_ptr<Impl> copy = copy_of(other.impl_);
        impl_ = std::move(copy);
    }
    return *this;
}

ProcessStateFieldAdapter::ProcessStateFieldAdapter(ProcessStateFieldAdapter&& other) noexcept = default;
ProcessStateFieldAdapter& ProcessStateFieldAdapter::operator=(ProcessStateFieldAdapter&& other) noexcept = default;

ProcessStateFieldAdapter::Impl& ProcessStateFieldAdapter::impl() const {
    // A move leaves the pointer null, so calls that need the state end here with an exception
    // instead of dereferencing it. The method is const but returns a mutable reference, since a
    // const unique_ptr does not make its target const.
    if (!impl_) throw std::logic_error("process StateField adapter was moved from");
    return *impl_;
}

void ProcessStateFieldAdapter::publish(ProcessStateFieldSlot slot, StateFieldMetadata m, std::vector<float> values) {
    const std::size_t i = slot_index(slot);
    Impl& state = impl();
    // Compared with the slot's row first, so a valid record offered to the wrong slot is refused
    // before its contents are examined.
    require(m.quantity == kSlotShapes[i].quantity && m.value_type == kSlotShapes[i].value_type,
            "process StateField slot quantity/value type mismatch");
    validate_state_field_record(m);
    require(!m.native_resident, "process StateField adapter requires host-visible values");
    // Both counts are positive int32, so the 64-bit product cannot wrap.
    const auto expected = static_cast<std::uint64_t>(static_cast<std::int64_t>(m.element_count) * m.band_count);
    if (values.size() != expected) {
        // Bands are named only for spectral fields. Five values for 3 primitives and 2 bands read
        // "apar holds 5 values, not 6 (2 bands x 3 primitives)".
        const std::string bands = m.value_type == FieldValueType::Spectral ? counted(m.band_count, "band") + " x " : "";
        throw std::invalid_argument("process StateField values do not match declared dimensions: " +
                                    std::string(kSlotShapes[i].name) + " holds " + counted(values.size(), "value") +
                                    ", not " + std::to_string(expected) + " (" + bands +
                                    counted(m.element_count, "primitive") + ")");
    }
    for (float v : values) require(std::isfinite(v), "process StateField values must be finite");

    // Reached only when every check has passed. The registry and bindings are left alone, so the
    // new values are served after the next compile_append.
    state.slots[i] = Impl::Record{m, std::move(values)};
}

void ProcessStateFieldAdapter::clear(ProcessStateFieldSlot slot) {
    const std::size_t i = slot_index(slot);
    impl().slots[i].reset();
}

void ProcessStateFieldAdapter::clear() {
    Impl& state = impl();
    // Slots, registry and bindings are emptied together, so no binding is left pointing at a
    // dropped resource. Descriptors already appended to a scene's table are not removed here.
    for (auto& record : state.slots) record.reset();
    state.registry.clear();
    state.bindings = unbound();
}

bool ProcessStateFieldAdapter::has(ProcessStateFieldSlot slot) const {
    const std::size_t i = slot_index(slot);
    return impl().slots[i].has_value();
}

const StateFieldRegistry& ProcessStateFieldAdapter::registry() const { return impl().registry; }

const ProcessStateFieldBindings& ProcessStateFieldAdapter::bindings() const { return impl().bindings; }

// Each call appends after whatever the table already holds and does not remove descriptors from an
// earlier call; the returned bindings refer to the new entries.
ProcessStateFieldBindings ProcessStateFieldAdapter::compile_append(std::vector<FieldDescriptor>& descriptors) {
    Impl& state = impl();
    // Built on the side and installed only when every slot registered.
    StateFieldRegistry registry;
    ProcessStateFieldBindings bindings = unbound();
    std::vector<FieldDescriptor> appended;
    for (int i = 0; i < kProcessStateFieldSlotCount; ++i) {
        const auto& record = state.slots[i];
        if (!record) continue;
        const std::int32_t r = registry.add_host_state(record->metadata, record->values);
        if (!table_has_entry(r, registry.resources().size()))
            throw std::out_of_range("StateField resource id is invalid");
        // The + 1 counts the descriptor about to be added. Checking before the cast below keeps
        // the index within what a binding can hold.
        if (!fits_device_indexing(descriptors.size(), appended.size() + 1))
            throw std::overflow_error("field descriptor table exceeds native device indexing");
        const StateFieldResource& row = registry.resources()[static_cast<std::size_t>(r)];
        // The index is where the descriptor will land once the side list is inserted. With 10
        // descriptors in the table and slots 0 and 3 occupied, the bindings become 10, -1, -1, 11,
        // -1, -1.
        bindings[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(descriptors.size() + appended.size());
        appended.push_back(FieldDescriptor{kFieldKindStateField, static_cast<FieldValueType>(row.value_type),
                                           static_cast<FieldQuantity>(row.quantity), r, row.band_count, 0.0f,
                                           kNoField});
    }
    // The table grows before the registry and bindings are replaced, so running out of memory here
    // leaves both as they were.
    reserve_for_append(descriptors, appended.size());
    descriptors.insert(descriptors.end(), appended.begin(), appended.end());
    state.registry = std::move(registry);
    state.bindings = bindings;
    return bindings;
}

}  // namespace tarn
