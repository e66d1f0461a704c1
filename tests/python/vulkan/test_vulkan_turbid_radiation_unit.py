"""The turbid radiation process on the Vulkan module against the CPU module's on the same scene and domain: the
result in the same shape, per-owner shortwave within the Monte Carlo error, the sunlit probability of the closed
form, the committed state's aggregation equal to the groups, and a refused commit that leaves the scene as it was."""

import math

import numpy as np
import pytest

from turbid_process_scenes import LeafCube, PeriodicSlab

WAVELENGTHS = (450.0, 550.0, 650.0)
BANDS = ("absorbed_sw_direct", "absorbed_sw_diffuse", "absorbed_sw_expected")


def cubes(te, tv, vk_context, **kwargs):
    return LeafCube(te, **kwargs), LeafCube(tv, device=vk_context, **kwargs)


def test_groups_agree_with_the_cpu_module_within_the_monte_carlo_error(te, tv, vk_context):
    # Two owners of one medium in the cube, under sun and sky.
    cpu, gpu = cubes(te, tv, vk_context, bands=3, owners=2, budget=48)
    request = dict(wavelengths=WAVELENGTHS, sky=40.0, rays=16)
    device = gpu.radiation(**request)
    host = cpu.radiation(**request)
    assert list(device) == list(host)
    assert (device["backend"], device["workflow"], device["executor"]) == (
        "vulkan", "turbid_radiation_field", "vulkan.slang.turbid_radiation")
    assert device["state_token"]["executor"] == "vulkan.slang.turbid_radiation"
    assert device["units"] == host["units"] and device["wavelengths"].tolist() == list(WAVELENGTHS)
    assert device["field_program_key"] != host["field_program_key"]  # the device's own artifact

    # The standard error of each group value from the spread of the CPU module's independent seeds.
    runs = [cpu.radiation(seed=s, **request)["groups"] for s in range(2, 10)]
    for j, (d, h) in enumerate(zip(device["groups"], host["groups"])):
        assert (d["instance_id"], d["model_id"], d["support"]) == (h["instance_id"], h["model_id"], h["support"])
        assert d["leaf_area"] == pytest.approx(h["leaf_area"], rel=1e-6)
        assert d["p_sun"] == pytest.approx(h["p_sun"], rel=1e-4)  # the sun's transmittance, no sampling
        assert min(d["absorbed_sw_diffuse"]) > 100.0
        for key in BANDS:
            sigma = np.std([r[j][key] for r in runs], axis=0, ddof=1)
            assert np.all(np.abs(np.subtract(d[key], h[key])) <= 4 * math.sqrt(2) * sigma + 1e-6), (j, key)


# Spherical leaves of density 2 fill the unit cube and the sun stands at the zenith: p_sun = exp(-d) at depth d,
# whose mean over the cube is 1 - 1/e.
def test_sunlit_probability_follows_the_closed_form_and_the_state_aggregates_to_the_groups(te, tv, vk_context):
    gpu = LeafCube(tv, device=vk_context, budget=256)
    result = gpu.radiation()
    [group] = result["groups"]
    z = tv._debug_turbid_domain_samples_vulkan(gpu.scene, gpu.domain_id)["position"][:, 2].astype(np.float64)
    p_sun = gpu.sample_values(result["state_token"], ["apar"])["p_sun"].astype(np.float64)
    np.testing.assert_allclose(p_sun, np.exp(-(1.0 - z)), rtol=1e-3, atol=1e-6)
    sigma = math.sqrt((1 - math.exp(-2)) / 2 - (1 - math.exp(-1)) ** 2)  # of exp(-d), d uniform in [0, 1]
    assert group["p_sun"] == pytest.approx(1 - math.exp(-1), abs=4 * sigma / math.sqrt(len(z)))

    # The committed state's field of both faces' shortwave, mixed by each sample's p_sun, is the groups' expected
    # shortwave summed over the bands.
    [owner] = tv._aggregate_turbid_state_vulkan(gpu.scene, result["state_token"], ["absorbed_sw_direct"],
                                                "components", None)["groups"]
    assert owner["leaf_area"] == pytest.approx(group["leaf_area"], rel=1e-6)
    assert owner["fields"]["absorbed_sw_direct"]["mean"] == pytest.approx(sum(group["absorbed_sw_expected"]),
                                                                          rel=1e-5)


# The slab filling its periodic tile (its seed puts a sample a step from the wall the sun ray leaves by): every
# sample sees the sun through the wrapped leaves of the closed form. The sunlit probability is the first ray's.
def test_sunlit_probability_in_a_periodic_tile_follows_beer_lambert_up_to_its_walls(tv, vk_context):
    p_sun, expected = PeriodicSlab(tv, device=vk_context).sunlit_probability(30.0, rays=2)
    assert np.abs(p_sun - expected).max() <= 0.02
    assert p_sun.mean() == pytest.approx(expected.mean(), rel=0.005)


def test_an_armed_packaging_failure_commits_nothing_and_the_next_call_succeeds(tv, vk_context):
    gpu = LeafCube(tv, device=vk_context, budget=16)
    first = gpu.radiation()
    before = gpu.residency()
    tv._set_turbid_commit_failure_vulkan(gpu.scene, "state_packaging")
    with pytest.raises(RuntimeError, match="^Injected Vulkan Turbid commit failure: state_packaging$"):
        gpu.radiation(irradiance=900.0)
    assert gpu.residency() == before
    changed = gpu.radiation(irradiance=900.0)["state_token"]
    assert (changed["state_id"], changed["state_revision"]) == (first["state_token"]["state_id"],
                                                                first["state_token"]["state_revision"] + 1)
    assert gpu.residency()["aggregate_download_count"] == before["aggregate_download_count"] + 1


# A scene built for emission keeps no shortwave optics of its own; the shortwave transport of the radiation process
# compiles them on the side, so the emission mode changes nothing (on the device it once gave non-finite
# absorbed shortwave and the state was refused).
@pytest.mark.parametrize("module", ["embree", "vulkan"])
def test_a_scene_built_for_emission_gives_the_shortwave_scenes_radiation(te, tv, vk_context, module):
    kwargs = dict(device=vk_context) if module == "vulkan" else {}
    results = [LeafCube(tv if module == "vulkan" else te, thermal=thermal, budget=16, **kwargs).radiation(sky=40.0)
               for thermal in (False, True)]
    shortwave, emission = ([[g[k] for k in ("leaf_area", "p_sun", *BANDS)] for g in r["groups"]] for r in results)
    assert emission == shortwave


@pytest.mark.parametrize("change", [dict(domain_id=999), dict(rays=0)])
def test_refusals_are_the_cpu_modules_and_change_nothing(te, tv, vk_context, change):
    cpu, gpu = cubes(te, tv, vk_context, budget=16)
    domain = change.pop("domain_id", None)
    messages = []
    for leaves in (cpu, gpu):
        before = leaves.residency()
        with pytest.raises(ValueError) as e:
            leaves.call("_execute_turbid_radiation_field", domain or leaves.domain_id,
                        leaves.radiation_request(**change))
        assert leaves.residency() == before
        messages.append(str(e.value))
    assert messages[0] == messages[1]
