/*
 * Integrates, for each leaf angle distribution and each whole degree of zenith, the inclination
 * density times the mean |cos| at that inclination. The sum runs in double precision and is stored
 * as float. The first request computes the whole table, and later requests return the same one.
 */
#include "common/media/leaf_angle_projection.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/constants.h"

namespace tarn {
namespace {

// Leaf inclination density over [0, pi/2]; each integrates to 1.
double leaf_inclination_density(int type, double theta_l) {
    switch (type) {
        case 0: return std::sin(theta_l);
        case 1: return 2.0 / kPiDouble * (1.0 + std::cos(2.0 * theta_l));
        case 2: return 2.0 / kPiDouble * (1.0 - std::cos(2.0 * theta_l));
        case 3: return 2.0 / kPiDouble * (1.0 - std::cos(4.0 * theta_l));
        case 4: return 2.0 / kPiDouble * (1.0 + std::cos(4.0 * theta_l));
        // Constant over a range of pi/2, so the integral is 2/pi * pi/2 = 1.
        default: return 2.0 / kPiDouble;
    }
}

// Mean |cos| of azimuthally uniform leaves of inclination theta_l seen from zenith theta.
double projection_kernel(double theta, double theta_l) {
    const double a = std::cos(theta) * std::cos(theta_l);
    const double b = std::sin(theta) * std::sin(theta_l);
    // When a >= b the cosine keeps its sign at every azimuth, so its mean is a itself. This also
    // catches b = 0 at zenith 0, before the division below.
    if (a >= b) return a;
    return 2.0 / kPiDouble * (a * std::asin(std::min(a / b, 1.0)) + std::sqrt(std::max(b * b - a * a, 0.0)));
}

LeafProjectionTables compute_tables() {
    constexpr int kSteps = 4096;
    const double delta = (kPiDouble / 2.0) / kSteps;
    LeafProjectionTables tables{};
    for (int type = 0; type < kLeafAngleTypeCount; ++type) {
        for (int k = 0; k < kProjectionSamples; ++k) {
            const double theta = k * kPiDouble / 180.0;
            double sum = 0.0;
            for (int l = 0; l < kSteps; ++l) {
                // Midpoint rule. For type 0 at zenith 0 the integrand is sin * cos, and the sum
                // comes to about 0.5.
                const double theta_l = (l + 0.5) * delta;
                sum += leaf_inclination_density(type, theta_l) * projection_kernel(theta, theta_l);
            }
            tables[static_cast<std::size_t>(type)][static_cast<std::size_t>(k)] = static_cast<float>(delta * sum);
        }
    }
    return tables;
}

}  // namespace

const LeafProjectionTables& optical_lad_projection_tables() {
    static const LeafProjectionTables tables = compute_tables();
    return tables;
}

}  // namespace tarn
