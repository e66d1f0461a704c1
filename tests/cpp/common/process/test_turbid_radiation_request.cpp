/*
 * Checks which message validation of a turbid radiation request gives for each broken rule, and
 * that the first one in a fixed order wins. Cases start from a valid request of two bands and two
 * owners, change the request or its domain, and expect a message or, for an empty string,
 * acceptance. Counts and pointers are broken through the view and values through the vectors
 * behind it. Cases with two faults pin the order in which the checks run.
 */
#include "common/process/turbid_radiation_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "turbid_request_fixtures.h"

namespace {

using namespace tarn::backend;
using tarn::turbid::TurbidDomainDescription;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two bands over the two components of make_resident, every optic valid.
void fill_valid(OwnedTurbidRadiationRequest& r, const TurbidDomainDescription& d) {
    // Scalars are written straight into the view, while the arrays go into vectors that the view
    // is pointed at afterwards.
    r.view.workflow_revision = 3;
    r.view.rays_per_sample = 8;
    r.view.max_depth = 4;
    // Wavelengths must rise strictly, as the cases with equal and falling values show. The zeros
    // in the two arrays for direct and sky light are valid values.
    r.wavelengths = {550.0f, 650.0f};
    r.band_widths = {10.0f, 10.0f};
    r.direct_irradiance = {1.0f, 0.0f};
    r.sky_radiance = {0.0f, 0.5f};
    // Owners follow the order of the domain's components because their identity is compared
    // position by position; swapping two of them is an error.
    for (const auto& c : d.components) {
        r.owners.push_back({c.instance_id, c.model_id, c.medium_id, 0, 0});
        for (int b = 0; b < 2; ++b) {
            // Both sums with the transmittance, 0.4 + 0.5 and 0.3 + 0.5, stay below 1, so a case
            // can push one of them over the limit by itself.
            r.reflectance.push_back(0.4f);
            r.back_reflectance.push_back(0.3f);
            r.transmittance.push_back(0.5f);
            r.absorption_driver_fraction.push_back(0.9f);
        }
    }
    // Comes last because the push_back calls above may move the vectors' storage.
    r.set_view();
}

using Case = tarn::test::RequestCase<OwnedTurbidRadiationRequest>;
using Change = decltype(Case::change);

// Sets value i of the owner-major optics of owner o, band b.
Change optics(uint64_t o, uint64_t b, float reflectance, float transmittance) {
    // With two bands, owner o and band b sit at 2 * o + b, so optics(1, 1, ...) writes entry 3.
    // Back reflectance keeps its 0.3, which leaves the front sum as the only one near the limit.
    return [=](OwnedTurbidRadiationRequest& r, TurbidDomainDescription&) {
        r.reflectance[2 * o + b] = reflectance;
        r.transmittance[2 * o + b] = transmittance;
    };
}

// Sets the direction as given, without scaling it to unit length, so that cases can come close to
// the tolerance from either side.
Change sun(float x, float y, float z) {
    return [=](OwnedTurbidRadiationRequest& r, TurbidDomainDescription&) { r.view.sun_direction = {x, y, z}; };
}

TEST(TurbidRadiationRequest, ValidateStopsAtTheFirstBrokenRuleInCheckOrder) {
    using R = OwnedTurbidRadiationRequest&;
    using D = TurbidDomainDescription&;
    const std::vector<Case> cases = {
        {"valid", [](R, D) {}, ""},
        {"contract revision 3 before the workflow revision",
         [](R r, D) {
             // Both revisions are wrong, and the contract revision must be reported first.
             r.view.contract_revision = 3;
             r.view.workflow_revision = 0;
         },
         "unsupported Turbid radiation contract revision"},
        {"workflow revision 0", [](R r, D) { r.view.workflow_revision = 0; }, "workflow revision must be non-zero"},
        {"the domain's own rules", [](R, D d) { d.domain_revision = 0; }, "domain revision must be non-zero"},
        {"no bands", [](R r, D) { r.view.band_count = 0; }, "Turbid radiation bands cannot be empty"},
        {"more bands than device indices",
         [](R r, D) { r.view.band_count = uint64_t{1} << 31; },
         "Turbid radiation band exceeds native device indexing"},
        {"no sky radiance", [](R r, D) { r.view.sky_radiance = nullptr; }, "sky_radiance buffer length mismatch"},
        {"one owner for two components", [](R r, D) { r.view.owners.count = 1; },
         "Turbid radiation owners must match domain components"},
        {"owners without storage", [](R r, D) { r.view.owners.data = nullptr; },
         "radiation owners buffer length mismatch"},
        {"optics of one band short", [](R r, D) { r.view.optics_count = 3; }, "reflectance buffer length mismatch"},
        {"driver fractions short", [](R r, D) { r.view.absorption_driver_fraction.count = 3; },
         "absorption_driver_fraction buffer length mismatch"},
        {"max_depth 0 before the sun", [](R r, D d) {
             // The sun case is built and applied on the spot, so a zero depth and a zero sun
             // direction meet in one request.
             r.view.max_depth = 0;
             sun(0, 0, 0)(r, d);
         },
         "Turbid radiation ray and depth budgets must be positive"},
        {"no rays", [](R r, D) { r.view.rays_per_sample = 0; },
         "Turbid radiation ray and depth budgets must be positive"},
        {"a NaN sun component", sun(0, kNaN, 1), "sun direction contains a non-finite value"},
        {"a zero sun", sun(0, 0, 0), "Turbid radiation sun direction must be normalized"},
        {"a sun of length^2 1.0002", sun(0, 0, 1.0001f), "Turbid radiation sun direction must be normalized"},
        {"a sun of length^2 1.000025 passes", sun(1, 0, 0.005f), ""},
        {"equal wavelengths", [](R r, D) { r.wavelengths[1] = 550.0f; }, "invalid Turbid radiation spectral input"},
        {"falling wavelengths", [](R r, D) { r.wavelengths[0] = 700.0f; }, "invalid Turbid radiation spectral input"},
        {"a NaN band width", [](R r, D) { r.band_widths[1] = kNaN; }, "invalid Turbid radiation spectral input"},
        {"negative sky radiance", [](R r, D) { r.sky_radiance[0] = -0.1f; }, "invalid Turbid radiation spectral input"},
        {"spectrum before the owners",
         [](R r, D) {
             // The swapped owners would fail the identity check, but the infinite irradiance has
             // to be reported before it.
             r.direct_irradiance[1] = INFINITY;
             std::swap(r.owners[0], r.owners[1]);
         },
         "invalid Turbid radiation spectral input"},
        {"owners in another order", [](R r, D) { std::swap(r.owners[0], r.owners[1]); },
         "Turbid radiation owner identity mismatch"},
        {"another medium", [](R r, D) { r.owners[1].medium_id = 7; }, "Turbid radiation owner identity mismatch"},
        {"a negative transport medium", [](R r, D) { r.owners[1].transport_medium_id = -1; },
         "Turbid radiation owner identity mismatch"},
        {"a negative transport instance", [](R r, D) { r.owners[0].transport_instance_id = -1; },
         "Turbid radiation owner identity mismatch"},
        {"r + t within the single-precision margin", optics(1, 1, 0.6f, 0.4000005f), ""},
        {"r + t beyond it", optics(1, 1, 0.6f, 0.40001f), "invalid Turbid radiation owner optics"},
        {"back reflectance + t beyond it",
         [](R r, D) {
             // Entry 3 is owner 1, band 1. The front reflectance there stays at 0.4, giving
             // 0.80001 with the new transmittance, so only the back sum of 1.00001 breaks the
             // rule.
             r.back_reflectance[3] = 0.6f;
             r.transmittance[3] = 0.40001f;
         },
         "invalid Turbid radiation owner optics"},
        {"a negative reflectance", optics(0, 0, -0.01f, 0.5f), "invalid Turbid radiation owner optics"},
        {"a driver fraction 1.1", [](R r, D) { r.absorption_driver_fraction[2] = 1.1f; },
         "absorption_driver_fraction must be finite and in [0, 1]"},
        {"a NaN driver fraction", [](R r, D) { r.absorption_driver_fraction[0] = kNaN; },
         "absorption_driver_fraction must be finite and in [0, 1]"},
        {"driver fractions 0 and 1 pass",
         [](R r, D) {
             // These are the two bands of owner 0; both ends of the range pass.
             r.absorption_driver_fraction[0] = 0.0f;
             r.absorption_driver_fraction[1] = 1.0f;
         },
         ""},
        {"every band of an owner before the next owner",
         [](R r, D) {
             // Entry 1 belongs to owner 0, while the wrong model is on owner 1. The fraction is
             // reported, so owners are walked one at a time with all their bands; checking every
             // identity first would give the mismatch message.
             r.absorption_driver_fraction[1] = 2.0f;
             r.owners[1].model_id = 99;
         },
         "absorption_driver_fraction must be finite and in [0, 1]"},
    };
    tarn::test::expect_first_failures(cases, fill_valid);
}

}  // namespace
