/*
 * Checks that a domain store owns what its residents' requests point into, finds residents by
 * domain identifier and sums them up in a handle. A resident keeps its records in vectors and its
 * request holds views of them, so copying, moving or assigning one must leave the views on its own
 * vectors. The store has two levels, an index from identifier to key and the residents by key. The
 * last test covers the rule for the next domain revision.
 */
#include "common/turbid/turbid_domain_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "../failure_message.h"
#include "common/turbid/turbid_domain_handle.h"
#include "common/turbid/turbid_domain_revision.h"
#include "turbid_store_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::test::add_resident;
using tarn::test::failure;
using tarn::test::make_resident;

const std::string kStaleDomain = "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed.";

// The resident's views all point into its own vectors.
void expect_views_own(const TurbidDomainStorage::Resident& r) {
    const tarn::turbid::TurbidSamplingDebugRequest& q = r.request;
    EXPECT_EQ(q.description.components.data, r.components.data());
    EXPECT_EQ(q.description.components.count, r.components.size());
    EXPECT_EQ(q.description.overlap_offsets.data, r.overlap_offsets.data());
    EXPECT_EQ(q.vertices.data, r.vertices.data());
    // Vertices are stored as three floats each and triangles as three indices each, so the views
    // count a third of the elements.
    EXPECT_EQ(q.vertices.count, r.vertices.size() / 3);
    EXPECT_EQ(q.triangles.data, r.triangles.data());
    EXPECT_EQ(q.triangles.count, r.triangles.size() / 3);
    EXPECT_EQ(q.component_vertex_offsets.data, r.component_vertex_offsets.data());
    EXPECT_EQ(q.part_triangle_offsets.count, r.part_triangle_offsets.size());
}

TEST(TurbidDomainStorage, CopiedStoreNeverReadsItsSource) {
    // Held by pointer so that the source can be destroyed while its copy is still in use.
    auto source = std::make_unique<TurbidDomainStorage>();
    TurbidDomainStorage::Resident resident = make_resident(5, 77);
    resident.component_vertex_offsets = {0, 1, 3};
    resident.part_triangle_offsets = {0, 1};
    // Needed after the two assignments above, which can move the vectors' storage and change their
    // length.
    resident.refresh_views();
    add_resident(*source, resident);

    TurbidDomainStorage copy = *source;
    // A negative density fails validation, so a copy that still read the source's components would
    // be noticed below.
    source->residents.at(77).components[0].leaf_area_density = -1;  // the source changes, then goes
    source.reset();

    const TurbidDomainStorage::Resident& r = copy.resident(5);
    expect_views_own(r);
    EXPECT_NO_THROW(r.request.description.validate());
    EXPECT_NO_THROW(tarn::turbid::accepted_samples_view(r.accepted).validate());

    // The target of a move, and below that of an assignment, must view its own vectors as well.
    TurbidDomainStorage::Resident moved = std::move(copy.residents.at(77));
    expect_views_own(moved);
    TurbidDomainStorage::Resident assigned;
    assigned = moved;
    expect_views_own(assigned);
}

TEST(TurbidDomainStorage, ResidentIsFoundOnlyThroughTheDomainIndex) {
    TurbidDomainStorage store;
    add_resident(store, make_resident(5, 77));
    EXPECT_EQ(store.resident(5).domain_key(), 77u);
    // 77 is the resident's key, and lookup takes identifiers, so it is refused although the
    // residents map has an entry for it.
    EXPECT_EQ(failure([&] { store.resident(77); }), kStaleDomain);
    EXPECT_EQ(failure([&] { make_turbid_domain_handle(store, 6); }), kStaleDomain);
}

TEST(TurbidDomainStorage, HandleSummarisesTheResident) {
    TurbidDomainStorage store;
    // Three owners with four samples each. The counts set below differ from one another, so a
    // handle that mixed up two of them would fail.
    TurbidDomainStorage::Resident r = make_resident(5, 77, 3, 4);
    r.build_count = 2;
    r.extension_count = 9;
    r.resident_revision = 11;
    r.requested_sample_budget = 6;
    add_resident(store, r);
    const TurbidDomainHandle h = make_turbid_domain_handle(store, 5);
    EXPECT_EQ(h.domain_key, 77u);
    EXPECT_EQ(h.domain_id, 5u);
    const uint64_t revisions[] = {h.domain_revision,   h.geometry_revision,     h.transport_revision,
                                  h.property_revision, h.illumination_revision, h.microclimate_revision,
                                  h.sampling_revision};
    // The fixture numbers its revisions from 2 to 8, which shows a swapped pair.
    EXPECT_EQ(std::vector<uint64_t>(std::begin(revisions), std::end(revisions)),
              (std::vector<uint64_t>{2, 3, 4, 5, 6, 7, 8}));
    // The requested budget, 6, may differ from the 4 samples per owner that are resident.
    EXPECT_EQ(h.requested_sample_budget, 6u);
    EXPECT_EQ(h.resident_sample_budget, 4u);
    EXPECT_EQ(h.owner_count, 3u);
    EXPECT_EQ(h.sample_count, 12u);
    EXPECT_EQ(h.build_count, 2u);
    EXPECT_EQ(h.extension_count, 9u);
    EXPECT_EQ(h.resident_revision, 11u);
    EXPECT_EQ(h.executor, "embree.cpu.turbid_sampling");
    EXPECT_TRUE(h.native);
}

TEST(TurbidDomainRevision, NextRevisionHonoursTheFloorAndNeverWraps) {
    const uint64_t all_ones = ~uint64_t{0};
    struct Case {
        uint64_t current, floor, expected;
    };
    // The result is the larger of current + 1 and the floor: 5 with floor 9 gives 9, and 5 with
    // floor 6 gives 6. The last case reaches the maximum without wrapping.
    for (const Case& c : {Case{5, 0, 6}, Case{5, 9, 9}, Case{5, 6, 6}, Case{all_ones - 1, 0, all_ones}}) {
        EXPECT_EQ(tarn::turbid::next_turbid_domain_revision(c.current, c.floor), c.expected) << c.current << ", " << c.floor;
    }
    // Even a floor at the maximum does not help, since no revision above the current one is left.
    for (const uint64_t floor : {uint64_t{0}, all_ones}) {
        EXPECT_EQ(failure([&] { tarn::turbid::next_turbid_domain_revision(all_ones, floor); }),
                  "overflow: TurbidDomain revision overflow");
    }
}

}  // namespace
