"""The turbid energy balance on the Vulkan module against the CPU module's on the same scene and domain: the result
in the same shape, per-owner temperatures and fluxes within the Monte Carlo error, the closed form of an isothermal
enclosure, the chain on to a thermal source field and a thermal image, and refusals that leave the scene as it was."""

import math

import numpy as np
import pytest

from host_compiler import set_field_program_requirements
from turbid_field_models import BIG_BUDGET
from turbid_process_scenes import SIGMA, LeafCube

FIELDS = ("temperature", "absorbed_lw_top", "sensible_heat", "latent_heat", "emitted_longwave")
MOMENTS = ("mean", "sunlit_mean", "shaded_mean")


def balance(leaves, seed=1):
    radiation = leaves.radiation(sky=40.0, rays=8, seed=seed)["state_token"]
    static = leaves.static_physiology(radiation)["state_token"]
    return leaves.energy_balance(static)


def test_groups_agree_with_the_cpu_module_and_feed_a_thermal_source_field(te, tv, vk_context):
    cpu, gpu = LeafCube(te, owners=2, budget=32), LeafCube(tv, device=vk_context, owners=2, budget=32)
    device, host = balance(gpu), balance(cpu)
    assert list(device) == list(host)
    assert (device["backend"], device["workflow"], device["executor"], device["native"]) == (
        "vulkan", "turbid_energy_balance", "vulkan.slang.turbid_energy_balance", True)
    assert device["state_token"]["stage"] == "energy_balance"

    # The standard error of each aggregate from the spread of the CPU module's runs on independent radiation.
    runs = [balance(cpu, seed=s)["groups"] for s in range(2, 10)]
    for j, (d, h) in enumerate(zip(device["groups"], host["groups"])):
        assert (d["instance_id"], d["model_id"], d["support"]) == (h["instance_id"], h["model_id"], h["support"])
        assert list(d["fields"]) == list(FIELDS)
        for field in FIELDS:
            for moment in MOMENTS:
                sigma = np.std([r[j]["fields"][field][moment] for r in runs], ddof=1)
                difference = abs(d["fields"][field][moment] - h["fields"][field][moment])
                assert difference <= 4 * math.sqrt(2) * sigma + 1e-5 * abs(h["fields"][field][moment]), (
                    j, field, moment, difference, sigma)

    token = device["state_token"]
    thermal = tv._build_turbid_thermal_source_vulkan(gpu.scene, token, [10000.0], [0.98], BIG_BUDGET)
    assert thermal["state_id"] == token["state_id"] and thermal["stage"] == "energy_balance"


# Leaves of emissivity 0.95 whose material reflects 0.4 of the shortwave, in an enclosure at the air temperature:
# the leaves (inactive, so at that temperature) and the walls emit what they do not reflect, so each leaf face
# receives sigma T^4 and absorbs 0.95 of it, not 0.95 x 0.6.
def test_leaves_absorb_the_longwave_of_an_isothermal_enclosure_by_their_emissivity(tv, vk_context):
    leaves = LeafCube(tv, device=vk_context, reflectance=0.4, walls=True)
    radiation = leaves.radiation()["state_token"]
    request = leaves.energy_balance_request(radiation, active=0)
    request.update(sky_lw_radiance=0.0, rays_per_sample=16)
    token = leaves.call("_execute_turbid_energy_balance", leaves.domain_id, request)["state_token"]
    absorbed = leaves.sample_values(token, ["absorbed_lw_top"])["absorbed_lw_top"]["sunlit"].astype(np.float64)
    # Per ray the walk returns 0.95 or 0.98 of the black-body radiance, more after a reflection: about 20 % spread.
    expected = 0.95 * 2 * SIGMA * 300.0 ** 4
    assert absorbed.mean() == pytest.approx(expected, rel=5 * 0.2 / math.sqrt(2 * 16 * len(absorbed)))


def of_stage(stage):
    def token(leaves):
        t = dict(leaves.radiation()["state_token"])
        t["stage"] = stage
        return t
    return token


# Each refusal on both modules: the same message, the scene as it was.
@pytest.mark.parametrize("change, message", [
    (dict(domain_id=999), None),
    (dict(max_iterations=0), "^TurbidEnergyBalance ray/depth/iteration budgets must be positive$"),
    (dict(token=of_stage("energy_balance")), None),
    (dict(contract_revision=3), "^unsupported Turbid energy-balance contract revision$"),
    (dict(owners=[]), "^TurbidEnergyBalance owners must match domain components$"),
])
def test_refusals_are_the_cpu_modules_and_change_nothing(te, tv, vk_context, change, message):
    messages = []
    for leaves in (LeafCube(te, budget=16), LeafCube(tv, device=vk_context, budget=16)):
        token = change["token"](leaves) if "token" in change else leaves.radiation()["state_token"]
        request = leaves.energy_balance_request(token)
        request.update({k: v for k, v in change.items() if k not in ("token", "domain_id")})
        before = leaves.residency()
        with pytest.raises(ValueError, match=message) as e:
            leaves.call("_execute_turbid_energy_balance", change.get("domain_id", leaves.domain_id), request)
        assert leaves.residency() == before
        messages.append(str(e.value))
    assert messages[0] == messages[1]


# Black leaves of LAI 2 (G = 1/2) fill the unit cube, inactive in air at 300 K: the energy balance leaves them at
# 300 K, and the scene, switched to emission at 10 um, renders their thermal source. A nadir ray meets a leaf with
# probability 1 - exp(-1) and then sees B(10 um, 300 K).
@pytest.mark.parametrize("module", ["te", "tv"])
def test_the_energy_balance_state_feeds_a_thermal_image(te, tv, vk_context, module):
    on_vulkan = module == "tv"
    leaves = LeafCube(tv, device=vk_context, reflectance=0.0, requirements=False) if on_vulkan else LeafCube(
        te, reflectance=0.0, requirements=False)
    radiation = leaves.radiation()["state_token"]
    token = leaves.energy_balance(radiation, active=0, air_temperature=300.0)["state_token"]
    leaves.scene.set_thermal_mode(True, [10000.0])
    leaves.call("_build_turbid_thermal_source", token, [10000.0], [1.0], BIG_BUDGET)
    camera = np.array([1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)  # nadir over the cube
    leaves.scene.set_sensor(0, 8, 8, 0.8, 0.8, camera)
    set_field_program_requirements(leaves.scene, "thermal_surface", turbid=True)  # the image's program
    options = dict(spp=16, max_depth=3, outputs=("radiance", "standard_error"))
    out = leaves.scene.simulate_backward(**options) if on_vulkan else te.simulate_cpu(leaves.scene, **options)
    image = out["payload"].astype(np.float64)
    se = math.sqrt(np.sum(out["standard_error"].astype(np.float64) ** 2)) / image.size
    expected = 9.92403e-3 * (1 - math.exp(-1))
    assert abs(image.mean() - expected) <= 4 * se and se < 0.05 * expected
