/*
 * Checks how a request's owners, each with a medium, an instance and optics, are laid out as the
 * flat arrays the transport reads. The active media are first listed once per owner, and that list
 * is then repeated for each of the owner's samples. One test follows a resident with overlapping
 * owners through both forms. The other edits a valid request one rule at a time and compares the
 * failure message, where an empty message means the request was accepted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/turbid/processes/turbid_radiation_transport.h"
#include "turbid_process_requests.h"

namespace {

using namespace tarn;
using backend::OwnedTurbidRadiationRequest;
using backend::TurbidRadiationTransportInput;

// Three owners of two samples; owner 0 overlaps the media of owners 2 and 1
// (in that order), owner 1 that of owner 0, owner 2 none.
backend::TurbidDomainStorage::Resident overlapping_resident() {
    auto resident = test::make_resident(1, 10, 3, 2);
    // Owner i's overlaps are the entries from offsets[i] up to, but not including, offsets[i + 1].
    // Owner 2 has the range 3 to 3, which is empty.
    resident.overlap_offsets = {0, 2, 3, 3};
    // These are the domain's medium ids, not the transport's: 102, 101 and 100 come out below as
    // transport media 2, 1 and 0.
    resident.overlap_medium_ids = {102, 101, 100};
    // The arrays were replaced after the resident was built, so its views have to be renewed to
    // describe the new ones.
    resident.refresh_views();
    return resident;
}

TEST(TurbidRadiationTransport, SamplesListTheirOwnMediumFirstThenTheOverlapsInOrder) {
    const auto resident = overlapping_resident();
    OwnedTurbidRadiationRequest r;
    test::fill_radiation_request(r, resident);
    // Instance 7 differs from owner 2's medium id, so swapping the two kinds of id cannot go
    // unnoticed.
    r.owners[2].transport_instance_id = 7;
    const TurbidRadiationTransportInput in = backend::prepare_turbid_radiation_transport(resident, r, 4);

    EXPECT_EQ(in.medium_ids, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(in.instance_ids, (std::vector<int32_t>{0, 0, 1, 1, 7, 7}));
    // Owner 0's samples have three entries each, owner 1's two and owner 2's one, which adds up to
    // 12.
    EXPECT_EQ(in.active_medium_offsets, (std::vector<int32_t>{0, 3, 6, 8, 10, 11, 12}));
    EXPECT_EQ(in.active_medium_ids, (std::vector<int32_t>{0, 2, 1, 0, 2, 1, 1, 0, 1, 0, 2, 2}));
    // Runs parallel to the medium list: each entry is the instance of the owner whose medium
    // stands at that position, so medium 2 becomes 7 in owner 0's lists as well.
    EXPECT_EQ(in.active_instance_ids, (std::vector<int32_t>{0, 7, 1, 0, 7, 1, 1, 0, 1, 0, 7, 7}));
    ASSERT_EQ(in.positions.size(), 18u);
    for (std::size_t k = 0; k < 6; ++k) {
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(in.positions[3 * k + a], resident.accepted.samples[k].position[a]);
            EXPECT_EQ(in.normals[3 * k + a], resident.accepted.samples[k].normal[a]);
        }
    }
    // Rows of the three owners' media, then one medium nobody names.
    EXPECT_EQ(in.medium_reflectance, (std::vector<float>{0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0, 0}));
    EXPECT_EQ(in.medium_back_reflectance, (std::vector<float>{0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0, 0}));
    EXPECT_EQ(in.medium_transmittance, (std::vector<float>{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0, 0}));
    EXPECT_EQ(in.sky_diffuse_radiance, r.sky_radiance);

    // The same per owner, before the spreading: each owner's list, and where
    // its samples' entries begin.
    const backend::TurbidRadiationOwnerTransport owners = backend::prepare_turbid_radiation_owners(resident, r, 4);
    EXPECT_EQ(owners.owner_active_offsets, (std::vector<int32_t>{0, 3, 5, 6}));
    EXPECT_EQ(owners.owner_active_medium_ids, (std::vector<int32_t>{0, 2, 1, 1, 0, 2}));
    // Each owner's list length times its two samples: 3 * 2 = 6, then 6 + 2 * 2 = 10, then 10 + 1
    // * 2 = 12.
    EXPECT_EQ(owners.owner_expanded_offsets, (std::vector<int32_t>{0, 6, 10, 12}));
    EXPECT_EQ(owners.expanded_active_count, 12u);
}

TEST(TurbidRadiationTransport, OwnersOfOneMediumMustAgreeOnItsOpticsAndItMustBeResident) {
    using Edit = std::function<void(OwnedTurbidRadiationRequest&)>;
    // Sharing a medium is allowed as long as every band of all three optics agrees, because the
    // medium has only one row in the tables.
    const std::string conflict = "shared Turbid transport medium has conflicting optics";
    const struct {
        const char* what;
        Edit edit;
        uint64_t media;
        std::string message;
    } cases[] = {
        {"two owners with equal optics share a row", [](auto& r) { r.owners[1].transport_medium_id = 0; }, 2, ""},
        {"one band of reflectance differs",
         [](auto& r) {
             r.owners[1].transport_medium_id = 0;
             // Optics are stored per owner and then per band, with two bands each, so element 3 is
             // owner 1's second band and element 2 its first.
             r.reflectance[3] = 0.31f;
         },
         2, conflict},
        {"one band of back reflectance differs",
         [](auto& r) {
             r.owners[1].transport_medium_id = 0;
             r.back_reflectance[2] = 0.25f;
         },
         2, conflict},
        {"one band of transmittance differs",
         [](auto& r) {
             r.owners[1].transport_medium_id = 0;
             r.transmittance[3] = 0.0f;
         },
         2, conflict},
        {"a medium the scene does not hold", [](auto& r) { r.owners[1].transport_medium_id = 2; }, 2,
         "Turbid transport medium ID is not resident in the scene (transport_medium_id 2, optical turbid media 2)"},
        // A negative index never reaches the table: the request refuses it.
        {"a negative medium", [](auto& r) { r.owners[0].transport_medium_id = -1; }, 2,
         "Turbid radiation owner identity mismatch"},
        // So does a NaN optic, which could not be compared.
        {"a NaN optic of a shared medium",
         [](auto& r) {
             r.owners[1].transport_medium_id = 0;
             r.transmittance[2] = std::numeric_limits<float>::quiet_NaN();
         },
         2, "invalid Turbid radiation owner optics"},
        {"a scene without media", [](auto&) {}, 0, "Turbid radiation requires resident optical media"},
    };
    const auto resident = test::make_resident(1, 10);
    for (const auto& c : cases) {
        OwnedTurbidRadiationRequest r;
        test::fill_radiation_request(r, resident);
        c.edit(r);
        std::vector<float> shared;
        EXPECT_EQ(test::failure([&] {
                      // The assignment happens only if nothing is thrown, so after a refusal
                      // shared stays empty.
                      shared = backend::prepare_turbid_radiation_transport(resident, r, c.media).medium_reflectance;
                  }),
                  c.message)
            << c.what;
        if (c.message.empty()) {
            // Both owners fill row 0 with the same values, and row 1, which no owner names any
            // more, stays zero.
            EXPECT_EQ(shared, (std::vector<float>{0.3f, 0.3f, 0.0f, 0.0f})) << c.what;
        }
    }
}

}  // namespace
