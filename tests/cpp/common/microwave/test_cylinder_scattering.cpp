#include <gtest/gtest.h>

#include <cmath>

#include "common/geometry/constants.h"
#include "common/microwave/cylinder_scattering.h"

namespace {

using namespace tarn::microwave;

constexpr double kPi = tarn::kPiDouble;

struct Budget {
    double extinction1, extinction2;  // -Re T_p in the forward direction
    double scattered1, scattered2;    // azimuthal means of |T_p|^2 + |T_3|^2
};

// Forward scattering is phi = pi. The azimuthal means are exact on 128
// points: |T|^2 is a trigonometric polynomial of degree 60.
Budget budget(float frequency, float radius, Permittivity eps, float psi) {
    Budget b{};
    const CylinderAmplitudes forward = cylinder_scattering_amplitudes(frequency, radius, eps, psi, float(kPi));
    b.extinction1 = -forward.t1.re;
    b.extinction2 = -forward.t2.re;
    constexpr int kSteps = 128;
    for (int i = 0; i < kSteps; ++i) {
        const float phi = float(-kPi + 2.0 * kPi * i / kSteps);
        const CylinderAmplitudes t = cylinder_scattering_amplitudes(frequency, radius, eps, psi, phi);
        b.scattered1 += (norm2(Complexd(t.t1)) + norm2(Complexd(t.t3))) / kSteps;
        b.scattered2 += (norm2(Complexd(t.t2)) + norm2(Complexd(t.t3))) / kSteps;
    }
    return b;
}

TEST(CylinderScattering, LosslessCylinderConservesEnergy) {
    // Optical theorem per polarisation: extinction equals the scattered power,
    // cross-polarised part included, at normal and oblique incidence.
    const struct {
        float radius;
        float eps;
        float psi;
    } cases[] = {
        {0.1f, 4.0f, 0.0f}, {0.1f, 20.0f, 0.0f}, {0.1f, 4.0f, 0.4f}, {0.25f, 20.0f, 0.9f}, {0.02f, 9.0f, 1.2f}};
    for (const auto& c : cases) {
        const Budget b = budget(1.4e9f, c.radius, Permittivity(c.eps, 0.0f), c.psi);
        EXPECT_GT(b.extinction1, 0.0);
        EXPECT_NEAR(b.scattered1, b.extinction1, 2e-5 * b.extinction1 + 1e-9)
            << c.radius << " " << c.eps << " " << c.psi;
        EXPECT_NEAR(b.scattered2, b.extinction2, 2e-5 * b.extinction2 + 1e-9)
            << c.radius << " " << c.eps << " " << c.psi;
    }
}

TEST(CylinderScattering, ThinCylinderMatchesTheRayleighLimit) {
    // ka = 0.01 at normal incidence: the field along the axis (T1) sees the
    // polarisability (eps - 1) and scatters isotropically; across the axis
    // (T2) it sees 2 (eps - 1) / (eps + 1) with a cos(scattering angle)
    // dipole pattern. |T1| = pi (ka)^2 (eps - 1) / 4; corrections are O(ka^2 ln ka).
    const double k = tarn::kTwoPiDouble * 1.4e9 / 2.998e8;
    const float radius = static_cast<float>(0.01 / k);
    const double ka = k * radius;
    const double eps = 4.0;
    const CylinderAmplitudes forward =
        cylinder_scattering_amplitudes(1.4e9f, radius, Permittivity(float(eps), 0.0f), 0.0f, float(kPi));
    const CylinderAmplitudes back =
        cylinder_scattering_amplitudes(1.4e9f, radius, Permittivity(float(eps), 0.0f), 0.0f, 0.0f);
    const double t1 = kPi * ka * ka * (eps - 1.0) / 4.0;
    EXPECT_NEAR(std::sqrt(norm2(Complexd(forward.t1))), t1, 2e-3 * t1);
    EXPECT_NEAR(std::sqrt(norm2(Complexd(forward.t2))), t1 * 2.0 / (eps + 1.0), 2e-3 * t1);
    EXPECT_NEAR(back.t1.im, forward.t1.im, 1e-3 * t1);
    EXPECT_NEAR(back.t2.im, -forward.t2.im, 1e-3 * t1);
}

TEST(CylinderScattering, LossyCylinderAbsorbs) {
    const Budget b = budget(1.4e9f, 0.15f, Permittivity(25.0f, 6.0f), 0.5f);
    EXPECT_GT(b.extinction1, 1.05 * b.scattered1);
    EXPECT_GT(b.extinction2, 1.05 * b.scattered2);
    // Only |eps''| counts.
    const CylinderAmplitudes a = cylinder_scattering_amplitudes(1.4e9f, 0.15f, Permittivity(25.0f, 6.0f), 0.5f, 1.0f);
    const CylinderAmplitudes b2 = cylinder_scattering_amplitudes(1.4e9f, 0.15f, Permittivity(25.0f, -6.0f), 0.5f, 1.0f);
    EXPECT_EQ(a.t1.re, b2.t1.re);
    EXPECT_EQ(a.t3.im, b2.t3.im);
}

TEST(CylinderScattering, SymmetryAndVanishingCrossPolarisation) {
    const Permittivity eps(18.0f, 3.0f);
    const CylinderAmplitudes p = cylinder_scattering_amplitudes(1.4e9f, 0.12f, eps, 0.6f, 0.8f);
    const CylinderAmplitudes m = cylinder_scattering_amplitudes(1.4e9f, 0.12f, eps, 0.6f, -0.8f);
    EXPECT_FLOAT_EQ(p.t1.re, m.t1.re);
    EXPECT_FLOAT_EQ(p.t2.im, m.t2.im);
    EXPECT_FLOAT_EQ(p.t3.re, -m.t3.re);
    EXPECT_NE(p.t3.re, 0.0f);
    // Normal incidence decouples the polarisations.
    const CylinderAmplitudes n = cylinder_scattering_amplitudes(1.4e9f, 0.12f, eps, 0.0f, 0.8f);
    EXPECT_EQ(n.t3.re, 0.0f);
    EXPECT_EQ(n.t3.im, 0.0f);
}

TEST(CylinderScattering, IncidenceAlongTheAxisAndDegenerateSizesGiveZeroOrFinite) {
    const Permittivity eps(18.0f, 3.0f);
    const CylinderAmplitudes axial = cylinder_scattering_amplitudes(1.4e9f, 0.12f, eps, tarn::kHalfPi, 0.3f);
    EXPECT_EQ(norm2(axial.t1) + norm2(axial.t2) + norm2(axial.t3), 0.0f);
    // Zero radius scatters nothing; near-axial incidence on a thin cylinder
    // pushes x0 down to ~1e-9, where Y_n overflows single precision.
    const CylinderAmplitudes point = cylinder_scattering_amplitudes(1.4e9f, 0.0f, eps, 0.3f, 0.3f);
    EXPECT_EQ(norm2(point.t1) + norm2(point.t2) + norm2(point.t3), 0.0f);
    for (float psi : {1.5707943f, 1.57079f, 1.5f}) {
        const CylinderAmplitudes t = cylinder_scattering_amplitudes(0.4e9f, 1e-4f, eps, psi, 2.0f);
        for (float v : {t.t1.re, t.t1.im, t.t2.re, t.t2.im, t.t3.re, t.t3.im}) EXPECT_TRUE(std::isfinite(v)) << psi;
    }
}

}  // namespace
