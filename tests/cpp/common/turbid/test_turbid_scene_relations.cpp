/*
 * Checks the rules that scene relations must satisfy, the signed volume and content hash computed
 * from them, and how a commit assigns revisions. Small valid records, a tetrahedron and one or two
 * cubes, are the starting point; a case breaks one of them and names the message it expects. The
 * commit tests feed such records into one store in sequence, because the revision a record gets
 * depends on what the store already holds. A refused commit must leave that store unchanged.
 */
#include "common/turbid/turbid_scene_relations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "common/turbid/turbid_scene_relations_commit.h"

namespace {

using namespace tarn::backend;
using tarn::test::failure;
using tarn::turbid::kTurbidNoIdentifier;

// Corner tetrahedron with outward faces; 6 x volume = 1.
const std::vector<float> kTetraVertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// Measured about the origin, only the last face (1, 2, 3) adds to the volume, because the other
// three contain vertex 0, which lies there. Its determinant is 1.
const std::vector<uint32_t> kTetraTriangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

// Unit cube, vertex x + 2y + 4z, two outward triangles per face; 6 x volume = 6.
const std::vector<float> kCubeVertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
std::vector<uint32_t> cube_triangles() {
    // Corners run counterclockwise as seen from outside. For {0, 2, 3, 1}, the face z = 0, the
    // edges (0, 1, 0) and (1, 1, 0) from vertex 0 have the cross product (0, 0, -1), which points
    // out of the cube.
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<uint32_t> t;
    // Both halves share the diagonal q[0] to q[2] and run along it in opposite directions, as a
    // consistently oriented closed surface requires.
    for (const auto& q : quads) t.insert(t.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    return t;
}

// Fills in a base part of the unit box. The offsets, alias, shift and lower bound keep their
// defaults, so a caller that wants a periodic copy must set both the alias and the shift
// afterwards.
TurbidScenePartRelation part_over(uint64_t part_id, uint64_t owner_id, uint64_t medium, int32_t instance,
                                  uint64_t vertices, uint64_t triangles, double volume) {
    TurbidScenePartRelation p;
    p.part_id = part_id;
    p.owner_id = owner_id;
    p.medium_id = medium;
    p.domain_key = 40;
    p.backend_instance_id = instance;
    p.bounds_max = {1, 1, 1};
    p.volume = volume;
    p.vertex_count = vertices;
    p.triangle_count = triangles;
    return p;
}

// One owner (medium 3) bounded by one closed part over the whole mesh.
TurbidSceneRelations single_part(const std::vector<float>& vertices, const std::vector<uint32_t>& triangles,
                                 double volume) {
    TurbidSceneRelations r;
    // The medium 3 and the domain key 40 at the end are repeated in the part; validation refuses a
    // part whose domain key differs from its owner's.
    r.owners = {{1, 10, 20, 3, 40}};
    r.parts = {part_over(7, 1, 3, 0, vertices.size() / 3, triangles.size() / 3, volume)};
    r.vertices = vertices;
    r.triangles = triangles;
    return r;
}
TurbidSceneRelations tetrahedron() { return single_part(kTetraVertices, kTetraTriangles, 1.0 / 6.0); }
TurbidSceneRelations cube() { return single_part(kCubeVertices, cube_triangles(), 1.0); }

// Two owners (media 3 and 5), each bounded by the same unit cube.
TurbidSceneRelations two_cubes() {
    TurbidSceneRelations r = cube();
    r.owners.push_back({2, 11, 21, 5, 40});
    // Counts of 8 and 12 cover the same vertices and triangles as the first part: parts may share
    // geometry, but need backend instances of their own.
    r.parts.push_back(part_over(8, 2, 5, 1, 8, 12, 1.0));
    return r;
}

// Where a change breaks several rules, the expected message also fixes their order. An owner
// domain key of 0 no longer matches the part's 40 either, yet the owner rule must answer; a volume
// of 0 also disagrees with the mesh, yet the positivity rule comes first.
TEST(TurbidSceneRelations, ValidateStopsAtTheFirstBrokenRule) {
    using R = TurbidSceneRelations;
    struct Case {
        const char* what;
        std::function<R()> make;
        std::string message;
    };
    // Captures by value, because the returned function outlives this call. It builds a new record
    // each time it runs, so cases cannot affect one another.
    auto changed = [](std::function<R()> make, std::function<void(R&)> change) {
        return [=] {
            R r = make();
            change(r);
            return r;
        };
    };
    // Some cases mark how far a rule reaches. A bound one float spacing off passes while 1.001
    // does not, so bounds have a small tolerance. The overlap (5, 3) names two existing media and
    // fails on its order alone: the smaller medium comes first. An alias and a non-zero shift are
    // only valid together.
    const std::vector<Case> cases = {
        {"outward tetrahedron", tetrahedron, ""},
        {"tetrahedron with a reversed face", changed(tetrahedron, [](R& r) { std::swap(r.triangles[10], r.triangles[11]); }),
         "Turbid scene part is not a consistently oriented closed surface"},
        {"three faces", changed(tetrahedron, [](R& r) { r.parts[0].triangle_count = 3; }),
         "Turbid scene part geometry range is invalid"},
        {"cube", cube, ""},
        {"cube bound one spacing above 1", changed(cube, [](R& r) { r.parts[0].bounds_max[0] = std::nextafter(1.0f, 2.0f); }), ""},
        {"cube bound at 1.001", changed(cube, [](R& r) { r.parts[0].bounds_max[0] = 1.001f; }),
         "Turbid scene part bounds do not match authoritative geometry"},
        {"cube volume 1 % off", changed(cube, [](R& r) { r.parts[0].volume = 1.01; }),
         "Turbid scene part volume does not match authoritative geometry"},
        {"inward cube",
         changed(cube, [](R& r) {
             // Reversing all faces keeps the surface consistently oriented, so it is accepted
             // although its signed volume is now -6; reversing a single face, as in the
             // tetrahedron case above, is not.
             for (std::size_t t = 0; t < r.triangles.size(); t += 3) std::swap(r.triangles[t + 1], r.triangles[t + 2]);
         }),
         ""},
        {"degenerate face", changed(tetrahedron, [](R& r) { r.triangles[2] = 0; }),
         "Turbid scene part contains a degenerate face"},
        {"triangle outside the part's vertices", changed(tetrahedron, [](R& r) {
             // The new vertex has index 4, which exists in the array but lies outside the part,
             // whose vertex_count is still 4. The index therefore has to be checked against the
             // part's range and not just the array's size.
             r.vertices.insert(r.vertices.end(), {5, 5, 5});
             r.triangles[11] = 4;
         }),
         "Turbid scene part triangle crosses a geometry range"},
        {"NaN vertex", changed(tetrahedron, [](R& r) { r.vertices[4] = NAN; }), "Turbid scene part vertex must be finite"},
        {"contract revision 2", changed(tetrahedron, [](R& r) { r.contract_revision = 2; }),
         "incompatible Turbid scene relation contract revision"},
        {"relation revision 0", changed(tetrahedron, [](R& r) { r.relation_revision = 0; }),
         "Turbid scene relation revision must be non-zero"},
        {"a vertex list of 13 floats", changed(tetrahedron, [](R& r) { r.vertices.push_back(0); }),
         "Turbid scene part geometry shape mismatch"},
        {"owner domain key 0", changed(tetrahedron, [](R& r) { r.owners[0].domain_key = 0; }),
         "Turbid scene owner stable identifier is reserved"},
        {"two owners of one medium", changed(two_cubes, [](R& r) { r.owners[1].medium_id = 3; }),
         "duplicate Turbid scene owner or medium identifier"},
        {"part of another domain key", changed(tetrahedron, [](R& r) { r.parts[0].domain_key = 41; }),
         "invalid Turbid scene part ownership or identity"},
        {"backend instance -1", changed(tetrahedron, [](R& r) { r.parts[0].backend_instance_id = -1; }),
         "invalid Turbid scene part ownership or identity"},
        {"repeated backend instance", changed(two_cubes, [](R& r) { r.parts[1].backend_instance_id = 0; }),
         "duplicate Turbid scene part backend instance identity"},
        {"periodic alias of an owner's medium", changed(two_cubes, [](R& r) {
             r.parts[1].alias_medium_id = 3;
             r.parts[1].shift = {1, 0, 0};
         }),
         "invalid or duplicate Turbid periodic alias identity"},
        {"periodic copy without shift", changed(two_cubes, [](R& r) { r.parts[1].alias_medium_id = 6; }),
         "Turbid scene part alias/shift structure is inconsistent"},
        {"base part with a shift", changed(tetrahedron, [](R& r) { r.parts[0].shift = {0, 0, 1}; }),
         "Turbid scene part alias/shift structure is inconsistent"},
        {"inverted bounds", changed(tetrahedron, [](R& r) { r.parts[0].bounds_min[2] = 2; }),
         "invalid Turbid scene part bounds or shift"},
        {"zero volume", changed(tetrahedron, [](R& r) { r.parts[0].volume = 0; }),
         "Turbid scene part volume must be positive"},
        {"owner without a part", changed(two_cubes, [](R& r) { r.parts.pop_back(); }),
         "Turbid scene owner requires an authoritative part"},
        {"periodic copy of medium 5 with alias 6", changed(two_cubes, [](R& r) {
             r.parts.push_back(part_over(9, 2, 5, 2, 8, 12, 1.0));
             r.parts[2].alias_medium_id = 6;
             r.parts[2].shift = {2, 0, 0};
         }),
         ""},
        {"overlap (5, 3)", changed(two_cubes, [](R& r) { r.overlaps = {{5, 3}}; }), "invalid Turbid global overlap relation"},
        {"overlap of an unknown medium", changed(two_cubes, [](R& r) { r.overlaps = {{3, 4}}; }),
         "invalid Turbid global overlap relation"},
        {"overlap (3, 5) twice", changed(two_cubes, [](R& r) { r.overlaps = {{3, 5}, {3, 5}}; }),
         "duplicate Turbid global overlap relation"},
        {"no owners, parts or geometry", [] { return R{}; }, ""},
    };
    for (const Case& c : cases) {
        const R r = c.make();
        EXPECT_EQ(failure([&] { r.validate(); }), c.message) << c.what;
    }
}

TEST(TurbidSceneRelations, PartSignedVolumeIsSixTimesTheEnclosedVolume) {
    const TurbidSceneRelations c = cube();
    EXPECT_EQ(c.part_signed_volume(0, 0, 12), 6.0);
    EXPECT_EQ(tetrahedron().part_signed_volume(0, 0, 4), 1.0);
    // An empty range is valid and measures zero; it does not throw.
    EXPECT_EQ(c.part_signed_volume(0, 0, 0), 0.0);
    // Reversed faces measure the same volume with the opposite sign.
    TurbidSceneRelations inward = c;
    for (std::size_t t = 0; t < inward.triangles.size(); t += 3) std::swap(inward.triangles[t + 1], inward.triangles[t + 2]);
    EXPECT_EQ(inward.part_signed_volume(0, 0, 12), -6.0);
    // Ranges past the arrays, also one whose index times 3 wraps to triangle 0.
    EXPECT_THROW(c.part_signed_volume(0, 12, 1), std::out_of_range);
    EXPECT_THROW(c.part_signed_volume(8, 0, 1), std::out_of_range);
    // The start is (2^64 - 1) / 3 + 1, and three times that is 2^64 + 2, which wraps to 2, a valid
    // position in the array. A check made only after the multiplication would let it through.
    EXPECT_THROW(c.part_signed_volume(0, ~uint64_t{0} / 3 + 1, 1), std::out_of_range);
}

TEST(TurbidSceneRelations, EmptyRelationsHashToTheOffsetBasis) {
    EXPECT_EQ(turbid_scene_relations_content_hash(TurbidSceneRelations{}), 0x14650FB0739D0383ull);
}

// (incoming revision, relations) committed in order into one store, with the
// revision the store must hold after each.
struct RevisionStep {
    uint64_t incoming;
    std::function<TurbidSceneRelations()> make;
    uint64_t expected;
};

// Steps share one store, so an expected revision depends on all the steps before it.
void run_revision_steps(const std::vector<RevisionStep>& steps) {
    TurbidDomainStorage store;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        TurbidSceneRelations r = steps[i].make();
        r.relation_revision = steps[i].incoming;
        // Has to be taken before the commit, which empties the record. The store must report this
        // same hash even where it keeps a revision other than the incoming one.
        const uint64_t hash = turbid_scene_relations_content_hash(r);
        commit_turbid_scene_relations(store, std::move(r));
        EXPECT_EQ(store.relations.relation_revision, steps[i].expected) << "step " << i;
        EXPECT_EQ(store.relations.content_hash, hash) << "step " << i;
        // Reading the moved-from record is deliberate: being emptied is part of what the commit
        // promises.
        EXPECT_TRUE(r.owners.empty() && r.vertices.empty()) << "the incoming record is left empty";
    }
}

TurbidSceneRelations empty_relations() { return {}; }

// A change gets the larger of current + 1 and the incoming revision: after 6, an incoming 3
// becomes 7, while 20 stays 20. Going from cube to empty and back counts as two changes, 6 to 7 to
// 8, even though the cube's content was seen before.
TEST(TurbidSceneRelationsCommit, RevisionsOnlyMoveForward) {
    // Same relations keep their revision whatever the incoming one says.
    run_revision_steps({{6, cube, 6}, {2, cube, 6}, {9, cube, 6}});
    // Changed relations: current + 1, or a higher incoming revision.
    run_revision_steps({{6, cube, 6}, {3, tetrahedron, 7}, {20, cube, 20}});
    // An empty set in between does not let an earlier revision back in.
    run_revision_steps({{6, cube, 6}, {7, empty_relations, 7}, {1, cube, 8}});
    // The first relations a store receives are taken as they are, even empty.
    run_revision_steps({{4, empty_relations, 4}, {1, empty_relations, 4}});
}

TEST(TurbidSceneRelationsCommit, FailedCommitLeavesTheStoreAsItWas) {
    TurbidDomainStorage store;
    TurbidSceneRelations first = cube();
    // The largest revision leaves no current + 1, so any changed record must now fail, whereas an
    // unchanged one can still be committed.
    first.relation_revision = ~uint64_t{0};
    commit_turbid_scene_relations(store, std::move(first));
    const uint64_t hash = store.relations.content_hash;

    TurbidSceneRelations invalid = tetrahedron();
    // The declared 2 contradicts the mesh's 1/6. This record would also overflow the revision, so
    // the volume message shows that validation comes first.
    invalid.parts[0].volume = 2;
    EXPECT_EQ(failure([&] { commit_turbid_scene_relations(store, std::move(invalid)); }),
              "Turbid scene part volume does not match authoritative geometry");
    // This record is valid and differs from the cube, so only the revision stands in its way.
    EXPECT_EQ(failure([&] { commit_turbid_scene_relations(store, tetrahedron()); }),
              "overflow: TurbidDomain revision overflow");
    EXPECT_EQ(store.relations.relation_revision, ~uint64_t{0});
    EXPECT_EQ(store.relations.content_hash, hash);
    // Compares the geometry itself, since the hash and revision alone would not reveal arrays that
    // had been partly replaced.
    EXPECT_EQ(store.relations.triangles, cube_triangles());
    // Unchanged relations need no new revision.
    commit_turbid_scene_relations(store, cube());
    EXPECT_EQ(store.relations.relation_revision, ~uint64_t{0});
}

}  // namespace
