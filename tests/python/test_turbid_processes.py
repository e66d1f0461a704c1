"""The three turbid processes from Python: radiation, static physiology and energy balance of a resident turbid
domain, their results and commits, their refusals, and the chain from radiation to SIF and thermal source fields."""

import math

import numpy as np
import pytest

from child_process import assert_child_ok
from host_compiler import field_program_requirements, set_field_program_requirements
from turbid_field_models import BIG_BUDGET
from turbid_process_scenes import SIGMA, LeafCube, PeriodicSlab
from turbid_state_requests import STALE_DOMAIN, STALE_STATE, TOKEN_KEYS

RESULT_KEYS = {
    "radiation": ["state_token", "wavelengths", "units", "diagnostics", "groups", "backend", "workflow", "executor",
                  "native"],
    "static_physiology": ["state_token", "groups", "diagnostics", "backend", "workflow", "executor", "native",
                          "formulation", "environment_fingerprint", "fingerprint_schema_version"],
    "energy_balance": ["state_token", "groups", "diagnostics", "backend", "workflow", "executor", "native"],
}
PROVENANCE = ["field_program_profile", "field_program_key", "field_program_requirements",
              "field_program_source_sha256"]
EXECUTION = {
    "radiation": ("turbid_radiation_field", "embree.cpp.turbid_radiation"),
    "static_physiology": ("turbid_static_physiology", "embree.cpp.turbid_static_physiology"),
    "energy_balance": ("turbid_energy_balance", "embree.cpp.turbid_energy_balance"),
}
UNBUILT = "Embree Turbid radiation requires a built optical scene. No fallback was performed."
NOT_CONVERGED = "Turbid static physiology did not converge. No fallback was performed."


@pytest.fixture
def leaves(te):
    return LeafCube(te)


def run_chain(leaves, stage):
    """The result of `stage` after the stages before it."""
    result = leaves.radiation()
    if stage != "radiation":
        result = leaves.static_physiology(result["state_token"])
    if stage == "energy_balance":
        result = leaves.energy_balance(result["state_token"])
    return result


def counters(leaves):
    r = leaves.residency()
    return r["commit_count"], r["aggregate_download_count"]


@pytest.mark.parametrize("stage", list(RESULT_KEYS))
def test_results_carry_their_token_and_execution_record_and_provenance_last(te, stage):
    leaves = LeafCube(te)
    result = run_chain(leaves, stage)
    assert list(result) == RESULT_KEYS[stage] + PROVENANCE
    workflow, executor = EXECUTION[stage]
    assert list(result["state_token"]) == TOKEN_KEYS
    assert result["state_token"]["stage"] == stage
    for record in (result, result["state_token"]):
        assert [record[k] for k in ("backend", "workflow", "executor", "native")] == ["embree", workflow, executor,
                                                                                     True]
    assert result["diagnostics"] == "components"
    assert result["field_program_key"] == "embree:optical_surface:turbid:constant:2500:v1"
    assert result["field_program_profile"] == "constant" and len(result["field_program_source_sha256"]) == 64
    # Without requirements no contract runs and no provenance is reported.
    assert list(run_chain(LeafCube(te, requirements=False), stage)) == RESULT_KEYS[stage]


@pytest.mark.parametrize("stage", list(RESULT_KEYS))
def test_requirements_the_turbid_program_does_not_cover_are_refused_before_any_work(te, stage):
    leaves = LeafCube(te)
    source = run_chain(leaves, {"radiation": "radiation", "static_physiology": "radiation",
                                "energy_balance": "static_physiology"}[stage])["state_token"]
    before = leaves.residency()
    leaves.scene.set_field_program_requirements(**field_program_requirements(turbid=True, semantic_version=2))
    call = {"radiation": lambda: leaves.radiation(),
            "static_physiology": lambda: leaves.static_physiology(source),
            "energy_balance": lambda: leaves.energy_balance(source)}[stage]
    with pytest.raises(RuntimeError) as refused:
        call()
    assert str(refused.value) == ("Field program requirement mismatch: compiler and native semantic versions differ. "
                                  "No fallback was performed.")
    assert leaves.residency() == before


def test_radiation_reports_the_shortwave_per_owner(te):
    leaves = LeafCube(te, bands=3)
    result = leaves.radiation(wavelengths=(450.0, 550.0, 650.0))
    assert result["units"] == "W m-2 leaf area"
    assert result["wavelengths"].dtype == np.float32 and result["wavelengths"].tolist() == [450.0, 550.0, 650.0]
    [group] = result["groups"]
    assert list(group) == ["instance_id", "model_id", "leaf_area", "support", "p_sun", "absorbed_sw_direct",
                           "absorbed_sw_diffuse", "absorbed_sw_expected"]
    assert (group["instance_id"], group["model_id"], group["support"]) == (1, 1, 64)
    assert group["leaf_area"] == pytest.approx(2.0, rel=1e-5)  # the medium's density 2 over the unit cube
    p = group["p_sun"]
    for b in range(3):
        assert group["absorbed_sw_expected"][b] == pytest.approx(
            p * group["absorbed_sw_direct"][b] + (1 - p) * group["absorbed_sw_diffuse"][b], rel=0.1)
        assert group["absorbed_sw_direct"][b] > group["absorbed_sw_diffuse"][b] >= 0.0


def test_an_identical_rerun_returns_the_stored_state_and_still_commits(leaves):
    first = leaves.radiation()
    before = counters(leaves)
    again = leaves.radiation()
    assert again["state_token"] == first["state_token"]
    assert counters(leaves) == (before[0] + 1, before[1] + 1)
    changed = leaves.radiation(irradiance=900.0)["state_token"]
    assert changed["state_id"] == first["state_token"]["state_id"]
    assert changed["state_revision"] == first["state_token"]["state_revision"] + 1


# Spherical leaves of density 2 fill the unit cube; the sun at the zenith reaches depth d through leaf area 2 d
# with G = 1/2: p_sun = exp(-d), whose mean over the cube is 1 - 1/e.
def test_sunlit_probability_follows_beer_lambert_through_the_leaves_above(te):
    leaves = LeafCube(te, budget=512)
    token = leaves.radiation()["state_token"]
    z = te._debug_turbid_domain_samples_embree(leaves.scene, leaves.domain_id)["position"][:, 2].astype(np.float64)
    p_sun = leaves.sample_values(token, ["apar"])["p_sun"].astype(np.float64)
    # The ray steps 0.0002 past the top face unattenuated.
    np.testing.assert_allclose(p_sun, np.exp(-(1.0 - z)), rtol=1e-3, atol=1e-6)
    sigma = math.sqrt((1 - math.exp(-2)) / 2 - (1 - math.exp(-1)) ** 2)  # of exp(-d), d uniform in [0, 1]
    assert p_sun.mean() == pytest.approx(1 - math.exp(-1), abs=4 * sigma / math.sqrt(len(z)))


# The slab fills its periodic tile: every sample, those a step from the wall the sun ray leaves by too, sees the
# sun through the wrapped leaves of the closed form.
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_sunlit_probability_in_a_periodic_tile_follows_beer_lambert_up_to_its_walls(te, seed):
    p_sun, expected = PeriodicSlab(te, seed=seed).sunlit_probability(30.0, seed=seed)
    assert len(p_sun) == 8192
    assert np.abs(p_sun - expected).max() <= 0.02
    assert p_sun.mean() == pytest.approx(expected.mean(), rel=0.005)


def test_an_unbuilt_scene_is_refused_after_the_domain_and_the_request(te):
    leaves = LeafCube(te, build=False)
    te_call = te._execute_turbid_radiation_field_embree
    with pytest.raises(ValueError, match=f"^{STALE_DOMAIN}$"):
        te_call(leaves.scene, leaves.domain_id + 1, leaves.radiation_request())
    with pytest.raises(ValueError, match="^unsupported Turbid radiation contract revision$"):
        te_call(leaves.scene, leaves.domain_id, dict(leaves.radiation_request(), contract_revision=3))
    with pytest.raises(RuntimeError, match=f"^{UNBUILT}$"):
        te_call(leaves.scene, leaves.domain_id, leaves.radiation_request())
    assert leaves.residency()["commit_count"] == 0


def test_arguments_are_positional_and_the_domain_an_integer(te, leaves):
    request = leaves.radiation_request()
    with pytest.raises(TypeError):
        te._execute_turbid_radiation_field_embree(leaves.scene, leaves.domain_id, request=request)
    with pytest.raises(TypeError, match="^domain_id must be an integer, not float$"):
        te._execute_turbid_radiation_field_embree(leaves.scene, float(leaves.domain_id), request)
    for domain in (-1, 2**64):
        with pytest.raises(OverflowError, match=r"^domain_id must be an integer in \[0, 18446744073709551615\]$"):
            te._execute_turbid_radiation_field_embree(leaves.scene, domain, request)
    assert te._execute_turbid_radiation_field_embree(leaves.scene, np.uint64(leaves.domain_id), request)["native"]


@pytest.mark.parametrize("stage", list(RESULT_KEYS))
def test_a_failed_commit_leaves_the_store_and_its_counters_as_they_were(te, stage):
    leaves = LeafCube(te)
    radiation = leaves.radiation()["state_token"]
    static = leaves.static_physiology(radiation)["state_token"] if stage == "energy_balance" else None
    before = leaves.residency()
    te._set_turbid_commit_failure_embree(leaves.scene, "state_packaging")
    call = {"radiation": lambda: leaves.radiation(irradiance=500.0),
            "static_physiology": lambda: leaves.static_physiology(radiation),
            "energy_balance": lambda: leaves.energy_balance(static)}[stage]
    with pytest.raises(RuntimeError, match="^Injected Embree Turbid commit failure: state_packaging$"):
        call()
    assert leaves.residency() == before
    call()  # fires once per arming


def test_static_physiology_names_its_environment_and_replaces_the_radiation_state(leaves):
    radiation = leaves.radiation()["state_token"]
    request = leaves.static_physiology_request(radiation)
    result = leaves.te._execute_turbid_static_physiology_embree(leaves.scene, leaves.domain_id, request)
    token = result["state_token"]
    assert result["environment_fingerprint"] == request["environment_fingerprint"] == token["scientific_fingerprint"]
    assert result["fingerprint_schema_version"] == 2
    assert result["formulation"].dtype == np.uint8 and result["formulation"].tolist() == [0]
    assert (token["state_id"], token["state_revision"]) == (radiation["state_id"], radiation["state_revision"] + 1)
    [group] = result["groups"]
    assert list(group) == ["instance_id", "model_id", "leaf_area", "support", "converged", "fields"]
    assert list(group["fields"]) == ["an", "gs", "ci", "phi_f"]
    assert group["converged"] == group["support"] == 64
    fields = group["fields"]
    assert fields["an"]["sunlit_mean"] > fields["an"]["shaded_mean"] > 0.0 and fields["phi_f"]["mean"] > 0.0
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        leaves.te._execute_turbid_static_physiology_embree(leaves.scene, leaves.domain_id, request)


def test_a_leaf_that_does_not_converge_fails_the_request_and_keeps_the_store(leaves):
    radiation = leaves.radiation()["state_token"]
    before = leaves.residency()
    request = leaves.static_physiology_request(radiation)
    request["max_iterations"] = 1
    with pytest.raises(RuntimeError, match=f"^{NOT_CONVERGED}$"):
        leaves.te._execute_turbid_static_physiology_embree(leaves.scene, leaves.domain_id, request)
    assert leaves.residency() == before
    leaves.static_physiology(radiation)  # the radiation token is still current


def test_an_inactive_static_physiology_owner_keeps_its_light_and_temperatures(leaves):
    radiation = leaves.radiation()["state_token"]
    light = leaves.sample_values(radiation, ["apar"])
    token = leaves.static_physiology(radiation, active=0, temperature_sunlit=305.0)["state_token"]
    after = leaves.sample_values(token, ["an", "phi_f", "temperature", "apar"])
    for side, kelvin in (("sunlit", 305.0), ("shaded", 296.0)):
        assert not after["an"][side].any() and not after["phi_f"][side].any()
        assert (after["temperature"][side] == kelvin).all()
        assert np.array_equal(after["apar"][side], light["apar"][side])


# A state of another domain of the same sample count would drive this domain's leaves by that domain's light: its
# token is stale for this domain's processes.
@pytest.mark.parametrize("stage", ["static_physiology", "energy_balance"])
def test_a_source_token_of_another_domain_is_stale_and_keeps_the_store(te, stage):
    leaves = LeafCube(te, domains=2)
    own = leaves.radiation()["state_token"]
    other = leaves.domain_ids[1]
    foreign = te._execute_turbid_radiation_field_embree(leaves.scene, other,
                                                        leaves.radiation_request(domain=1))["state_token"]
    assert foreign["domain_id"] == other != leaves.domain_id
    before = leaves.residency()
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        getattr(leaves, stage)(foreign)
    assert leaves.residency() == before
    assert getattr(leaves, stage)(own)["state_token"]["domain_id"] == leaves.domain_id


def test_energy_balance_replaces_its_source_and_keeps_the_source_fingerprint(leaves):
    static = leaves.static_physiology(leaves.radiation()["state_token"])["state_token"]
    request = leaves.energy_balance_request(static)
    result = leaves.te._execute_turbid_energy_balance_embree(leaves.scene, leaves.domain_id, request)
    token = result["state_token"]
    assert (token["state_id"], token["state_revision"], token["stage"], token["workflow_revision"],
            token["scientific_fingerprint"]) == (static["state_id"], static["state_revision"] + 1, "energy_balance", 3,
                                                 static["scientific_fingerprint"])
    [group] = result["groups"]
    assert list(group["fields"]) == ["temperature", "absorbed_lw_top", "sensible_heat", "latent_heat",
                                     "emitted_longwave"]
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        leaves.te._execute_turbid_energy_balance_embree(leaves.scene, leaves.domain_id, request)


# A radiation state carries 0 K: active leaves start from the air instead (not where the saturation pressure
# overflows) and end in range; inactive leaves stay at the air temperature and emit from it.
@pytest.mark.parametrize("active", [1, 0])
def test_energy_balance_from_a_radiation_state_starts_at_the_air_temperature(leaves, active):
    token = leaves.energy_balance(leaves.radiation()["state_token"], air_temperature=295.0,
                                  active=active)["state_token"]
    values = leaves.sample_values(token, ["temperature", "emitted_longwave", "sensible_heat"])
    for side in ("sunlit", "shaded"):
        t = values["temperature"][side]
        assert np.isfinite(t).all() and (t >= 200.0).all() and (t <= 350.0).all()
        if not active:
            assert (t == 295.0).all() and not values["emitted_longwave"][side].any()
    if active:
        assert (values["sensible_heat"]["sunlit"] > values["sensible_heat"]["shaded"]).all()


def test_the_chain_feeds_sif_and_thermal_source_fields(te, leaves):
    field = te._debug_turbid_field_embree
    radiation = leaves.radiation()["state_token"]
    static = leaves.static_physiology(radiation)["state_token"]
    sif = te._build_turbid_sif_source_embree(leaves.scene, static, [740.0], [550.0], [[0.5]], [[0.4]], -1.0,
                                             BIG_BUDGET)
    assert sif["state_id"] == static["state_id"] and sif["stage"] == "static_physiology"
    dump = field(leaves.scene, sif)
    assert dump["spectral_source_resident"] and dump["spectral_source_front"].sum() > 0.0

    balance = leaves.energy_balance(static)["state_token"]
    assert te._debug_turbid_field_residency_embree(leaves.scene)["fields"] == []  # the SIF field named the old state
    thermal = te._build_turbid_thermal_source_embree(leaves.scene, balance, [10000.0], [0.98], BIG_BUDGET)
    assert thermal["stage"] == "energy_balance"
    dump = field(leaves.scene, thermal)
    assert dump["spectral_source_resident"] and dump["spectral_source_front"].sum() > 0.0


# A scene built for emission, as a user sets it up for a thermal image: the radiation process still reads the
# leaves' shortwave optics, and radiation, static physiology and a thermal source of the leaves at 300 K feed the
# image. Black leaves of LAI 2 (G = 1/2) fill the unit cube: a nadir ray meets one with probability 1 - exp(-1) and
# then sees B(10 um, 300 K).
def test_the_chain_on_a_scene_built_for_emission_feeds_a_thermal_image(te):
    leaves = LeafCube(te, reflectance=0.0, requirements=False, thermal=True)
    radiation = leaves.radiation()
    assert radiation["groups"][0]["absorbed_sw_direct"][0] > 0.0
    static = leaves.static_physiology(radiation["state_token"], temperature_sunlit=300.0, temperature_shaded=300.0)
    te._build_turbid_thermal_source_embree(leaves.scene, static["state_token"], [10000.0], [1.0], BIG_BUDGET)
    camera = np.array([1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)  # nadir over the cube
    leaves.scene.set_sensor(0, 8, 8, 0.8, 0.8, camera)
    set_field_program_requirements(leaves.scene, "thermal_surface", turbid=True)  # the image's program
    out = te.simulate_cpu(leaves.scene, spp=16, max_depth=3, outputs=("radiance", "standard_error"))
    image = out["payload"].astype(np.float64)
    se = math.sqrt(np.sum(out["standard_error"].astype(np.float64) ** 2)) / image.size
    expected = 9.92403e-3 * (1 - math.exp(-1))
    assert abs(image.mean() - expected) <= 4 * se and se < 0.05 * expected


# Leaves of emissivity 0.95 whose material reflects 0.4 of the shortwave, in an enclosure at the air temperature:
# the leaves (inactive, so at that temperature) and the walls emit what they do not reflect, so each leaf face
# receives sigma T^4 and absorbs 0.95 of it, not 0.95 x 0.6.
def test_leaves_absorb_the_longwave_of_an_isothermal_enclosure_by_their_emissivity(te):
    leaves = LeafCube(te, reflectance=0.4, walls=True)
    radiation = leaves.radiation()["state_token"]
    request = leaves.energy_balance_request(radiation, active=0)
    request.update(sky_lw_radiance=0.0, rays_per_sample=16)
    token = te._execute_turbid_energy_balance_embree(leaves.scene, leaves.domain_id, request)["state_token"]
    absorbed = leaves.sample_values(token, ["absorbed_lw_top"])["absorbed_lw_top"]["sunlit"].astype(np.float64)
    # Per ray the walk returns 0.95 or 0.98 of the black-body radiance, more after a reflection: about 20 % spread.
    expected = 0.95 * 2 * SIGMA * 300.0 ** 4
    assert absorbed.mean() == pytest.approx(expected, rel=5 * 0.2 / math.sqrt(2 * 16 * len(absorbed)))


# The transport runs with the interpreter lock released: Ctrl-C stops it within a second and the store stays.
@pytest.mark.parametrize("call", ["leaves.radiation(rays=2**31 - 1)",
                                  "te._execute_turbid_energy_balance_embree(leaves.scene, leaves.domain_id, dict("
                                  "leaves.energy_balance_request(radiation), rays_per_sample=2**31 - 1))"],
                         ids=["radiation", "energy_balance"])
def test_sigint_stops_a_long_turbid_process_and_keeps_the_store(call):
    assert_child_ok(f"""
import os, signal, threading, time
import _trace_embree as te
from turbid_process_scenes import LeafCube

leaves = LeafCube(te)
radiation = leaves.radiation()["state_token"]
before = leaves.residency()
sent = []
def interrupt():
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Timer(1.0, interrupt).start()
try:
    {call}
    raise SystemExit("the call returned")
except KeyboardInterrupt:
    waited = time.monotonic() - sent[0]
assert waited < 1.0, waited
assert leaves.residency() == before
print("ok")
""", timeout=60)


@pytest.mark.parametrize("stage", ["radiation", "energy_balance"])
@pytest.mark.parametrize("key", ["rays_per_sample", "max_depth"])
def test_budgets_beyond_the_transport_range_are_refused_by_name_and_keep_the_store(te, leaves, stage, key):
    if stage == "radiation":
        call, request = te._execute_turbid_radiation_field_embree, leaves.radiation_request()
    else:
        call = te._execute_turbid_energy_balance_embree
        request = leaves.energy_balance_request(leaves.radiation()["state_token"])
    before = counters(leaves)
    with pytest.raises(ValueError, match=f"^{key} must be at most 2147483647$"):
        call(leaves.scene, leaves.domain_id, dict(request, **{key: 2**31}))
    assert counters(leaves) == before
