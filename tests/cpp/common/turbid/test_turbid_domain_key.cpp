/*
 * Pins the hash that turns a domain's components into its key: model and geometry count, in
 * component order, while instance, medium and leaf values do not.
 */
#include "common/turbid/turbid_domain_key.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tarn::turbid;

TurbidDomainComponent placed(uint64_t instance_id, uint64_t model_id, uint64_t medium_id, uint64_t geometry_id) {
    TurbidDomainComponent c;
    c.instance_id = instance_id;
    c.model_id = model_id;
    c.medium_id = medium_id;
    c.geometry_id = geometry_id;
    return c;
}

TEST(TurbidDomainKey, HashesModelAndGeometryOfEachComponentInOrder) {
    // The exact values guard keys against changing unnoticed.
    EXPECT_EQ(derive_turbid_domain_key({}), 0x249B979267E08809ull);
    const std::vector<TurbidDomainComponent> one = {placed(5, 1, 6, 2)};
    EXPECT_EQ(derive_turbid_domain_key(span_of(one)), 0x66E7E1BF4349DE4Aull);

    std::vector<TurbidDomainComponent> elsewhere = one;
    elsewhere[0].instance_id = 50;
    elsewhere[0].medium_id = 60;
    elsewhere[0].leaf_area_density = 3;
    EXPECT_EQ(derive_turbid_domain_key(span_of(elsewhere)), 0x66E7E1BF4349DE4Aull);

    // Model and geometry trade values, 1 and 2, so a hash that merely combined them symmetrically
    // would collide.
    const std::vector<TurbidDomainComponent> swapped = {placed(5, 2, 6, 1)};
    EXPECT_NE(derive_turbid_domain_key(span_of(swapped)), 0x66E7E1BF4349DE4Aull);
    const std::vector<TurbidDomainComponent> ab = {placed(1, 1, 1, 2), placed(2, 3, 2, 4)};
    const std::vector<TurbidDomainComponent> ba = {ab[1], ab[0]};
    // The same two components in reverse order must give another key.
    EXPECT_NE(derive_turbid_domain_key(span_of(ab)), derive_turbid_domain_key(span_of(ba)));
}

}  // namespace
