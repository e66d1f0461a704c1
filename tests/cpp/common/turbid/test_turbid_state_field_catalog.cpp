/*
 * Checks what a catalog does with a state publication: refuse it with a fixed message, or turn it
 * into entries with one resource and one metadata record each. publication() builds an acceptable
 * input, and the tests vary it from there. An entry is found by state id, semantic id and branch,
 * and its resource index leads to the matching resource and metadata in the registry. The snapshot
 * hash depends on the order of publication, and a state id already held is refused until the
 * catalog is cleared.
 */
#include "common/turbid/turbid_state_field_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../failure_message.h"

namespace {

using namespace tarn;
using namespace tarn::turbid;
using tarn::test::failure;
using Branch = TurbidConditionalBranchV1;

constexpr uint64_t kApar = 0x8DBBE194EFFE3527ull;
constexpr uint64_t kTemperature = 0x4FA5CD54522EDF2Full;

// A complete publication; every value differs from the others.
TurbidStateFieldPublicationV1 publication(uint64_t state_id, uint8_t stage, uint64_t state_revision = 2) {
    TurbidStateFieldPublicationV1 p;
    p.state_id = state_id;
    p.domain_id = 21;
    p.stage = stage;
    p.workflow_revision = 22;
    p.domain_revision = 23;
    p.transport_revision = 24;
    // The default revision of 2 lets one helper serve the derived stages too, since stage 3 is
    // refused at revision 1.
    p.state_revision = state_revision;
    p.geometry_revision = 25;
    p.property_revision = 26;
    p.illumination_revision = 27;
    p.microclimate_revision = 28;
    p.sampling_revision = 29;
    // Stage 2 is refused without a fingerprint, so it gets 30; the other stages carry 0.
    p.scientific_fingerprint = stage == 2 ? 30 : 0;
    p.sample_count = 6;
    p.sample_identity = 31;
    p.native_backend = StateFieldBackend::Cpu;
    p.native_residency_id = state_id;
    p.native_residency_revision = state_revision;
    return p;
}

TEST(TurbidSampleCoordinateSetHash, OrderedIdentifierSets) {
    const uint64_t one[] = {1}, one_two[] = {1, 2}, two_one[] = {2, 1}, with_zero[] = {3, 0};
    // The fixed values pin the hash itself. {1, 2} and {2, 1} give different results, so callers
    // must pass the identifiers in a stable order.
    EXPECT_EQ(turbid_sample_coordinate_set_hash(one, 1), 0x9E83A8F22CA01008ull);
    EXPECT_EQ(turbid_sample_coordinate_set_hash(one_two, 2), 0xF84108731ED68220ull);
    EXPECT_EQ(turbid_sample_coordinate_set_hash(two_one, 2), 0xF84108731ED685FDull);
    EXPECT_EQ(failure([&] { turbid_sample_coordinate_set_hash(nullptr, 1); }), "Turbid sample coordinate set is empty");
    EXPECT_EQ(failure([&] { turbid_sample_coordinate_set_hash(one, 0); }), "Turbid sample coordinate set is empty");
    // The zero sits in second place, so a check of the first identifier alone would not find it.
    EXPECT_EQ(failure([&] { turbid_sample_coordinate_set_hash(with_zero, 2); }), "Turbid sample coordinate id is zero");
}

TEST(TurbidStateFieldCatalog, PublishRefusalsInCheckOrder) {
    using P = TurbidStateFieldPublicationV1;
    struct Case {
        const char* what;
        std::function<void(P&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"catalog revision 2, state id 0",
         [](P& p) {
             // Where a case breaks two rules, the expected message tells which is checked first;
             // here the catalog revision comes before the state id.
             p.catalog_revision = 2;
             p.state_id = 0;
         },
         "unsupported Turbid StateField catalog revision"},
        {"state id 0, stage 4",
         [](P& p) {
             p.state_id = 0;
             p.stage = 4;
         },
         "state token id must be non-zero"},
        {"domain id 0", [](P& p) { p.domain_id = 0; }, "state token domain id must be non-zero"},
        {"stage 4, workflow revision 0",
         [](P& p) {
             p.stage = 4;
             p.workflow_revision = 0;
         },
         "reserved Turbid workflow stage"},
        {"workflow and domain revisions 0",
         [](P& p) {
             p.workflow_revision = 0;
             p.domain_revision = 0;
         },
         "workflow revision must be non-zero"},
        {"geometry before transport",
         [](P& p) {
             p.transport_revision = 0;
             p.geometry_revision = 0;
         },
         "geometry revision must be non-zero"},
        {"state revision 0", [](P& p) { p.state_revision = 0; }, "state revision must be non-zero"},
        {"stage 2 without fingerprint, no sample identity",
         [](P& p) {
             // The publication was built for stage 1, so its fingerprint is 0 and changing the
             // stage is enough to break the rule. The missing sample identity must not be reported
             // first.
             p.stage = 2;
             p.sample_identity = 0;
         },
         "static-physiology state token scientific fingerprint is zero"},
        {"no samples", [](P& p) { p.sample_count = 0; }, "Turbid StateField sample identity is incomplete"},
        {"no residency revision", [](P& p) { p.native_residency_revision = 0; },
         "Turbid StateField native residency is incomplete"},
        {"host backend", [](P& p) { p.native_backend = StateFieldBackend::None; },
         "Turbid StateField native residency is incomplete"},
        {"state 9 again, at another revision", [](P& p) { p.state_revision = 5; }, "duplicate Turbid state publication"},
        {"stage 3 at revision 1",
         [](P& p) {
             // A new id is needed because state 9 is already in the catalog. Revision 1 passes at
             // stage 1 in the next case, because that stage needs no upstream state.
             p.state_id = 10;
             p.stage = 3;
             p.state_revision = 1;
         },
         "derived Turbid state has no upstream state revision"},
        {"stage 1 at revision 1 with no fingerprint",
         [](P& p) {
             p.state_id = 10;
             p.state_revision = 1;
         },
         ""},
    };
    for (const Case& c : cases) {
        TurbidStateFieldCatalog catalog;
        // State 9 is present before the attempt, and the altered publication reuses its id unless
        // the case changes it. Cases that keep id 9 and expect another message therefore also show
        // that their check precedes the duplicate check.
        catalog.publish(publication(9, 1));
        P p = publication(9, 1);
        c.change(p);
        EXPECT_EQ(failure([&] { catalog.publish(p); }), c.message) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(catalog.entries().size(), 10u) << c.what;
        }
    }
}

TEST(TurbidStateFieldCatalog, EachStagePublishesItsFieldsPerBranch) {
    TurbidStateFieldCatalog catalog;
    EXPECT_EQ(catalog.snapshot_hash(), 0x5455524249445346ull);
    std::size_t before = 0;
    const std::pair<uint8_t, std::size_t> stages[] = {{1, 10}, {2, 20}, {3, 22}, {0, 30}};
    // Ids count up from 1 while the stages run 1, 2, 3, 0, so states 1 to 3 have the stage of the
    // same number and stage 0 gets id 4. The running totals are 10, 30, 52 and 82.
    uint64_t state_id = 1;
    for (const auto& [stage, added] : stages) {
        catalog.publish(publication(state_id++, stage));
        EXPECT_EQ(catalog.entries().size() - before, added) << int(stage);
        before = catalog.entries().size();
    }
    EXPECT_EQ(catalog.registry().resources().size(), before);
    EXPECT_EQ(catalog.registry().metadata().size(), before);
    // Temperature comes from physiology at stage 2, from the energy balance at stage 3.
    const auto producer = [&](uint64_t state) {
        return catalog.registry().metadata()[catalog.find(state, kTemperature, Branch::kSunlit)->resource].producer;
    };
    EXPECT_EQ(producer(2), StateFieldProducer::Physiology);
    EXPECT_EQ(producer(3), StateFieldProducer::EnergyBalance);
    EXPECT_FALSE(catalog.find(1, kTemperature, Branch::kSunlit).has_value());
}

TEST(TurbidStateFieldCatalog, RadiationStateEntriesAndMetadata) {
    TurbidStateFieldCatalog catalog;
    const TurbidStateFieldPublicationV1 p = publication(9, 1);
    catalog.publish(p);
    const auto entry = catalog.find(9, kApar, Branch::kShaded);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->field_code, 19);
    EXPECT_EQ(entry->resource, 7);
    const StateFieldRegistry& registry = catalog.registry();
    EXPECT_EQ(registry.resources().size(), 10u);
    EXPECT_EQ(registry.metadata().size(), 10u);
    // The registry holds no values for a native state and marks this with offset -1, yet the
    // element count still gives the number of samples.
    EXPECT_TRUE(registry.values().empty());
    EXPECT_EQ(registry.resources()[7].value_offset, -1);
    EXPECT_EQ(registry.resources()[7].element_count, 6);

    // The shaded APAR record, built here from its definition.
    StateFieldMetadata m{};
    m.producer = StateFieldProducer::Radiation;
    m.producer_revision = 1;
    m.state_revision = 2;
    m.quantity = FieldQuantity::TurbidState;
    m.domain = StateFieldDomain::Turbid;
    m.element_count = 6;
    m.band_count = 1;
    m.dependency_mask = 0x1DF;
    // The nine slots go with the nine low bits of the mask. 0x1DF sets bits 0 to 4 and 6 to 8;
    // slot 5 is zero and its bit is clear.
    const uint64_t dependencies[9] = {25, 26, 27, 28, 29, 0, 23, 24, 22};
    std::copy(std::begin(dependencies), std::end(dependencies), m.dependency_revisions);
    m.provenance_schema = 1;
    m.semantic_quantity = 10;
    m.semantic_id = kApar;
    m.unit = StateFieldUnit::PhotonFlux;
    m.normalization = StateFieldNormalization::PerLeafArea;
    m.topology = StateFieldTopology::TurbidSamples;
    m.axis_count = 2;
    m.axes[0] = {StateFieldAxisKind::Sample, 6, 31};
    // Each branch is a resource of its own, so this axis has length 1.
    m.axes[1] = {StateFieldAxisKind::ConditionalBranch, 1, 0x7368616465640001ull};
    m.validity = {StateFieldValidityKind::Complete, 6, 6, 0};
    m.convergence = {StateFieldConvergenceKind::NotApplicable, 0, 0.0, 0.0};
    m.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};
    uint64_t domain = 0x545552424944444Full, workflow = 0x5455524249445746ull;
    // The first hash folds in the domain id 21 and the domain, geometry and sampling revisions 23,
    // 25 and 29. The second includes the workflow and transport revisions 22 and 24. The values
    // must be folded in this order to reproduce the published record.
    for (uint64_t v : {21, 23, 25, 29}) domain = hash_combine(domain, v);
    for (uint64_t v : {1, 22, 24, 0}) workflow = hash_combine(workflow, v);
    m.upstream[0] = {domain, 1};
    m.upstream[1] = {workflow, 2};
    m.upstream_count = 2;
    const StateFieldMetadata& published = registry.metadata()[7];
    // Comparing the hashes checks the descriptive part of the record at once. m is given no
    // residency, so the hash must not depend on it, and those fields are compared separately
    // below.
    EXPECT_EQ(published.content_hash, state_field_metadata_content_hash(m));
    EXPECT_TRUE(published.native_resident);
    EXPECT_EQ(published.native_backend, StateFieldBackend::Cpu);
    EXPECT_EQ(published.native_residency_id, 9u);
}

TEST(TurbidStateFieldCatalog, SnapshotFollowsPublicationOrderAndCopiesAreDeep) {
    TurbidStateFieldCatalog a, b, c;
    a.publish(publication(1, 1));
    a.publish(publication(2, 3));
    b.publish(publication(1, 1));
    b.publish(publication(2, 3));
    c.publish(publication(2, 3));
    c.publish(publication(1, 1));
    EXPECT_EQ(a.snapshot_hash(), b.snapshot_hash());
    EXPECT_NE(a.snapshot_hash(), c.snapshot_hash());

    TurbidStateFieldCatalog copy = a;
    copy.publish(publication(3, 0));
    // Stages 1 and 3 bring 10 and 22 entries. The copy adds 30 for stage 0 and reaches 62, while
    // the original stays at 32.
    EXPECT_EQ(a.entries().size(), 32u);
    EXPECT_EQ(copy.entries().size(), 62u);
    EXPECT_EQ(failure([&] { copy.publish(publication(3, 0)); }), "duplicate Turbid state publication");
    copy.clear();
    EXPECT_EQ(copy.snapshot_hash(), 0x5455524249445346ull);
    copy.publish(publication(3, 0));  // cleared, the state may come again

    const TurbidStateFieldCatalog taken = std::move(copy);
    EXPECT_EQ(taken.entries().size(), 30u);
    copy = TurbidStateFieldCatalog(copy);  // a moved-from catalog copies as an empty one
    EXPECT_TRUE(copy.entries().empty());
}

}  // namespace
