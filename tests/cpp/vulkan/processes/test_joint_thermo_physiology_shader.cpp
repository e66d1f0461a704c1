// joint_thermo_physiology.comp against the processor's joint radiation stage
// and element sweep on one small request: mesh surfaces and leaves of both
// formulations (one with a given boundary-layer resistance), a static
// element and a terrain element over two primitives, under fixed incident
// longwave. Mode 0 must publish the processor's primitive sources, modes 1
// and 2 its absorbed longwave, element columns and pass status.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "../lavapipe_device.h"
#include "../probe_dispatch.h"
#include "common/process/joint/joint_element_branch.h"
#include "common/process/joint/joint_element_sweep.h"
#include "common/process/joint/joint_radiation_stage.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"

namespace {

using tarn::backend::JointIncidentLongwave;
using tarn::backend::JointPhysiologyMemory;
using tarn::backend::JointRadiationScene;
using tarn::backend::JointRadiationStage;
using tarn::backend::JointSweepContext;
using tarn::backend::JointSweepStatus;
using tarn::backend::JointThermalSourcePublication;
using tarn::backend::JointThermoPhysiologyState;
using tarn::backend::OwnedJointThermoPhysiologyRequest;
using tarn::physiology::JointElementDescriptor;

// Bindings 0 to 44. The probe needs one buffer for each, used by the current mode or not.
constexpr uint32_t kBindings = 45;

// One pipeline for the suite: building it is most of the suite's time on lavapipe.
class JointThermoPhysiologyShader : public vulkan_test::LavapipeTest {
protected:
    // The probe keeps a reference to the context and a pipeline made on its device, so it goes
    // before the base class tears down.
    static void TearDownTestSuite() {
        probe_.reset();
        LavapipeTest::TearDownTestSuite();
    }
    // Made by the first test that runs, once SetUp has found the context.
    static const vulkan_test::Probe& probe() {
        // The last argument is the size of the push constants in bytes: the 16 words that push()
        // returns, 4 bytes each.
        if (!probe_)
            probe_ = std::make_unique<vulkan_test::Probe>(
                context(), std::string(TARN_MODULE_SHADER_DIRECTORY) + "/joint_thermo_physiology.spv", kBindings, 64);
        return *probe_;
    }

private:
    // Static because gtest makes a new fixture object for each test, while the pipeline has to
    // last for the whole suite.
    static inline std::unique_ptr<vulkan_test::Probe> probe_;
};
// The values buffer is stored column after column: column c of element i is word c * n + i.
constexpr uint32_t kColumns = 26;
// The incident longwave and area arrays below have one entry per primitive, and the local index of
// a mesh row selects among them.
constexpr std::size_t kPrimitives = 6;
const std::vector<float> kIncidentTop = {330.0f, 345.0f, 360.0f, 300.0f, 310.0f, 340.0f};
const std::vector<float> kIncidentBottom = {380.0f, 400.0f, 390.0f, 395.0f, 385.0f, 370.0f};
const std::vector<float> kAreas = {1.0f, 1.0f, 1.0f, 0.5f, 1.5f, 1.0f};
const std::vector<uint32_t> kTerrain = {3, 4};

// The inputs that differ by kind of element. Representation 0 is mesh, 1 turbid and 2 terrain;
// mode 0 is prescribed, 1 a solved surface and 3 a leaf. A resistance of 0 means that none is
// given, and formulation 1 is the Jmax type.
struct ElementRow {
    uint8_t representation, mode;
    uint32_t local_index;
    bool dynamic;
    float sidedness, sunlit_fraction, emissivity, aerodynamic_resistance;
    uint8_t formulation;
};

// A solved mesh surface, a SCOPE-type leaf, a Jmax-type leaf with a given
// resistance, a prescribed mesh surface and the solved terrain.
const ElementRow kRows[] = {
    {0, 1, 0, true, 1.0f, 1.0f, 0.95f, 0.0f, 0},  {0, 3, 1, true, 2.0f, 0.6f, 0.97f, 0.0f, 0},
    {0, 3, 2, true, 2.0f, 0.3f, 0.98f, 50.0f, 1}, {0, 0, 5, false, 1.0f, 1.0f, 0.9f, 0.0f, 0},
    {2, 1, 0, true, 1.0f, 1.0f, 0.94f, 0.0f, 0},
};

// Turns each row into one element and one entry in every per-element column, so a new column needs
// a push_back here to keep all of them n long. Several inputs rise with the row index, which makes
// a value read from the wrong element visible.
OwnedJointThermoPhysiologyRequest request(const std::vector<ElementRow>& rows) {
    OwnedJointThermoPhysiologyRequest r;
    const std::size_t n = rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ElementRow& row = rows[i];
        JointElementDescriptor e;
        // Starts at 10 so that an id is never mistaken for an index, nor for the 0 that stands for
        // no element in expect_status.
        e.stable_id = 10 + i;
        e.representation_code = row.representation;
        e.mode_code = row.mode;
        e.local_index = row.local_index;
        e.area = 1.0f;
        e.dynamic = row.dynamic;
        // Only leaves get this index, which is their row number; the other elements keep the
        // descriptor's default.
        if (row.mode == 3) e.farquhar_index = static_cast<uint32_t>(i);
        r.element_table.push_back(e);
        // For row 2 this gives 294 K, with 295 K sunlit and 293 K shaded, so the three
        // temperatures of an element always differ.
        const float t = 290.0f + 2.0f * static_cast<float>(i);
        r.initial_temperature.push_back(t);
        r.initial_temperature_sunlit.push_back(t + 1.0f);
        r.initial_temperature_shaded.push_back(t - 1.0f);
        r.sunlit_fraction.push_back(row.sunlit_fraction);
        r.emissivity.push_back(row.emissivity);
        r.sidedness.push_back(row.sidedness);
        r.sensible_derivative.push_back(12.0f + static_cast<float>(i));
        r.latent_coefficient.push_back(0.01f);
        r.ground_heat.push_back(row.representation == 2 ? 5.0f : 0.0f);
        r.ground_heat_fraction.push_back(row.representation == 2 ? 0.1f : 0.0f);
        r.absorbed_shortwave_sunlit.push_back(400.0f + 20.0f * static_cast<float>(i));
        r.absorbed_shortwave_shaded.push_back(60.0f + 5.0f * static_cast<float>(i));
        r.absorbed_shortwave.push_back(0.0f);
        r.apar_sunlit.push_back(1200.0f);
        r.apar_shaded.push_back(150.0f);
        r.apar.push_back(0.0f);
        r.leaf_width.push_back(0.05f);
        r.stomata_sides.push_back(1.0f);
        r.aerodynamic_resistance.push_back(row.aerodynamic_resistance);
        r.vcmax25.push_back(60.0f);
        r.jmax25.push_back(row.formulation == 1 ? 110.0f : 0.0f);
        r.rd25.push_back(1.0f);
        r.ball_berry_slope.push_back(9.0f);
        r.ball_berry_intercept.push_back(0.01f);
        r.quantum_yield.push_back(0.2f);
        r.formulation.push_back(row.formulation);
        const bool turbid = row.representation == 1;
        // Only turbid rows refer to a medium and an instance. The -1 of the others reaches the
        // shader bit for bit as 0xFFFFFFFF.
        r.domain_ids.push_back(turbid ? 7 : 0);
        r.owner_ids.push_back(0);
        r.transport_medium_ids.push_back(turbid ? 0 : -1);
        r.transport_instance_ids.push_back(turbid ? 0 : -1);
    }
    r.element_count = n;
    // Comes after the loop, since push_back can move the table and a view taken earlier would
    // point at the old storage.
    r.view_owned_elements();
    r.terrain_primitive_indices = kTerrain;
    r.max_iterations = 10;
    r.damping = 0.7f;
    r.air_temperature = 295.0f;
    r.wind_speed = 2.0f;
    r.convergence_tolerance = 0.05f;
    r.energy_tolerance = 1.0f;
    r.physiology_tolerance = 0.01f;
    // Computed last, from the finished request; code that changes the request afterwards computes
    // it again, as tied_request does.
    r.environment_fingerprint = tarn::backend::joint_environment_fingerprint(r);
    return r;
}

// Copies the bits of each value into a word without converting it, so 1.0f becomes 0x3F800000. T
// must be four bytes wide, because the copy takes 4 bytes per value.
template <typename T>
std::vector<uint32_t> words(const std::vector<T>& values) {
    // An empty input still yields one zero word, so that no binding is left with an empty buffer.
    std::vector<uint32_t> w(values.empty() ? 1 : values.size(), 0);
    if (!values.empty()) std::memcpy(w.data(), values.data(), 4 * values.size());
    return w;
}

// The inverse of words(): the bits are kept, so negative values and NaN come through unchanged.
std::vector<float> floats(const std::vector<uint32_t>& w) {
    std::vector<float> f(w.size());
    std::memcpy(f.data(), w.data(), 4 * w.size());
    return f;
}

// Copies through memcpy because reading a float through an integer pointer would break the
// aliasing rules.
uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A reset status record with room for n elements' values.
std::vector<uint32_t> status_record(std::size_t n) {
    // Eight head words, then three per element: 23 words for five elements. Word 3, the converged
    // flag, starts at 1.
    std::vector<uint32_t> status(8 + 3 * n, 0);
    status[3] = 1;
    return status;
}

// The 45 buffers of the shader for the request, values seeded as the stage seeds them.
std::vector<std::vector<uint32_t>> buffers(const OwnedJointThermoPhysiologyRequest& r) {
    const std::size_t n = r.element_count;
    // Bindings that are not filled below keep this single zero word; the turbid tests replace some
    // of them with sample data.
    std::vector<std::vector<uint32_t>> b(kBindings, std::vector<uint32_t>{0});
    std::vector<uint32_t> elements;
    // Four words per element. The stable id is not among them, so the shader can name an element
    // only by its index.
    for (const JointElementDescriptor& e : r.element_table)
        elements.insert(elements.end(), {e.representation_code, e.mode_code, e.local_index, e.dynamic ? 1u : 0u});
    b[0] = elements;
    const std::vector<float>* arrays[] = {&r.emissivity,   &r.sidedness,       &r.sensible_derivative,
                                          &r.latent_coefficient, &r.ground_heat, &r.absorbed_shortwave,
                                          &r.apar,         &r.leaf_width,      &r.stomata_sides,
                                          &r.vcmax25,      &r.jmax25,          &r.rd25,
                                          &r.ball_berry_slope, &r.ball_berry_intercept, &r.quantum_yield};
    // The order of the list is the binding order: emissivity goes to binding 1 and quantum yield
    // to 15. Swapping two entries would still run, but feed the shader the wrong inputs.
    for (std::size_t k = 0; k < std::size(arrays); ++k) b[1 + k] = words(*arrays[k]);
    std::vector<float> values(kColumns * n, 0.0f);
    // Only the inputs of the pass are seeded: columns 0, 7, 8 and 9. With five elements, the
    // sunlit temperature of element 2 is word 8 * 5 + 2 = 42.
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = r.initial_temperature[i];
        values[7 * n + i] = r.sunlit_fraction[i];
        values[8 * n + i] = r.initial_temperature_sunlit[i];
        values[9 * n + i] = r.initial_temperature_shaded[i];
    }
    b[16] = words(values);
    b[17] = words(kIncidentTop);
    b[18] = words(kIncidentBottom);
    b[22] = {0, 0};
    b[23] = words(kTerrain);
    b[24] = words(kAreas);
    b[25] = words(r.transport_instance_ids);
    // Starting values for the primitive sources that mode 0 publishes. No element of the tied
    // request names primitives 0, 1 and 5, yet their entries are compared with the processor's
    // too.
    b[26] = words(std::vector<float>(kPrimitives, r.air_temperature));
    b[27] = words(std::vector<float>(kPrimitives, 0.96f));
    b[33] = status_record(n);
    b[34] = words(r.absorbed_shortwave_sunlit);
    b[35] = words(r.absorbed_shortwave_shaded);
    b[36] = words(r.apar_sunlit);
    b[37] = words(r.apar_shaded);
    // The codes are single bytes, so each is widened to a word of its own; words() would pack them
    // wrongly.
    b[42] = std::vector<uint32_t>(r.formulation.begin(), r.formulation.end());
    b[43] = words(r.ground_heat_fraction);
    b[44] = words(r.aerodynamic_resistance);
    return b;
}

// The order of the words is the layout the shader reads: eight integers, then eight floats passed
// as their bits. Owners, instances and samples stay 0 for requests without turbid elements.
std::vector<uint32_t> push(const OwnedJointThermoPhysiologyRequest& r, uint32_t mode, uint32_t owners = 0,
                           uint32_t instances = 0, uint32_t samples = 0) {
    const uint32_t n = static_cast<uint32_t>(r.element_count);
    return {mode, n, owners, static_cast<uint32_t>(kTerrain.size()), kPrimitives, instances, 20, samples,
            bits(r.air_temperature),
            bits(r.co2), bits(r.relative_humidity), bits(r.vapor_pressure), bits(r.pressure), bits(r.wind_speed),
            bits(r.damping), bits(r.oxygen)};
}

// The margin is 1e-4 of the processor's value but at least 1e-4: 0.03 for a temperature of 300,
// 0.0001 for a conductance of 0.01. A NaN on either side fails.
void expect_near_relative(const std::vector<float>& device, const std::vector<float>& processor,
                          const std::string& what) {
    // A failed assertion leaves only this helper, before a shorter vector could be read past its
    // end; the calling test goes on.
    ASSERT_EQ(device.size(), processor.size()) << what;
    for (std::size_t i = 0; i < device.size(); ++i)
        EXPECT_NEAR(device[i], processor[i], 1e-4f * std::fmax(1.0f, std::fabs(processor[i])))
            << what << " of element " << i;
}

// Copies words c * n up to (c + 1) * n, which is one value per element.
std::vector<float> device_column(const std::vector<float>& values, std::size_t n, std::size_t c) {
    return {values.begin() + static_cast<std::ptrdiff_t>(c * n), values.begin() + static_cast<std::ptrdiff_t>((c + 1) * n)};
}

void expect_columns(const std::vector<float>& values, const JointThermoPhysiologyState& s) {
    const std::size_t n = s.temperature.size();
    const std::pair<std::size_t, const std::vector<float>*> columns[] = {
        {0, &s.temperature},           {1, &s.an},
        {2, &s.gs},                    {3, &s.absorbed_longwave},
        {4, &s.net_radiation},         {5, &s.sensible_heat},
        {6, &s.latent_heat},           {8, &s.temperature_sunlit},
        {9, &s.temperature_shaded},    {10, &s.an_sunlit},
        {11, &s.an_shaded},            {12, &s.gs_sunlit},
        {13, &s.gs_shaded},            {14, &s.net_radiation_sunlit},
        {15, &s.net_radiation_shaded}, {16, &s.sensible_heat_sunlit},
        {17, &s.sensible_heat_shaded}, {18, &s.latent_heat_sunlit},
        {19, &s.latent_heat_shaded},   {20, &s.phi_f},
        {21, &s.phi_f_sunlit},         {22, &s.phi_f_shaded},
        {23, &s.absorbed_shortwave},   {24, &s.emitted_longwave},
    };
    // Column 7 is missing from the list because it holds the sunlit fraction, which is an input.
    for (const auto& [c, column] : columns) expect_near_relative(device_column(values, n, c), *column, "column " + std::to_string(c));
    // Column 25 holds a small integer code stored as a float, so it is compared exactly.
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(values[25 * n + i], static_cast<float>(s.formulation_codes[i])) << i;
}

// Status words 4 to 6 name each maximum's element by index + 1.
void expect_status(const std::vector<uint32_t>& status, const JointSweepStatus& processor,
                   const OwnedJointThermoPhysiologyRequest& r) {
    // The offset of one leaves 0 free to mean no element: word 2 is table entry 1, whose stable id
    // is 11.
    const auto stable_id = [&](uint32_t word) { return word == 0 ? uint64_t{0} : r.element_table[word - 1].stable_id; };
    EXPECT_EQ(stable_id(status[4]), processor.worst_temperature_element);
    EXPECT_EQ(stable_id(status[5]), processor.worst_energy_element);
    EXPECT_EQ(stable_id(status[6]), processor.worst_physiology_element);
    // The whole record is reinterpreted, but only words 0 to 2 are floats and only these are read
    // from it.
    const std::vector<float> f = floats(status);
    EXPECT_NEAR(f[0], processor.max_temperature_change, 1e-4f * std::fmax(1.0f, processor.max_temperature_change));
    // A residual is what remains of fluxes that nearly cancel, so rounding weighs more on it and
    // the margin is ten times wider.
    EXPECT_NEAR(f[1], processor.max_energy_residual, 1e-3f * std::fmax(1.0f, processor.max_energy_residual));
    EXPECT_NEAR(f[2], processor.max_physiology_change, 1e-4f * std::fmax(1.0f, processor.max_physiology_change));
    EXPECT_EQ(status[3], processor.converged);
}

// Two two-sided mesh surfaces alike in every input, on primitives 3 and 4
// whose faces receive the same longwave in sum, then a prescribed one:
// every maximum is reached by both, and the later names it.
OwnedJointThermoPhysiologyRequest tied_request() {
    // Primitive 3 receives 300 + 395 and primitive 4 receives 310 + 385, both 695. The tie needs a
    // sidedness of 2, so that both faces count.
    OwnedJointThermoPhysiologyRequest r =
        request({{0, 1, 3, true, 2.0f, 1.0f, 0.95f, 0.0f, 0}, {0, 1, 4, true, 2.0f, 1.0f, 0.95f, 0.0f, 0},
                 {0, 0, 2, false, 1.0f, 1.0f, 0.9f, 0.0f, 0}});
    // These are the columns that request() raises with the row index; without the copy the second
    // element would start at 292 K instead of 290 K and the tie would be lost.
    for (std::vector<float>* column : {&r.initial_temperature, &r.initial_temperature_sunlit,
                                       &r.initial_temperature_shaded, &r.sensible_derivative,
                                       &r.absorbed_shortwave_sunlit, &r.absorbed_shortwave_shaded})
        (*column)[1] = (*column)[0];
    // Primitives 3 and 4 now belong to mesh surfaces, and no terrain element is left to own them.
    r.terrain_primitive_indices.clear();
    r.environment_fingerprint = tarn::backend::joint_environment_fingerprint(r);
    return r;
}

// Steps the processor and the shader side by side. The buffers of each run feed the next one, just
// as the processor's state lives on between passes, so the evaluating pass starts from what the
// solving pass left.
TEST_F(JointThermoPhysiologyShader, ModesMatchTheProcessorsRadiationStageAndSweep) {
    struct Case {
        const char* name;
        OwnedJointThermoPhysiologyRequest r;
        uint64_t tied_worst;  // the element every maximum ties on, or 0
    };
    const Case cases[] = {{"mixed elements", request({std::begin(kRows), std::end(kRows)}), 0},
                          {"tied elements", tied_request(), 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnedJointThermoPhysiologyRequest& r = c.r;
        r.validate();

        // The processor: sources and absorbed longwave, a solving and an evaluating pass.
        tarn::backend::TurbidDomainStorage domains;
        // The last callback ignores its request and returns the fixed longwave, the same arrays
        // that buffers() puts in bindings 17 and 18, so that no tracing noise enters the
        // comparison.
        const JointRadiationScene scene{kPrimitives,
                                        0,
                                        0,
                                        domains,
                                        [] { return std::vector<tarn::backend::PrimitiveGeometry>(kPrimitives); },
                                        [] { return kAreas; },
                                        [](const tarn::requests::LeafRRTRequest&) {
                                            return JointIncidentLongwave{kIncidentTop, kIncidentBottom};
                                        }};
        JointThermoPhysiologyState s = tarn::backend::initial_joint_state(r);
        JointThermalSourcePublication publication;
        JointPhysiologyMemory memory(r.element_count);
        const JointRadiationStage stage{scene, r, s, publication};
        const JointSweepContext sweep{r, s, memory};

        std::vector<std::vector<uint32_t>> b = buffers(r);
        for (const bool solve : {true, false}) {
            SCOPED_TRACE(solve ? "solving pass" : "evaluating pass");
            tarn::backend::stage_joint_radiation(stage);
            const JointSweepStatus status = tarn::backend::solve_joint_elements(sweep, solve);

            // Mode 0 has to run before the element pass, while the values still hold the
            // temperatures from which the processor's stage made its sources.
            b = probe().run(b, 1, push(r, 0));
            expect_near_relative(floats(b[26]), s.primitive_temperature, "primitive temperature");
            EXPECT_EQ(floats(b[27]), s.primitive_emissivity);
            // A fresh record for each pass, so that the maxima of the solving pass cannot reach
            // the evaluating one.
            b[33] = status_record(r.element_count);
            b = probe().run(b, 1, push(r, solve ? 1 : 2));
            expect_columns(floats(b[16]), s);
            // The head words of the status are checked only after mode 4, which follows the pass
            // that fills in the elements' values.
            b = probe().run(b, 1, push(r, 4));
            expect_status(b[33], status, r);
            // The device already agrees with the processor here, so checking the processor's ids
            // settles the tie for both: 11, the later of 10 and 11.
            if (c.tied_worst != 0) {
                EXPECT_EQ(status.worst_temperature_element, c.tied_worst);
                EXPECT_EQ(status.worst_energy_element, c.tied_worst);
            }
        }
    }
}

// One turbid owner on instance 0 whose two samples carry leaf areas 1 and 3:
// its instance sources and radiance, its leaf-area weighted longwave over
// both faces, and the samples' static-physiology state over the radiation
// state.
TEST_F(JointThermoPhysiologyShader, TurbidOwnerSourcesLongwaveAndSampleState) {
    OwnedJointThermoPhysiologyRequest r = request({{1, 1, 0, true, 2.0f, 0.6f, 0.98f, 0.0f, 0}});
    r.initial_temperature_sunlit = {300.0f};
    r.initial_temperature_shaded = {295.0f};
    std::vector<std::vector<uint32_t>> b = buffers(r);
    constexpr uint32_t kSamples = 2, kPlanes = 32;
    // A sample is a record of 24 words with its leaf area at word 8, so the second sample's area
    // is word 32.
    std::vector<float> samples(24 * kSamples, 0.0f);
    samples[8] = 1.0f;
    samples[24 + 8] = 3.0f;
    b[19] = words(std::vector<float>{300.0f, 320.0f});
    b[20] = words(std::vector<float>{350.0f, 330.0f});
    b[21] = words(samples);
    b[22] = {0, 0, kSamples, 0};
    for (uint32_t k = 28; k <= 32; ++k) b[k] = {0};
    std::vector<float> radiation(kPlanes * kSamples);
    // Runs from 0.5 to 63.5 without repeats, so a carried-over value can come from one place only;
    // each is exact in a float, which allows comparison by equality.
    for (std::size_t v = 0; v < radiation.size(); ++v) radiation[v] = 0.5f + static_cast<float>(v);
    b[38] = words(radiation);
    b[39] = {0};
    b[40] = std::vector<uint32_t>(kPlanes * kSamples, 0);
    b[41] = std::vector<uint32_t>(kSamples, 0);

    b = probe().run(b, 1, push(r, 0, 1, 1, kSamples));
    // Emissivity times the mix of both black-body fluxes over pi: 0.6 of the flux at 300 K and 0.4
    // of that at 295 K make 447.355, and 0.98 * 447.355 / pi = 139.55.
    EXPECT_NEAR(floats(b[28])[0], 139.5496f, 1e-3f);
    EXPECT_EQ(floats(b[29])[0], 0.98f);
    EXPECT_EQ(floats(b[30])[0], 300.0f);
    EXPECT_EQ(floats(b[31])[0], 295.0f);
    EXPECT_EQ(floats(b[32])[0], 0.6f);

    b = probe().run(b, 1, push(r, 2, 1, 1, kSamples));
    // Both samples receive 650 over their two faces, so the weighted mean is 650 and the result
    // about 637. The emissivity is widened from its float value, and the sum is rounded to float
    // once, at the end.
    const double absorbed = ((300.0 + 350.0) * 1.0 + (320.0 + 330.0) * 3.0) * static_cast<double>(0.98f) / 4.0;
    EXPECT_EQ(floats(b[16])[3], static_cast<float>(absorbed));

    // Mode 3 writes the sample state plane after plane: plane p of sample k is word p * kSamples +
    // k. Plane 0 is the sunlit fraction, planes 1 to 15 are the sunlit block, 16 to 30 the shaded
    // one and 31 the leaf area.
    b = probe().run(b, 1, push(r, 3, 1, 1, kSamples));
    const std::vector<float> state = floats(b[40]);
    const std::vector<float> values = floats(b[16]);
    for (uint32_t k = 0; k < kSamples; ++k) {
        SCOPED_TRACE(testing::Message() << "sample " << k);
        EXPECT_EQ(state[k], 0.6f);                       // p_sun
        EXPECT_EQ(state[(1 + 6) * kSamples + k], 300.0f);  // sunlit temperature
        EXPECT_EQ(state[(16 + 6) * kSamples + k], 295.0f);
        // With a single element, the column number is itself the index into the values.
        EXPECT_EQ(state[(1 + 8) * kSamples + k], values[12]);  // sunlit gs of the element
        EXPECT_EQ(state[(16 + 10) * kSamples + k], values[22]);  // shaded phi_f
        EXPECT_EQ(state[31 * kSamples + k], radiation[31 * kSamples + k]);  // leaf area carried over
        EXPECT_EQ(state[(1 + 9) * kSamples + k], radiation[(1 + 9) * kSamples + k]);  // ci carried over
        EXPECT_EQ(b[41][k], 3u);
    }

    // The owner's radiance follows the processor's rule: none unless both
    // temperatures emit, the law's value at the hottest that emits.
    for (const auto& [sunlit, shaded] :
         {std::pair{300.0f, -295.0f}, std::pair{std::nanf(""), 295.0f}, std::pair{1e9f, 1e9f}}) {
        r.initial_temperature_sunlit = {sunlit};
        r.initial_temperature_shaded = {shaded};
        // Built again because buffers() copies the two temperatures into columns 8 and 9; changing
        // the request alone would not reach the shader.
        std::vector<std::vector<uint32_t>> c = buffers(r);
        c = probe().run(c, 1, push(r, 0, 1, 1, kSamples));
        // NaN never compares equal, so the case with a NaN temperature passes only when both sides
        // return a number.
        EXPECT_FLOAT_EQ(floats(c[28])[0], tarn::backend::joint_instance_radiance(0.6f, sunlit, shaded, 0.98f))
            << sunlit << " K sunlit, " << shaded << " K shaded";
    }
}

// Modes 5 and 6 leave in status word 7 the fault word of the first face a
// radiation pass could not follow (its absorbed top holds the word,
// negated): the primitives' pass first, then the domain's samples; 0 when
// every walk was followed.
TEST_F(JointThermoPhysiologyShader, StatusCarriesTheFirstFaultOfTheRadiationPasses) {
    // Both words lie below 2^24, so a float holds them exactly and they survive the trip through
    // the longwave buffer.
    constexpr uint32_t kSamples = 2, kOuter = 0x30000, kInner = 0x50001;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> primitive_faults, sample_faults;  // (face, fault word)
        uint32_t expected;
    };
    // The third case lists face 5 before face 2, so it is the face index that decides and not the
    // order of the list.
    const Case cases[] = {
        {"every walk followed", {}, {}, 0},
        {"primitives before samples", {{4, kOuter}}, {{0, kInner}}, kOuter},
        {"the lower primitive", {{5, kInner}, {2, kOuter}}, {}, kOuter},
        {"a sample alone", {}, {{1, kInner}}, kInner},
    };
    const OwnedJointThermoPhysiologyRequest r = request({{1, 1, 0, true, 2.0f, 0.6f, 0.98f, 0.0f, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint32_t>> b = buffers(r);
        std::vector<float> primitive_top = kIncidentTop, sample_top(kSamples, 310.0f);
        // Incident longwave is positive in these inputs, so the sign alone marks a fault: kOuter
        // is stored as -196608.
        for (const auto& [face, fault] : c.primitive_faults) primitive_top[face] = -static_cast<float>(fault);
        for (const auto& [face, fault] : c.sample_faults) sample_top[face] = -static_cast<float>(fault);
        b[17] = words(primitive_top);
        b[19] = words(sample_top);
        // Preset to a value that no case expects, so that the case without faults passes only if
        // the shader really writes the 0.
        b[33][7] = 0xFFFFFFFFu;
        b = probe().run(b, 1, push(r, 5, 1, 1, kSamples));
        // Receives the record the first run left, so a fault found among the primitives has to
        // outlast one in the samples.
        b = probe().run(b, 1, push(r, 6, 1, 1, kSamples));
        EXPECT_EQ(b[33][7], c.expected);
    }
}

}  // namespace
