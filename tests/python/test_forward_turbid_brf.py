"""Forward BRF of turbid canopies: against the backward BRF, the single-scattering closed form and the
forward albedo. The canopy is a 1 m slab of spherical leaves over Lambertian ground in a periodic 10 m tile."""

import math

import numpy as np
import pytest

from backward_scenes import scattering_canopy_scene

SUN_ZENITH = math.radians(30.0)
SUN = (math.sin(SUN_ZENITH), 0.0, math.cos(SUN_ZENITH))
TILE_AREA = 100.0


def unit_rows(rows):
    d = np.array(rows, np.float64)
    return (d / np.linalg.norm(d, axis=1)[:, None]).astype(np.float32)


def reflectance_factor(intensity, directions, mu_sun):
    """The radiant intensity of the tile toward each direction as a reflectance factor, sun irradiance 1."""
    return math.pi * intensity / (mu_sun * TILE_AREA * directions[:, 2])


def batch_mean(estimate, k=4):
    """Mean and standard error of k independent equal batches of an estimator whose random streams depend
    only on the sample's index: estimate(m), the mean of the first m batches, holds those of m - 1, so
    batch m is m * estimate(m) - (m - 1) * estimate(m - 1)."""
    totals = np.array([m * np.asarray(estimate(m), np.float64) for m in range(1, k + 1)])
    parts = np.diff(totals, axis=0, prepend=np.zeros_like(totals[:1]))
    return parts.mean(axis=0), parts.std(axis=0, ddof=1) / math.sqrt(k)


def forward(te, scene, directions, photons, **kwargs):
    return te.simulate_forward_cpu(scene, layer_heights=[0.0, 2.0], num_photons=photons,
                                   brf_directions=directions.ravel(), num_brf_dirs=len(directions), max_depth=32,
                                   **kwargs)


@pytest.mark.parametrize("lai", [1.0, 3.0])
def test_forward_brf_of_a_turbid_canopy_matches_the_backward_brf(te, lai):
    # Leaves 0.45 / 0.45 with a hotspot (leaf length 0.1 m), ground 0.2; five views, the second one the
    # hotspot, where the view shares the gaps the sun came in through.
    scene = scattering_canopy_scene(te, SUN, lai=lai, leaf=(0.45, 0.45), ground=0.2, leaf_length=0.1)
    dirs = unit_rows([[0, 0, 1], SUN, [-0.5, 0, 0.866], [0, 0.5, 0.866], [0.866, 0, 0.5]])
    fwd, fwd_se = batch_mean(lambda m: forward(te, scene, dirs, m * 10000)["brf"][:, 0])
    bwd, bwd_se = batch_mean(
        lambda m: te.simulate_brf_cpu(scene, dirs.ravel(), num_photons=m * 16 * 1024 * len(dirs), max_depth=32)[
            "brf"][:, 0])
    np.testing.assert_array_less(np.abs(fwd - bwd), 4 * np.hypot(fwd_se, bwd_se) + 0.01 * bwd)
    factors = reflectance_factor(fwd, dirs, SUN[2])
    assert factors.argmax() == 1 and factors[1] > 1.2 * factors[0]


def test_black_leaves_give_the_single_scattering_closed_form(te):
    # Only the ground reflects: rho exp(-G LAI / mu_s) exp(-G LAI / mu_v) with G = 1/2 for spherical leaves.
    lai, rho, n = 1.0, 0.2, 40000
    scene = scattering_canopy_scene(te, SUN, lai=lai, leaf=(0.0, 0.0), ground=rho)
    dirs = unit_rows([[0, 0, 1], SUN, [-0.6, 0, 0.8], [0, 0.8, 0.6]])
    out = forward(te, scene, dirs, n)
    reaching = math.exp(-0.5 * lai / SUN[2])
    view = np.exp(-0.5 * lai / dirs[:, 2])
    # Each sun photon reaches the ground or not; the way out is deterministic.
    se = rho * view * math.sqrt(reaching * (1 - reaching) / n)
    got = reflectance_factor(out["brf"][:, 0], dirs, SUN[2])
    np.testing.assert_array_less(np.abs(got - rho * reaching * view), 4 * se)


def test_forward_brf_integrates_over_the_hemisphere_to_the_albedo(te):
    # Vertical sun: the BRF is the same in every azimuth, so Gauss-Legendre nodes in cos(view zenith),
    # each at its own azimuth, integrate it.
    scene = scattering_canopy_scene(te, (0.0, 0.0, 1.0), lai=1.0, leaf=(0.45, 0.45), ground=0.2)
    x, w = np.polynomial.legendre.leggauss(8)
    mu, weights = 0.5 * (x + 1), 0.5 * w
    phi = np.arange(len(mu)) * 2 * math.pi / len(mu)
    sin = np.sqrt(1 - mu**2)
    dirs = np.stack([sin * np.cos(phi), sin * np.sin(phi), mu], axis=1).astype(np.float32)

    def gap_and_albedo(m):
        out = forward(te, scene, dirs, m * 10000)
        albedo = out["albedo"][0]
        return [2 * math.pi * (weights * out["brf"][:, 0]).sum() - albedo, albedo]

    (gap, albedo), (se, _) = batch_mean(gap_and_albedo)
    assert albedo > 0.2 * TILE_AREA
    assert abs(gap) < 4 * se + 2e-3 * albedo
