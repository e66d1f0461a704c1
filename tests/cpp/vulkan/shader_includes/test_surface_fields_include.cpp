// The device's field evaluation (surface_fields.glsl) against the processor's
// on the same tables and shading points: every case of the shared field
// table (constants, state fields, wraps, filters, masks, MIP levels, spectral
// and RGB2Spec textures, fallbacks), temperatures of every kind, the adapter's
// temperature slot, and optical closures built through the shared builder.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../common/fields/field_evaluation_cases.h"
#include "common/closures/optical_closure_evaluation.h"
#include "common/fields/field_evaluation.h"
#include "common/state_fields/process_state_field_adapter.h"
#include "../lavapipe_device.h"
#include "vulkan/scene/field_tables.h"
#include "vulkan/passes/backward/optical_record_tables.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/passes/common/pass_descriptor_set.h"
#include "vulkan/passes/common/pass_pipelines.h"
#include "vulkan/device/vulkan_context.h"

namespace {

using namespace tarn;
using namespace tarn::test;
using namespace tarn::vulkan;

constexpr const char* kPass = "field probe";

// One case as the probe reads it (see surface_fields_probe.comp).
struct ProbeCase {
    // The fourth component carries the wavelength in nanometres, so that the position and the
    // wavelength fill one group of four floats.
    float position[4];
    // Holds uv, then duv_dx. The next two arrays are paired in the same way: duv_dy with dpdx_xy,
    // then dpdy_xy with two zeros as padding.
    float uv_duv_dx[4];
    float duv_dy_dpdx[4];
    float dpdy[4];
    // primitive_id, global_primitive_id, band, then flag bits: 1 for has_uv and 2 for
    // is_back_face, so a back face with a uv has 3.
    int32_t ids[4];
    // The Op and its two arguments; the fourth value stays 0.
    int32_t op[4];
};
// Six members of four 4-byte values, 6 * 16 = 96 bytes without padding. The shader reads the cases
// as raw memory, so a member added or moved here needs the same change in the probe, or its fields
// are read from the wrong offsets.
static_assert(sizeof(ProbeCase) == 96);

// The numbers are the contract with the probe shader, which receives them in op[0]. The first
// argument is a field handle for the two field ops, a slot index for kSlotTemperature and a
// property index for kClosure. Only kSpectralField is given a second argument, the quantity asked
// for.
enum Op : int32_t { kSpectralField = 0, kTemperatureField = 1, kSlotTemperature = 2, kClosure = 3 };

// Flattens a context into the probe's layout through one array of 16 floats in member order. The
// four copies below cut it into groups of four, so the order of that array must follow the order
// of the members of ProbeCase.
ProbeCase probe_case(const FieldContext& c, int32_t op, int32_t a, int32_t b = 0) {
    ProbeCase p{};
    const float values[16] = {c.position.x, c.position.y, c.position.z, c.wavelength_nm,
                              c.uv.x,       c.uv.y,       c.duv_dx.x,   c.duv_dx.y,
                              c.duv_dy.x,   c.duv_dy.y,   c.dpdx_xy.x,  c.dpdx_xy.y,
                              c.dpdy_xy.x,  c.dpdy_xy.y,  0.0f,         0.0f};
    std::copy(values, values + 4, p.position);
    std::copy(values + 4, values + 8, p.uv_duv_dx);
    std::copy(values + 8, values + 12, p.duv_dy_dpdx);
    std::copy(values + 12, values + 16, p.dpdy);
    p.ids[0] = c.primitive_id;
    p.ids[1] = c.global_primitive_id;
    p.ids[2] = c.band;
    p.ids[3] = (c.has_uv ? 1 : 0) | (c.is_back_face ? 2 : 0);
    p.op[0] = op;
    p.op[1] = a;
    p.op[2] = b;
    return p;
}

template <class T>
std::vector<T> or_one(std::vector<T> v, const T& placeholder) {
    // Vulkan does not allow a buffer of size zero, and a small table set may well have no
    // constants, texels, wavelengths or state values. One placeholder element keeps the binding
    // valid.
    if (v.empty()) v.push_back(placeholder);
    return v;
}

// Runs the probe over `cases` with the tables as a pass uploads them; eight floats per case.
std::vector<float> run_probe(const VulkanContext& context, const FieldTables& t,
                             const std::vector<CompiledOpticalProperty>& properties,
                             const ProcessStateFieldBindings& slots, const std::vector<ProbeCase>& cases) {
    std::vector<GpuFieldDescriptor> descriptors;
    std::vector<GpuOpticalProperty> optical;
    // The properties are packed together with the descriptors their handles point into, by the
    // same function for host tables of any test here; a test without closures passes an empty
    // property list.
    pack_field_tables(t.descriptors, properties, descriptors, optical);
    std::vector<GpuTexture2DResource> textures;
    pack_texture_resources(t.textures, textures);
    std::vector<Buffer> buffers;
    // The order of these calls is the order of the shader's buffers: the layout below is told only
    // how many there are, and the descriptor set gets just this vector. A table inserted in the
    // middle would shift those after it.
    buffers.push_back(pass_input_buffer(context, cases, kPass));
    // Room for eight floats, 32 bytes, per case, cleared beforehand. The first float is the found
    // or valid flag, so a case the shader never wrote reads as not found instead of as leftover
    // memory.
    buffers.push_back(pass_zero_buffer(context, cases.size() * 8 * sizeof(float), kPass));
    buffers.push_back(pass_input_buffer(context, or_one(t.constants, 0.0f), kPass));
    buffers.push_back(pass_input_buffer(context, optical, kPass));
    buffers.push_back(pass_input_buffer(context, descriptors, kPass));
    buffers.push_back(pass_input_buffer(context, textures, kPass));
    buffers.push_back(pass_input_buffer(
        context, or_one(pack_texture_values_with_validity(t.textures, t.texels, t.validity), 0.0f), kPass));
    buffers.push_back(pass_input_buffer(context, or_one(t.wavelengths, 0.0f), kPass));
    buffers.push_back(pass_input_buffer(context, pack_state_field_entries(t.state_resources), kPass));
    buffers.push_back(pass_input_buffer(context, or_one(t.state_values, 0.0f), kPass));
    buffers.push_back(pass_input_buffer(context, std::vector<int32_t>(slots.begin(), slots.end()), kPass));

    // The buffer count is taken from the vector, eleven here, so the layout and the descriptor set
    // built from it cannot disagree.
    PassPipelines pipelines(context, PassLayout{PassCalls{kPass}, false, static_cast<uint32_t>(buffers.size()), 0});
    const VkPipeline pipeline =
        pipelines.ensure(0, std::string(TARN_TEST_SHADER_DIRECTORY) + "/surface_fields_probe.spv");
    const PassDescriptorSet set(pipelines, buffers);
    const VkDescriptorSet descriptor_set = set.set();
    context.immediate_submit([&](VkCommandBuffer cmd) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines.layout(), 0, 1, &descriptor_set, 0,
                                nullptr);
        // Rounds up to whole groups of 64 cases: 36 cases give (36 + 63) / 64 = 1 group, 65 give
        // 2. Plain division would drop the last, partly filled group.
        vkCmdDispatch(cmd, static_cast<uint32_t>((cases.size() + 63) / 64), 1, 1);
    });
    // Index 1 is the result buffer pushed second above; it has to move along if the order changes.
    return download_values<float>(buffers[1], cases.size() * 8);
}

// Equal up to the rounding of a differently ordered float expression.
void expect_same_value(const FieldValue& host, float found, float value, const std::string& name) {
    // The flag is compared first, and the value only where the host found one, since the value of
    // a missing field carries no meaning.
    EXPECT_EQ(found != 0.0f, host.found) << name;
    if (host.found) {
        // The tolerance is absolute up to a magnitude of 1 and relative beyond it: 2e-6 for a
        // reflectance, but 2e-6 * 300 = 6e-4 for a temperature of 300 K.
        EXPECT_NEAR(value, host.value, 2e-6 * std::max(1.0f, std::fabs(host.value))) << name;
    }
}

class SurfaceFieldsInclude : public vulkan_test::LavapipeTest {};

// The shared case table drives both sides. Each case names its field through a pointer to a member
// of Handles, which build_field_cases fills in, and adjusts a default context through its `at`
// function. The probes, contexts and cases stay parallel by index, which is how the results are
// matched up again below.
TEST_F(SurfaceFieldsInclude, EverySpectralFieldCaseMatchesTheProcessor) {
    Handles h{};
    const FieldTables tables = build_field_cases(h);
    const FieldTableView view = tables.view();
    const std::vector<Case> cases = field_evaluation_cases();
    std::vector<ProbeCase> probes;
    std::vector<FieldContext> contexts;
    for (const Case& c : cases) {
        FieldContext context = uv_context();
        c.at(context);
        contexts.push_back(context);
        probes.push_back(probe_case(context, kSpectralField, h.*c.handle, static_cast<int32_t>(c.quantity)));
    }
    // No closures and no adapter slots take part here: the property list is empty and the six
    // slots hold -1.
    const std::vector<float> out = run_probe(context(), tables, {}, {-1, -1, -1, -1, -1, -1}, probes);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const float found = out[8 * i], value = out[8 * i + 1];
        const FieldValue host = evaluate_spectral_field(view, h.*cases[i].handle, contexts[i], cases[i].quantity);
        expect_same_value(host, found, value, cases[i].name);
    }
}

// Builds one small table set whose sources hold different temperatures, 280 in the constant table,
// 300 inline, 310 to 330 in the state field and 290 in the texture, so that reading the wrong
// source shows up as a wrong number. The host evaluation supplies the expected results except for
// the two slot probes, which are checked against literals.
TEST_F(SurfaceFieldsInclude, TemperaturesOfEveryKindAndTheAdapterSlot) {
    FieldTables t;
    const auto T = FieldQuantity::Temperature;
    t.constants = {280.0f};
    const FieldHandle inline_t = t.add_descriptor(inline_constant(T, 300.0f, FieldValueType::Scalar));
    const FieldHandle table_t = t.add_descriptor({kFieldKindConstant, FieldValueType::Scalar, T, 0, 1, 0.0f, kNoField});
    t.state_resources = {StateFieldResource{0, static_cast<int32_t>(T), 0, 0, 0, 3, 1}};
    t.state_values = {310.0f, 320.0f, 330.0f};
    const FieldHandle state_t = t.add_descriptor(state_field(T, 0, 1, FieldValueType::Scalar));
    FieldResourceRegistry r;
    TextureSetup one;
    one.width = 2;
    one.filter = FieldFilter::Bilinear;
    // The second texel is masked by the validity below. Its 0 differs from both the valid texel
    // and the fallback of 300, so a mask that is ignored would be noticed.
    one.values = {290.0f, 0.0f};
    one.validity = {1, 0};
    const FieldHandle texture_t = t.add_descriptor(texture_field(T, one.add_to(r), 1, inline_t, FieldValueType::Scalar));
    // A texture with two spectral channels under a descriptor of scalar type. The test does not
    // spell out the answer, only that the device gives the same one as the host.
    TextureSetup two;
    two.channels = 2;
    two.values = {290.0f, 291.0f};
    two.wavelengths = {500.0f, 600.0f};
    const FieldHandle two_channels = t.add_descriptor(texture_field(T, two.add_to(r), 2, inline_t, FieldValueType::Scalar));
    const FieldHandle spectral = t.add_descriptor(inline_constant(T, 300.0f));
    // The textures sit in the registry until this call hands them to the tables. It has to come
    // after both add_to calls and before run_probe and view, which read the textures from `t`.
    take_textures(t, r);

    struct TemperatureCase {
        std::string name;
        FieldHandle handle;
        float u;
        int32_t primitive;
    };
    const std::vector<TemperatureCase> cases = {
        {"inline", inline_t, 0.5f, -1},           {"table", table_t, 0.5f, -1},
        {"state, primitive 2", state_t, 0.5f, 2}, {"state without primitive", state_t, 0.5f, -1},
        {"texture, valid texel", texture_t, 0.0f, -1}, {"texture, masked texel falls back", texture_t, 1.0f, -1},
        {"two channels", two_channels, 0.0f, -1}, {"spectral value type", spectral, 0.5f, -1},
        {"no handle", kNoField, 0.5f, -1},
    };
    std::vector<ProbeCase> probes;
    std::vector<FieldContext> contexts;
    for (const TemperatureCase& c : cases) {
        FieldContext context = uv_context(c.u, 0.5f);
        // State fields are looked up by this index; -1 stands for a point that has no primitive.
        context.global_primitive_id = c.primitive;
        contexts.push_back(context);
        probes.push_back(probe_case(context, kTemperatureField, c.handle));
    }
    // The adapter's slot 0 names the state field; slot 1 is empty.
    FieldContext at_primitive = uv_context();
    at_primitive.global_primitive_id = 1;
    probes.push_back(probe_case(at_primitive, kSlotTemperature, 0));
    probes.push_back(probe_case(at_primitive, kSlotTemperature, 1));
    const std::vector<float> out = run_probe(context(), t, {}, {state_t, -1, -1, -1, -1, -1}, probes);
    const FieldTableView view = t.view();
    for (std::size_t i = 0; i < cases.size(); ++i)
        expect_same_value(evaluate_temperature_field(view, cases[i].handle, contexts[i]), out[8 * i],
                          out[8 * i + 1], cases[i].name);
    // The two slot probes were appended after the nine field cases, so they are results 9 and 10,
    // starting at floats 72 and 80.
    const std::size_t slot = cases.size();
    EXPECT_EQ(out[8 * slot], 1.0f);
    // Primitive 1 of the state values {310, 320, 330}.
    EXPECT_EQ(out[8 * slot + 1], 320.0f);
    EXPECT_EQ(out[8 * (slot + 1)], 0.0f) << "an empty slot names nothing";
}

// Evaluates six properties at three wavelengths on both faces, 36 probes, and compares the whole
// closure. The lambdas below add descriptors to `t` as they build properties, so the tables are
// complete only once `properties` exists; the probe run and the view must come after that.
TEST_F(SurfaceFieldsInclude, ClosuresOfEveryKindFromFieldsMatchTheProcessor) {
    Handles h{};
    FieldTables t = build_field_cases(h);
    // Reflectance from the spectral texture (0.1, 0.3, 0.9 at 400, 500, 600 nm).
    const FieldHandle rb = t.add_descriptor(band_constant(FieldQuantity::BackReflectance, 0, 4));
    // With the reflectance of 0.9 at 600 nm this sums to 0.9 + 0.5 = 1.4, more than the incoming
    // energy, which gives the two energy policies something to decide.
    const FieldHandle tr = t.add_descriptor(inline_constant(FieldQuantity::Transmittance, 0.5f));
    const auto add = [&](FieldQuantity q, float v) { return t.add_descriptor(inline_constant(q, v)); };
    auto diffuse = [&](EnergyPolicy policy) {
        CompiledOpticalProperty p;
        p.reflectance = h.spectral3;
        p.back_reflectance = rb;
        p.transmittance = tr;
        p.energy_policy = policy;
        p.closure_kind = kClosureDiffuse;
        return p;
    };
    auto rpv = [&](float theta) {
        CompiledOpticalProperty p;
        p.rpv_rho0 = add(FieldQuantity::RpvRho0, 0.3f);
        p.rpv_k = add(FieldQuantity::RpvK, 0.7f);
        p.rpv_theta = add(FieldQuantity::RpvTheta, theta);
        p.rpv_rho_c = add(FieldQuantity::RpvRhoC, 0.5f);
        p.closure_kind = kClosureRpv;
        return p;
    };
    CompiledOpticalProperty water;
    water.water_diffuse_reflectance = add(FieldQuantity::WaterDiffuseReflectance, 0.02f);
    water.water_slope_variance_upwind = add(FieldQuantity::WaterSlopeVarianceUpwind, 0.01f);
    water.water_slope_variance_crosswind = add(FieldQuantity::WaterSlopeVarianceCrosswind, 0.02f);
    water.water_wind_azimuth = add(FieldQuantity::WaterWindAzimuth, 45.0f);
    water.water_refractive_index = add(FieldQuantity::WaterRefractiveIndex, 1.34f);
    water.closure_kind = kClosureWater;
    // A diffuse property in everything but its kind, so the kind alone accounts for how the two
    // sides answer.
    CompiledOpticalProperty unknown_kind = diffuse(EnergyPolicy::Reject);
    unknown_kind.closure_kind = 3;
    const std::vector<CompiledOpticalProperty> properties = {
        diffuse(EnergyPolicy::Reject), diffuse(EnergyPolicy::Rescale), rpv(0.2f), rpv(1.0f), water, unknown_kind};

    std::vector<ProbeCase> probes;
    // The property index and context behind each probe, in the same order, for the host's
    // evaluation.
    std::vector<std::pair<int32_t, FieldContext>> at;
    for (int32_t p = 0; p < static_cast<int32_t>(properties.size()); ++p) {
        for (const float nm : {450.0f, 600.0f, 650.0f}) {
            for (const bool back : {false, true}) {
                FieldContext c = uv_context();
                c.wavelength_nm = nm;
                c.band = 1;
                c.is_back_face = back;
                at.push_back({p, c});
                probes.push_back(probe_case(c, kClosure, p));
            }
        }
    }
    const std::vector<float> out = run_probe(context(), t, properties, {-1, -1, -1, -1, -1, -1}, probes);
    const FieldTableView view = t.view();
    for (std::size_t i = 0; i < at.size(); ++i) {
        const auto& [p, c] = at[i];
        const OpticalClosure host = evaluate_optical_closure(view, properties[static_cast<std::size_t>(p)], c);
        const std::string name = "property " + std::to_string(p) + " at " + std::to_string(c.wavelength_nm) +
                                 (c.is_back_face ? " nm, back" : " nm, front");
        const float* d = &out[8 * i];
        // Stops the test on a mismatch, because the seven values after the flag mean nothing if
        // one side has no closure. Where both agree that it is invalid, the values are skipped.
        ASSERT_EQ(d[0] != 0.0f, host.valid) << name;
        if (!host.valid) continue;
        const bool is_water = host.kind == kClosureWater;
        // Floats 4 to 7 of a result are shared: water puts its wind azimuth, two slope variances
        // and refractive index where the other kinds have the four RPV parameters. This order must
        // match the order in which the probe writes them.
        const float expected[7] = {host.reflectance_front,
                                   host.reflectance_back,
                                   host.transmittance,
                                   is_water ? host.water_wind_azimuth_deg : host.rpv_rho0,
                                   is_water ? host.water_slope_variance_upwind : host.rpv_k,
                                   is_water ? host.water_slope_variance_crosswind : host.rpv_theta,
                                   is_water ? host.refractive_index : host.rpv_rho_c};
        // The tolerance is absolute. At the azimuth of 45 degrees neighbouring floats lie about
        // 3.8e-6 apart, so there it amounts to equality.
        for (int k = 0; k < 7; ++k) EXPECT_NEAR(d[k + 1], expected[k], 1e-6f) << name << ", value " << k;
    }
}

}  // namespace
