// The device's emission closures of field-driven surfaces (field_emission.glsl)
// against the processor's evaluate_thermal_closure and
// evaluate_fluorescence_closure on the same tables and shading points:
// constant and per-primitive temperatures, the published process temperature
// taking precedence, sunlit and shaded rows, emissivities out of range, and
// fluorescence of either face with and without its partition and yield.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../common/fields/field_table_fixture.h"
#include "common/closures/fluorescence_closure_evaluation.h"
#include "common/closures/thermal_closure_evaluation.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"
#include "vulkan/scene/field_tables.h"
#include "vulkan/passes/backward/optical_record_tables.h"

namespace {

using namespace tarn;
using namespace tarn::test;
using namespace tarn::vulkan;

// One case as the probe reads it (see field_emission_probe.comp).
struct ProbeCase {
    // Only the wavelength is filled in by probe_case; x, y and z stay zero, as none of these
    // fields is looked up by position.
    float position[4];  // xyz, wavelength
    int32_t ids[4];     // global primitive, band, back face
    int32_t op[4];      // 0 thermal (split in [1]); 1 fluorescence (matrix set, preassembled)
    // For a thermal case the temperature, sunlit temperature, shaded temperature and emissivity
    // descriptors, in that order; all -1 for fluorescence.
    int32_t handles[4];
};
// Four vectors of 16 bytes. The shader steps through the buffer with this stride, so another size
// would misplace every case after the first.
static_assert(sizeof(ProbeCase) == 64);

// Packs a whole list for a storage buffer. The length is rounded up to full words and the tail
// stays zero, so six bytes would take two words.
template <class T>
std::vector<uint32_t> words_of(const std::vector<T>& values) {
    std::vector<uint32_t> out((values.size() * sizeof(T) + 3) / 4, 0u);
    std::memcpy(out.data(), values.data(), values.size() * sizeof(T));
    return out;
}

// Vulkan has no buffers of size zero, so an empty list gets one placeholder element; a list with
// content passes through unchanged.
template <class T>
std::vector<T> or_one(std::vector<T> v, const T& placeholder) {
    if (v.empty()) v.push_back(placeholder);
    return v;
}

// Six floats per case.
std::vector<float> run(const vulkan_test::Probe& probe, const FieldTables& t, const ProcessStateFieldBindings& slots,
                       const std::vector<ProbeCase>& cases) {
    std::vector<GpuFieldDescriptor> descriptors;
    std::vector<GpuOpticalProperty> optical;
    // Descriptors and textures are turned into the device's record layouts first; the optical list
    // is required by the call but not bound to the probe.
    pack_field_tables(t.descriptors, {}, descriptors, optical);
    std::vector<GpuTexture2DResource> textures;
    pack_texture_resources(t.textures, textures);
    // The position in this list is the binding number: 0 cases, 1 results, 2 constants, 3
    // descriptors, 4 textures, 5 and 6 single zeros, 7 and 8 the state entries and values, 9 the
    // process slots. The order must agree with the probe shader, and the ten entries with the
    // count given to the Probe.
    const auto out = probe.run(
        {words_of(cases), std::vector<uint32_t>(6 * cases.size(), 0u), words_of(or_one(t.constants, 0.0f)),
         words_of(descriptors), words_of(textures), words_of(std::vector<float>{0.0f}),
         words_of(std::vector<float>{0.0f}), words_of(pack_state_field_entries(t.state_resources)),
         words_of(or_one(t.state_values, 0.0f)), words_of(std::vector<int32_t>(slots.begin(), slots.end()))},
        static_cast<uint32_t>((cases.size() + 63) / 64));
    // Binding 1 comes back as raw words and is reinterpreted as floats, six in a row for each
    // case.
    std::vector<float> values(out[1].size());
    std::memcpy(values.data(), out[1].data(), 4 * values.size());
    return values;
}

// Builds a shading point for both sides of the comparison. The wavelength follows the band, 10000
// nm for band 0 and 11000 nm for band 1; a primitive of -1 stands for a point without one.
FieldContext at(int32_t primitive, int32_t band, bool back_face = false) {
    FieldContext c;
    c.global_primitive_id = primitive;
    c.band = band;
    c.wavelength_nm = 10000.0f + 1000.0f * static_cast<float>(band);
    c.is_back_face = back_face;
    return c;
}

// Gives the shader the same point the processor gets as a FieldContext. What a and b mean depends
// on op: the split flag and nothing for thermal, the matrix set and the preassembled flag for
// fluorescence. A null handles pointer writes -1 four times.
ProbeCase probe_case(const FieldContext& c, int32_t op, int32_t a, int32_t b, const int32_t handles[4]) {
    ProbeCase p{};
    p.position[3] = c.wavelength_nm;
    p.ids[0] = c.global_primitive_id;
    p.ids[1] = c.band;
    p.ids[2] = c.is_back_face ? 1 : 0;
    p.op[0] = op;
    p.op[1] = a;
    p.op[2] = b;
    for (int k = 0; k < 4; ++k) p.handles[k] = handles != nullptr ? handles[k] : -1;
    return p;
}

// Three primitives by two bands. Resources: 0 temperatures (300, 305, -1 K),
// 1 absorption partition, 2 fluorescence yield, 3 normal-face and 4
// reverse-face SIF (one negative value).
FieldTables emission_tables() {
    FieldTables t;
    // One value per band from offset 0, read by both band constants: descriptor 3 as an
    // emissivity, descriptor 11 as a reflectance.
    t.constants = {0.95f, 0.9f};
    const auto T = FieldQuantity::Temperature;
    const auto scalar = FieldValueType::Scalar;
    // A descriptor's handle is its place in this sequence, and the rows and slots of the tests use
    // those numbers. Add new ones at the end, or every later handle shifts.
    t.add_descriptor(inline_constant(T, 300.0f, scalar));                           // 0
    t.add_descriptor(inline_constant(T, 310.0f, scalar));                           // 1
    t.add_descriptor(inline_constant(T, 295.0f, scalar));                           // 2
    t.add_descriptor(band_constant(FieldQuantity::Emissivity, 0, 2));               // 3
    t.add_descriptor(inline_constant(FieldQuantity::Emissivity, 1.5f));             // 4: out of range
    t.add_descriptor(state_field(T, 0, 1, scalar));                                 // 5
    t.add_descriptor(inline_constant(T, -5.0f, scalar));                            // 6
    t.add_descriptor(state_field(FieldQuantity::AbsorptionPartition, 1, 2));        // 7
    t.add_descriptor(state_field(FieldQuantity::FluorescenceYield, 2, 1, scalar));  // 8
    t.add_descriptor(state_field(FieldQuantity::FluorescenceSpectrum, 3, 2));       // 9
    t.add_descriptor(state_field(FieldQuantity::FluorescenceSpectrum, 4, 2));       // 10
    t.add_descriptor(band_constant(FieldQuantity::Reflectance, 0, 2));              // 11: not a temperature
    t.add_descriptor(inline_constant(T, kHottestEmittingTemperature, scalar));      // 12
    // The nearest float above the limit; together with descriptor 12 it pins the boundary to a
    // single float step. The second argument only gives the direction.
    t.add_descriptor(inline_constant(T, std::nextafter(kHottestEmittingTemperature, 2.0e9f), scalar));  // 13
    t.add_descriptor(inline_constant(T, 9.223372e18f, scalar));                     // 14
    // Appends a resource of three primitives by `bands`, so `values` must hold 3 * bands entries.
    auto resource = [&](FieldValueType type, FieldQuantity q, int32_t bands, std::vector<float> values) {
        // Taken before the values are appended, so it points at this resource's first one: the
        // five resources start at 0, 3, 9, 12 and 18.
        const auto offset = static_cast<int32_t>(t.state_values.size());
        t.state_resources.push_back(
            StateFieldResource{static_cast<int32_t>(type), static_cast<int32_t>(q), 0, 0, offset, 3, bands});
        t.state_values.insert(t.state_values.end(), values.begin(), values.end());
    };
    resource(scalar, T, 1, {300.0f, 305.0f, -1.0f});
    resource(FieldValueType::Spectral, FieldQuantity::AbsorptionPartition, 2, {0.5f, 0.5f, 0.4f, 0.6f, 0.3f, 0.7f});
    resource(scalar, FieldQuantity::FluorescenceYield, 1, {0.02f, 0.03f, 0.01f});
    resource(FieldValueType::Spectral, FieldQuantity::FluorescenceSpectrum, 2, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
    resource(FieldValueType::Spectral, FieldQuantity::FluorescenceSpectrum, 2, {7.0f, 8.0f, -9.0f, 10.0f, 11.0f, 12.0f});
    return t;
}

// Gathers the processor's side of the same inputs. The view keeps the bare pointer rows.data(), so
// a list with rows must outlive it; the fluorescence test passes an empty one, whose count of 0
// leaves nothing to read.
ClosureSceneView scene_view(const FieldTables& t, const std::vector<CompiledThermalProperty>& rows,
                            const ProcessStateFieldBindings& slots, int32_t matrix_set, bool preassembled) {
    ClosureSceneView v;
    v.fields = t.view();
    v.thermal = rows.data();
    v.thermal_count = static_cast<int32_t>(rows.size());
    v.band_count = 2;
    v.process_bindings = slots;
    v.fluorescence_matrix_set_id = matrix_set;
    v.sif_sources_preassembled = preassembled;
    return v;
}

class FieldEmissionInclude : public vulkan_test::LavapipeTest {
protected:
    // Initialised after the base class, so context() can be used here; ten is the number of
    // buffers run() binds.
    const vulkan_test::Probe probe{context(), "field_emission_probe.spv", 10};
};

TEST_F(FieldEmissionInclude, ThermalClosuresMatchTheProcessor) {
    const FieldTables t = emission_tables();
    struct Row {
        const char* name;
        CompiledThermalProperty row;
    };
    // Each row lists the temperature, sunlit, shaded and emissivity handles, then the split flag.
    // "Sunlit and shaded" thus reads 300, 310 and 295 K from descriptors 0, 1 and 2.
    const Row rows[] = {
        {"constant", {0, 0, 0, 3, 0}},
        {"sunlit and shaded", {0, 1, 2, 3, 1}},
        {"per primitive", {5, 5, 5, 3, 0}},
        {"emissivity out of range", {0, 0, 0, 4, 0}},
        {"negative temperature", {6, 6, 6, 3, 0}},
        {"no emissivity", {0, 0, 0, -1, 0}},
        {"not a temperature", {11, 0, 0, 3, 0}},
        {"the hottest that emits", {12, 12, 12, 3, 0}},
        {"just past the hottest that emits", {13, 13, 13, 3, 0}},
        {"a sunlit side far past it", {0, 14, 2, 3, 1}},
    };
    const ProcessStateFieldBindings none{-1, -1, -1, -1, -1, -1};
    // Slot 0 holds the process temperature. Binding descriptor 5 there sends every row through the
    // per-primitive temperatures, including rows that name a constant.
    const ProcessStateFieldBindings published{5, -1, -1, -1, -1, -1};
    for (const ProcessStateFieldBindings& slots : {none, published}) {
        std::vector<ProbeCase> cases;
        // Remembers which row and point made each case, since the results come back as one flat
        // list in the order the cases were added.
        std::vector<std::pair<std::size_t, FieldContext>> expected;
        for (std::size_t r = 0; r < std::size(rows); ++r) {
            const CompiledThermalProperty& q = rows[r].row;
            const int32_t handles[4] = {q.temperature, q.temperature_sunlit, q.temperature_shaded, q.emissivity};
            // Primitive 2 has the -1 K entry, and -1 has no entry at all in a per-primitive field.
            // Ten rows by four points give 40 cases, which fit one workgroup of 64.
            for (const FieldContext& c : {at(0, 0), at(1, 1), at(2, 0), at(-1, 1)}) {
                cases.push_back(probe_case(c, 0, q.split_sunlit_shaded, 0, handles));
                expected.emplace_back(r, c);
            }
        }
        const std::vector<float> out = run(probe, t, slots, cases);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& [r, c] = expected[i];
            // The processor finds its row through property_index, so a table of one row at index 0
            // matches the handles the probe gets directly.
            const std::vector<CompiledThermalProperty> table{rows[r].row};
            MaterialData m;
            m.property_index = 0;
            const ThermalClosure host = evaluate_thermal_closure(scene_view(t, table, slots, -1, false), m, c);
            SCOPED_TRACE(testing::Message() << rows[r].name << ", primitive " << c.global_primitive_id << ", band "
                                            << c.band << ", published " << slots[0]);
            // The first float is the validity flag. The other five are compared only when both
            // sides call the closure valid.
            ASSERT_EQ(out[6 * i] != 0.0f, host.valid);
            if (!host.valid) continue;
            // Compared without tolerance: the shader must arrive at the very float the processor
            // does.
            EXPECT_EQ(out[6 * i + 1], host.temperature);
            EXPECT_EQ(out[6 * i + 2], host.temperature_sunlit);
            EXPECT_EQ(out[6 * i + 3], host.temperature_shaded);
            EXPECT_EQ(out[6 * i + 4], host.emissivity);
            EXPECT_EQ(out[6 * i + 5] != 0.0f, host.split_sunlit_shaded);
        }
    }
}

TEST_F(FieldEmissionInclude, FluorescenceMatchesTheProcessor) {
    const FieldTables t = emission_tables();
    struct Setup {
        ProcessStateFieldBindings slots;
        int32_t matrix_set;
        bool preassembled;
    };
    // Slots 2 and 3 take the partition and the yield, 4 and 5 the spectra of the two faces. The
    // fifth setup swaps 7 and 8, so each slot finds a field of the wrong quantity.
    const Setup setups[] = {
        {{-1, -1, 7, 8, 9, 10}, 0, false},    // the fluorescence state
        {{-1, -1, -1, -1, 9, 10}, 0, false},  // no partition or yield: none
        {{-1, -1, -1, -1, 9, 10}, 2, true},   // assembled spectra need neither
        {{-1, -1, 7, 8, 9, 10}, -1, false},   // no matrix set: none
        {{-1, -1, 8, 7, 9, 10}, 0, false},    // slots of the wrong kinds: none
        {{-1, -1, 7, 8, 9, -1}, 0, false},    // one face missing: none
    };
    for (const Setup& s : setups) {
        std::vector<ProbeCase> cases;
        std::vector<FieldContext> contexts;
        // The same four points on both faces, so each spectrum slot is read; that makes eight
        // cases per setup.
        for (const bool back : {false, true})
            for (const FieldContext& c : {at(0, 0, back), at(1, 1, back), at(2, 0, back), at(2, 1, back)}) {
                cases.push_back(probe_case(c, 1, s.matrix_set, s.preassembled ? 1 : 0, nullptr));
                contexts.push_back(c);
            }
        const std::vector<float> out = run(probe, t, s.slots, cases);
        const ClosureSceneView view = scene_view(t, {}, s.slots, s.matrix_set, s.preassembled);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // The expected answer is whatever the processor returns for the same view, both for
            // validity and for the emitted value.
            const FluorescenceClosure host = evaluate_fluorescence_closure(view, contexts[i]);
            SCOPED_TRACE(testing::Message() << "slots " << s.slots[2] << " " << s.slots[5] << ", matrix set "
                                            << s.matrix_set << ", case " << i);
            ASSERT_EQ(out[6 * i] != 0.0f, host.valid);
            if (host.valid) {
                EXPECT_EQ(out[6 * i + 1], host.sif);
            }
        }
    }
}

}  // namespace
