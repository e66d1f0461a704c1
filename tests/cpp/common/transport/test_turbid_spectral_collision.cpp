#include "common/transport/turbid_spectral_collision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/transport/transport_fault.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidField;
using backend::TurbidDomainStorage;
using backend::TurbidFieldStorage;

constexpr int32_t kKey = 3;  // boundary instance of the part
constexpr uint64_t kBands = 2;

// Front value of (cell, bin, band) = 1000 cell + 10 bin + band; back = minus that.
float front_value(std::size_t cell, int bin, uint64_t band) { return 1000.0f * cell + 10.0f * bin + band; }

// One domain (id 5, key 77) with one owner and its part, and a thermal source
// field over the unit box: root (0), octant 0 at depth 1 (1), octant 7 at
// depth 1 (2) and its octant 7 at depth 2 (3). Bin 0 is populated in the root
// and in cell 3, bin 16 only in the root, bin 5 only in cell 3.
struct Stores {
    TurbidDomainStorage domains;
    TurbidFieldStorage fields;

    Stores() {
        domains.residents[77].request.domain_key = 77;
        domains.domain_index[5] = 77;
        domains.relations.owners.push_back({10, 1, 2, 3});
        backend::TurbidScenePartRelation part;
        part.owner_id = 10;
        part.domain_key = 77;
        part.backend_instance_id = kKey;
        domains.relations.parts.push_back(part);

        OwnedTurbidField f;
        f.spectral_source_kind = backend::kTurbidThermalSource;
        f.spectral_wavelengths = {10000.0f, 11000.0f};
        f.owner_keys = {{7, 7, 7}, {1, 2, 3}};  // the second is the owner's
        f.owner_bounds = {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}};
        f.owner_cell_offsets = {0, 0, 4};
        f.cells.resize(4);
        f.cells[1].depth = f.cells[2].depth = 1;
        f.cells[1].parent_index = f.cells[2].parent_index = 0;
        f.cells[2].morton_code = 7;
        f.cells[3].depth = 2;
        f.cells[3].parent_index = 2;
        f.cells[3].morton_code = 63;
        f.cells[0].bins[0].weight = f.cells[0].bins[16].weight = f.cells[3].bins[0].weight = 1.0;
        f.cells[3].bins[5].weight = 1.0;
        for (std::size_t c = 0; c < 4; ++c)
            for (int b = 0; b < backend::kTurbidFieldBins; ++b)
                for (uint64_t k = 0; k < kBands; ++k) {
                    f.spectral_source_front.push_back(front_value(c, b, k));
                    f.spectral_source_back.push_back(-front_value(c, b, k));
                }
        fields.fields[9] = f;
        fields.field_by_domain[5] = 9;
    }
    OwnedTurbidField& field() { return fields.fields.at(9); }
    // The thermal source at a collision, its fault raised as a renderer raises it.
    float eval(float3 p, float3 n, uint64_t band = 0, bool lower = false, int32_t key = kKey) const {
        const transport::TurbidSpectralCollision at =
            transport::locate_turbid_spectral_collision(fields, domains, key, p, n, 1, band);
        if (at.fault != 0) transport::raise_transport_fault(at.fault);
        uint32_t fault = 0;
        const float value = transport::turbid_spectral_collision_value(at, band, lower, fault);
        if (fault != 0) transport::raise_transport_fault(fault);
        return value;
    }
};

const OwnedTurbidField* find_owner(const Stores& s, int32_t key, int32_t mode) {
    uint32_t fault = 0;
    const OwnedTurbidField* owner = transport::find_turbid_collision_owner(s.fields, s.domains, key, mode, fault);
    if (fault != 0) transport::raise_transport_fault(fault);
    return owner;
}

TEST(TurbidSpectralCollision, OwnerSearchByInstanceDomainAndMode) {
    Stores s;
    EXPECT_EQ(find_owner(s, kKey, 1), &s.field());
    EXPECT_EQ(find_owner(s, kKey, 2), nullptr);  // a thermal field
    EXPECT_EQ(find_owner(s, kKey + 1, 1), nullptr);  // no part
    // A second resident with the same key: the smaller domain identifier answers.
    s.domains.residents[88].request.domain_key = 77;
    s.domains.domain_index[2] = 88;
    EXPECT_EQ(find_owner(s, kKey, 1), nullptr);  // domain 2 has no field
    s.fields.field_by_domain[2] = 4;
    EXPECT_THROW(find_owner(s, kKey, 1), std::invalid_argument);  // stale
    // An index entry below the match whose resident is missing fails the lookup.
    s.domains.domain_index.erase(2);
    s.domains.domain_index[1] = 99;
    EXPECT_THROW(find_owner(s, kKey, 1), std::out_of_range);
}

TEST(TurbidSpectralCollision, DeepestCellThenCoarserCellsThenNearestRootBin) {
    Stores s;
    const float3 up{0, 0, 1}, tilted{0.81915206f, 0, 0.57357645f};  // bins 0 and 16 (55 degrees)
    struct Case {
        const char* what;
        float3 p, n;
        bool lower;
        float expected;
    } cases[] = {
        {"deepest cell holds the bin", {0.9f, 0.9f, 0.9f}, up, false, front_value(3, 0, 0)},
        {"its back table", {0.9f, 0.9f, 0.9f}, up, true, -front_value(3, 0, 0)},
        {"a normal below the horizon is looked up as its opposite", {0.9f, 0.9f, 0.9f}, {0.1f, 0.2f, -0.97f}, false,
         front_value(3, 5, 0)},
        {"empty bin answered by the root through cell 1", {0.1f, 0.1f, 0.1f}, up, false, front_value(0, 0, 0)},
        {"positions outside the box clamp into it", {-5, -5, -5}, up, false, front_value(0, 0, 0)},
        {"bin 16 empty below the root", {0.9f, 0.9f, 0.9f}, tilted, false, front_value(0, 16, 0)},
        {"no bin in the chain: nearest root bin (16)", {0.9f, 0.9f, 0.9f}, {1, 0, 0.2f}, false, front_value(0, 16, 0)},
        {"no bin in the chain: nearest root bin (0)", {0.9f, 0.9f, 0.9f}, {0, 1, 3}, false, front_value(0, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(s.eval(c.p, c.n, 0, c.lower), c.expected) << c.what;
    EXPECT_EQ(s.eval({0.9f, 0.9f, 0.9f}, up, 1), front_value(3, 0, 1));
    // An owner box flat in z puts every position at cell coordinate 0 there.
    s.field().owner_bounds[1] = {0, 0, 0.5f, 1, 1, 0.5f};
    EXPECT_EQ(s.eval({0.9f, 0.9f, 7.0f}, up), front_value(0, 0, 0));
    s.field().cells[2].morton_code = 3;
    s.field().cells[3].morton_code = 3 * 8 + 3;
    EXPECT_EQ(s.eval({0.9f, 0.9f, 7.0f}, up), front_value(3, 0, 0));
}

TEST(TurbidSpectralCollision, RefusalsNameTheirCause) {
    const float3 p{0.5f, 0.5f, 0.5f}, up{0, 0, 1};
    const auto message = [&](auto change) {
        Stores s;
        change(s);
        try {
            s.eval(p, up, 0);
        } catch (const std::invalid_argument& e) {
            return std::string("invalid: ") + e.what();
        } catch (const std::runtime_error& e) {
            return std::string("runtime: ") + e.what();
        }
        return std::string("none");
    };
    EXPECT_EQ(message([](Stores&) {}), "none");
    EXPECT_EQ(message([](Stores& s) { s.field().spectral_wavelengths.clear(); }),
              "invalid: Turbid collision has no compatible resident spectral source");
    EXPECT_EQ(message([](Stores& s) { s.field().spectral_source_kind = backend::kTurbidSifSource; }),
              "invalid: Turbid collision has no compatible resident spectral source");
    EXPECT_EQ(message([](Stores& s) { s.domains.relations.owners[0].owner_id = 11; }),
              "invalid: Turbid spectral collision has no authoritative transport part");
    EXPECT_EQ(message([](Stores& s) { s.field().owner_keys[1].model_id = 9; }),
              "invalid: Turbid spectral collision owner has no resident field owner");
    EXPECT_EQ(message([](Stores& s) { s.field().cells[0].bins[0].weight = s.field().cells[0].bins[16].weight = 0; }),
              "invalid: Turbid spectral field has no populated orientation");
    EXPECT_EQ(message([](Stores& s) { s.field().spectral_source_front[0] = std::numeric_limits<float>::quiet_NaN(); }),
              "runtime: Turbid resident spectral source is unavailable");
    EXPECT_EQ(message([](Stores& s) { s.field().spectral_source_front.clear(); }),
              "runtime: Turbid resident spectral source is unavailable");
    Stores s;
    EXPECT_THROW(s.eval(p, up, kBands), std::invalid_argument);  // band equal to the field's band count
    EXPECT_THROW(s.eval(p, {0, 0, 0}), std::invalid_argument);   // "Turbid field lookup normal is zero"
    s.field().owner_cell_offsets.pop_back();
    EXPECT_THROW(s.eval(p, up), std::out_of_range);  // the owner has no cell range
}

}  // namespace
