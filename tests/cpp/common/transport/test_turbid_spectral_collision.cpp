/*
 * Checks how a collision point on a turbid boundary is turned into a row of a resident spectral
 * source table, and what that row yields. A fixture publishes a state, stages a source from it and
 * commits the resulting field. From then on a boundary instance and a mode select a field and
 * owner, a point and normal select a tree cell and orientation bin, and a band selects the value.
 * Lookups report trouble as fault codes, which the two helpers raise as exceptions so that tests
 * can compare messages. Tests that damage the stores do so before the source table is built from
 * them.
 */
#include "common/transport/turbid_spectral_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../turbid/turbid_field_fixtures.h"
#include "common/illumination/planck_radiance.h"
#include "common/transport/transport_fault.h"
#include "common/turbid/turbid_spectral_source.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidField;
using transport::TurbidCollisionSources;

// More than the fixture's two owners, so that instance 2 is within the count and yet has no part.
constexpr int32_t kInstances = 4;  // owner o's part is boundary instance o

// The view holds a bare pointer into v, so the vector must outlive each use of the view; pass a
// named vector, not a temporary.
backend::TurbidFloatArrayView view_of(const std::vector<float>& v, std::vector<uint64_t> shape) {
    return {v.data(), std::move(shape)};
}

// Two owners of four samples each, at most one per leaf cell, with a
// thermal source of temperature 300 + 10 i for sample i. Owner 0, box
// [0, 1]^3:
//   s0 (0.9, 0.9, 0.9), normal 30 degrees off vertical   -> bin 8
//   s1 (0.9, 0.9, 0.6), normal (0, 0, -1)                  -> bin 0
//   s2 (0.1, 0.1, 0.1), normal 55 degrees off vertical   -> bin 16
//   s3 (0.1, 0.9, 0.1), normal (0, 0, 1)                   -> bin 0
// so that its tree is the root, octants 0, 2 and 7 of depth 1, and below
// octant 7 the cells of s1 (octant 3) and s0 (octant 7).
struct Source {
    test::FieldScene fs{2, 4, 1};
    std::vector<float> wavelengths = {10000.0f, 11000.0f}, emissivity = {1.0f};

    // Positions, normals and instance numbers are set before publishing. The token that publishing
    // returns goes into the staging call, so these steps cannot be swapped.
    Source() {
        auto& samples = fs.samples();
        const float positions[4][3] = {{0.9f, 0.9f, 0.9f}, {0.9f, 0.9f, 0.6f}, {0.1f, 0.1f, 0.1f}, {0.1f, 0.9f, 0.1f}};
        const float normals[4][3] = {{0.5f, 0, 0.8660254f}, {0, 0, -1}, {0.81915206f, 0, 0.57357645f}, {0, 0, 1}};
        for (int i = 0; i < 4; ++i) {
            samples[i].position = {positions[i][0], positions[i][1], positions[i][2]};
            samples[i].normal = {normals[i][0], normals[i][1], normals[i][2]};
            // Owner 1 ([1, 2] x [0, 1]^2): one sample in each of octants 0, 1, 2 and 4, facing up.
            samples[4 + i].position = {i == 1 ? 1.9f : 1.1f, i == 2 ? 0.9f : 0.1f, i == 3 ? 0.9f : 0.1f};
        }
        // Instance number equals part index, which lets the tests use one key both for the lookup
        // and as the expected owner_index.
        for (std::size_t o = 0; o < fs.scene.domains.relations.parts.size(); ++o)
            fs.scene.domains.relations.parts[o].backend_instance_id = static_cast<int32_t>(o);
        // The owner index is ignored, so both owners get the same temperatures: sample 1 of either
        // one is at 310.
        const turbid::TurbidStateToken state = fs.publish_values(
            turbid::TurbidWorkflowStage::kEnergyBalance, [](std::size_t) { return 1.0f; },
            [](std::size_t, std::size_t i) { return 300.0f + 10.0f * i; }, [](std::size_t, std::size_t) { return 0.0f; });
        // The views point into this object's own wavelengths and emissivity members. One
        // emissivity serves both wavelengths.
        backend::TurbidFieldStage stage = backend::stage_turbid_thermal_source(
            fs.scene, {state, view_of(wavelengths, {2}), view_of(emissivity, {1}), uint64_t{1} << 20});
        backend::commit_turbid_fields(fs.scene, std::move(stage.fields));
    }
    // Returns the stored field itself, not a copy, so its address can be compared with the one a
    // lookup reports. It takes the first map entry and needs a committed field.
    const OwnedTurbidField& field() const { return fs.scene.fields.fields.begin()->second; }
    // Mode 1 asks for a thermal source, 2 for a SIF source and 0 for a reflective image. Each call
    // builds a new table from the stores.
    TurbidCollisionSources sources(int32_t mode = 1) const {
        return TurbidCollisionSources(fs.scene.fields, fs.scene.domains, mode, kInstances);
    }
};

// The collision's row, its fault raised as a renderer raises it.
transport::TurbidSpectralCollision locate(const TurbidCollisionSources& sources, int32_t key, float3 p, float3 n) {
    const transport::TurbidCollisionSource* source = sources.find(key);
    // A plain logic_error matches none of the handlers in the refusal test, so a missing source
    // fails that test instead of passing for a refusal.
    if (source == nullptr) throw std::logic_error("no source");
    const transport::TurbidSpectralCollision at = transport::locate_turbid_spectral_collision(*source, p, n);
    if (at.fault != 0) transport::raise_transport_fault(at.fault);
    return at;
}

// The fault is an out parameter that starts at 0, and the value is returned only if it is still 0.
// With lower set, the back table is read instead of the front one.
float value(const transport::TurbidSpectralCollision& at, uint64_t band, bool lower = false) {
    uint32_t fault = 0;
    const float v = transport::turbid_spectral_collision_value(at, band, lower, fault);
    if (fault != 0) transport::raise_transport_fault(fault);
    return v;
}

TEST(TurbidSpectralCollision, ReadsTheCellAndBinAssemblyPutItsSamplesIn) {
    const Source s;
    const OwnedTurbidField& f = s.field();
    const TurbidCollisionSources sources = s.sources();
    const float3 up{0, 0, 1}, down{0, 0, -1}, thirty{0.5f, 0, 0.8660254f}, tilted{0.81915206f, 0, 0.57357645f};
    // A code appends three bits per level, x lowest and z highest. The point (0.9, 0.9, 0.6) is in
    // octant 7 of the root and octant 3 below it, giving 7 * 8 + 3 = 59; s0's cell gives 7 * 8 + 7
    // = 63. The point (0.9, 0.6, 0.9) would need octant 5 below octant 7, which has no sample, so
    // the search stops at depth 1. Owner 1's midpoint goes to the upper half on each axis, an
    // octant without samples, so its root answers.
    struct Case {
        const char* what;
        int32_t key;
        float3 p, n;
        uint32_t depth;
        uint64_t code;
        int bin;
    } cases[] = {
        {"the deepest cell holding the point", 0, {0.9f, 0.9f, 0.9f}, thirty, 2, 63, 8},
        {"a deepest cell of depth 1", 0, {0.9f, 0.6f, 0.9f}, up, 1, 7, 0},
        {"a vertical normal reads the bin of a sample facing down", 0, {0.9f, 0.9f, 0.6f}, up, 2, 59, 0},
        {"and so does a normal facing down", 0, {0.9f, 0.9f, 0.6f}, down, 2, 59, 0},
        {"an empty bin is answered by the parent", 0, {0.9f, 0.9f, 0.9f}, up, 1, 7, 0},
        {"then by the root", 0, {0.9f, 0.9f, 0.9f}, tilted, 0, 0, 16},
        {"an empty chain: the nearest populated root bin (16)", 0, {0.9f, 0.9f, 0.9f}, {1, 0, 0.2f}, 0, 0, 16},
        {"an empty chain: the nearest populated root bin (0)", 0, {0.9f, 0.9f, 0.9f}, {-1, 0, 0.2f}, 0, 0, 0},
        {"a point outside the box is clamped into it", 0, {-5, -5, -5}, tilted, 1, 0, 16},
        {"the second owner's own tree", 1, {1.5f, 0.5f, 0.5f}, up, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const transport::TurbidSpectralCollision at = locate(sources, c.key, c.p, c.n);
        // A row is cell * kTurbidFieldBins + bin, so division recovers the cell and the remainder
        // the bin.
        const std::size_t cell = at.row / backend::kTurbidFieldBins;
        EXPECT_EQ(f.cells[cell].depth, c.depth) << c.what;
        EXPECT_EQ(f.cells[cell].morton_code, c.code) << c.what;
        EXPECT_EQ(f.cells[cell].owner_index, static_cast<uint32_t>(c.key)) << c.what;
        EXPECT_EQ(static_cast<int>(at.row % backend::kTurbidFieldBins), c.bin) << c.what;
        // Whichever cell answers, after any fallback to a parent or to the nearest root bin, the
        // chosen bin must hold samples.
        EXPECT_GT(f.cells[cell].bins[at.row % backend::kTurbidFieldBins].weight, 0.0) << c.what;
        // The table stores the bands of a row side by side, two per row here, hence row * 2 +
        // band.
        for (uint64_t band = 0; band < 2; ++band)
            EXPECT_EQ(value(at, band), f.spectral_source_front[at.row * 2 + band]) << c.what;
    }
    // The parent's bin 0 holds s1 alone: its emission at 310 K.
    const float b310 = planck_radiance(10000.0f, 310.0f);
    // With emissivity 1 the source is the Planck radiance unscaled. The tolerance is relative to
    // it.
    EXPECT_NEAR(value(locate(sources, 0, {0.9f, 0.9f, 0.9f}, up), 0), b310, 1e-5f * b310);
}

TEST(TurbidSpectralCollision, ALowerFaceReadsTheBackTable) {
    // A SIF source whose matrices turn the upper face's absorption into front
    // emission and the lower face's into back emission.
    test::FieldScene fs(1, 4, 64);
    fs.scene.domains.relations.parts[0].backend_instance_id = 0;
    const std::size_t n = fs.sample_count();
    backend::TurbidStateCandidate c =
        test::make_candidate(n, turbid::TurbidWorkflowStage::kStaticPhysiology, 1);
    // The state's one band sits at 500, the same wavelength as the single excitation entry below.
    c.spectrum.wavelengths = {500};
    c.spectrum.band_widths = {10};
    for (std::vector<float>* face : {&c.spectrum.sunlit, &c.spectrum.shaded, &c.spectrum.sunlit_top,
                                     &c.spectrum.shaded_top})
        face->assign(n, 1.0f);
    // The bottom faces get 5 against 1 elsewhere, so reading the wrong table changes the result:
    // 0.5 * 5 = 2.5 in front and 0.5 * 1 = 0.5 at the back.
    c.spectrum.sunlit_bottom.assign(n, 5.0f);
    c.spectrum.shaded_bottom.assign(n, 5.0f);
    const turbid::TurbidStateToken state = fs.publish(std::move(c));
    // Named vectors, because the inputs below keep views of them until staging is done. The second
    // matrix is zero, so the first alone produces the emission.
    const std::vector<float> emission = {740}, excitation = {500}, first = {1}, second = {0};
    backend::TurbidSifSourceInputs in{state,
                                      view_of(emission, {1}),
                                      view_of(excitation, {1}),
                                      view_of(first, {1, 1}),
                                      view_of(second, {1, 1}),
                                      0.5,
                                      uint64_t{1} << 20};
    backend::TurbidFieldStage stage = backend::stage_turbid_sif_source(fs.scene, in);
    backend::commit_turbid_fields(fs.scene, std::move(stage.fields));
    const TurbidCollisionSources sources(fs.scene.fields, fs.scene.domains, 2, 1);
    const transport::TurbidSpectralCollision at = locate(sources, 0, {0.5f, 0.5f, 0.5f}, {0, 0, 1});
    EXPECT_FLOAT_EQ(value(at, 0, false), 0.5f * 5.0f);  // front: the lower face's absorption
    EXPECT_FLOAT_EQ(value(at, 0, true), 0.5f * 1.0f);   // back: the upper face's
    // A SIF source serves no thermal collision.
    EXPECT_EQ(TurbidCollisionSources(fs.scene.fields, fs.scene.domains, 1, 1).find(0), nullptr);
}

TEST(TurbidSpectralCollision, OwnerSearchByInstanceDomainAndMode) {
    Source s;
    backend::TurbidDomainStorage& domains = s.fs.scene.domains;
    // What the table of the stores as they are now says of instance `key`.
    const auto find = [&](int32_t key, int32_t mode) -> std::optional<transport::TurbidCollisionSource> {
        // Built anew on each call, so every edit of the stores made between two calls is seen.
        const TurbidCollisionSources sources(s.fs.scene.fields, domains, mode, kInstances);
        const transport::TurbidCollisionSource* source = sources.find(key);
        if (source == nullptr) return std::nullopt;
        // Copied out because the table dies with this call. The copy's field pointer still refers
        // to the scene's own storage.
        return *source;
    };
    // An absent source and a source without fault both give none, so this helper is used where a
    // particular fault is expected.
    const auto fault_of = [&](int32_t key) {
        const auto source = find(key, 1);
        return source ? transport::transport_error_of(source->fault) : transport::TransportError::none;
    };
    // Stops the test here if nothing is found, since the next lines dereference the result.
    ASSERT_TRUE(find(0, 1));
    EXPECT_EQ(find(0, 1)->field, &s.field());
    EXPECT_EQ(find(0, 1)->fault, 0u);
    EXPECT_FALSE(find(0, 2));  // a thermal field serves no SIF collision
    EXPECT_FALSE(find(0, 0));  // nor a reflective image
    EXPECT_FALSE(find(2, 1));  // no part
    EXPECT_FALSE(find(-1, 1));
    // A second resident with the same key: the smaller domain identifier answers.
    domains.residents[99] = domains.residents.at(test::kFieldDomainKey);
    // Domain 2 now answers ahead of the fixture's own domain, which is why a lookup that succeeded
    // above finds nothing.
    domains.domain_index[2] = 99;
    EXPECT_FALSE(find(0, 1));  // domain 2 has no field
    // Domain 2 now names a field token that no stored field has.
    s.fs.scene.fields.field_by_domain[2] = 12345;
    EXPECT_EQ(fault_of(0), transport::TransportError::stale_field_token);
    // An index entry below the match whose resident is missing fails the search.
    domains.domain_index.erase(2);
    // Key 777 has no resident. The search meets domain 1 first and reports the fault instead of
    // going on to the intact domain.
    domains.domain_index[1] = 777;
    EXPECT_EQ(fault_of(0), transport::TransportError::domain_slot_missing);
    // Only a part's first instance answers for it.
    domains.domain_index.erase(1);
    // Parts 0 and 1 now both claim instance 0, and owner 0 must still be the answer.
    domains.relations.parts[1].backend_instance_id = 0;
    EXPECT_EQ(find(0, 1)->owner, 0u);
}

TEST(TurbidSpectralCollision, RefusalsNameTheirCause) {
    const float3 p{0.5f, 0.5f, 0.5f};
    // Each call makes its own Source and damages that one, so no change carries over to the next
    // case.
    const auto message = [&](auto change, uint64_t band = 0, float3 normal = {0, 0, 1}) {
        Source s;
        change(s);
        try {
            // The table is a temporary that lasts until the end of this full expression, so it is
            // still alive while the value is read.
            value(locate(s.sources(), 0, p, normal), band);
        } catch (const std::invalid_argument& e) {
            return std::string("invalid: ") + e.what();
        } catch (const std::out_of_range& e) {
            return std::string("range: ") + e.what();
        } catch (const std::runtime_error& e) {
            return std::string("runtime: ") + e.what();
        }
        return std::string("none");
    };
    // Gives write access to the stored field, which the fixture's const accessor does not.
    const auto field = [](Source& s) -> OwnedTurbidField& { return s.fs.scene.fields.fields.begin()->second; };
    const auto nothing = [](Source&) {};
    EXPECT_EQ(message(nothing), "none");
    // The bands are 0 and 1, so 2 is the first one out of range. It is refused with the same
    // message as a field that has no wavelengths.
    EXPECT_EQ(message(nothing, 2), "invalid: Turbid collision has no compatible resident spectral source");
    EXPECT_EQ(message(nothing, 0, {0, 0, 0}), "invalid: Turbid field lookup normal is zero");
    EXPECT_EQ(message([&](Source& s) { field(s).spectral_wavelengths.clear(); }),
              "invalid: Turbid collision has no compatible resident spectral source");
    EXPECT_EQ(message([](Source& s) { s.fs.scene.domains.relations.owners[0].owner_id = 11; }),
              "invalid: Turbid spectral collision has no authoritative transport part");
    EXPECT_EQ(message([&](Source& s) { field(s).owner_keys[0].model_id = 9; }),
              "invalid: Turbid spectral collision owner has no resident field owner");
    // Every cell is emptied, the root included, so neither the parent chain nor the nearest root
    // bin can answer.
    EXPECT_EQ(message([&](Source& s) {
                  for (auto& cell : field(s).cells)
                      for (auto& bin : cell.bins) bin.weight = 0.0;
              }),
              "invalid: Turbid spectral field has no populated orientation");
    // The row is still found here; it is the read of a NaN value that is refused, with the same
    // message as an empty table.
    EXPECT_EQ(message([&](Source& s) { field(s).spectral_source_front.assign(field(s).spectral_source_front.size(), NAN); }),
              "runtime: Turbid resident spectral source is unavailable");
    EXPECT_EQ(message([&](Source& s) { field(s).spectral_source_front.clear(); }),
              "runtime: Turbid resident spectral source is unavailable");
    // Tests only that the text starts with the out_of_range prefix, leaving the exception's own
    // wording open.
    EXPECT_EQ(message([&](Source& s) { field(s).owner_cell_offsets.resize(1); }).rfind("range: ", 0), 0u);
}

}  // namespace
