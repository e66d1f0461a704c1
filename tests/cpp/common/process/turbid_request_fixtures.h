#pragma once
// What the turbid process request tests share: a source token and a runner
// of tables of validator cases.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../failure_message.h"
#include "../turbid/turbid_store_fixtures.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::test {

// A complete radiation-stage token of the domain of make_resident(1, ...).
inline turbid::TurbidStateToken radiation_token() {
    turbid::TurbidStateToken t;
    t.state_id = 1;
    t.domain_id = 1;
    t.stage = turbid::TurbidWorkflowStage::kRadiation;
    t.domain_revision = 2;
    t.geometry_revision = 3;
    t.transport_revision = 4;
    t.property_revision = 5;
    t.illumination_revision = 6;
    t.microclimate_revision = 7;
    t.sampling_revision = 8;
    t.state_revision = 1;
    return t;
}

// One change of a valid request (or of the domain it addresses) and the
// message of the first rule it breaks ("" when it passes).
template <class Record>
struct RequestCase {
    const char* what;
    std::function<void(Record&, turbid::TurbidDomainDescription&)> change;
    std::string message;
};

// Each case on a fresh record that `fill` makes valid for a domain of two
// components.
template <class Record, class Fill>
void expect_first_failures(const std::vector<RequestCase<Record>>& cases, Fill fill) {
    for (const RequestCase<Record>& c : cases) {
        const auto resident = make_resident(1, 10);
        turbid::TurbidDomainDescription description = resident.request.description;
        Record r;
        fill(r, description);
        c.change(r, description);
        EXPECT_EQ(failure([&] { r.validate(description); }), c.message) << c.what;
    }
}

}  // namespace tarn::test
