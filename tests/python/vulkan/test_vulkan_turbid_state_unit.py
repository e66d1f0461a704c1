"""The turbid state unit of the Vulkan module against the CPU module's: the device self-test, and the refusals of
aggregation and token validation in their order, with the CPU's messages, before any store is touched."""

import pytest

from turbid_state_requests import STALE_STATE

FUNCTIONS = ["_build_turbid_state", "_aggregate_turbid_state", "_debug_turbid_state_residency",
             "_validate_turbid_state_token", "_test_turbid_weighted_reduction"]
TOKEN = {"state_id": 5, "domain_id": 6, "stage": "generic", "workflow_revision": 1, "domain_revision": 1,
         "geometry_revision": 1, "transport_revision": 1, "property_revision": 1, "illumination_revision": 1,
         "microclimate_revision": 1, "sampling_revision": 1, "state_revision": 1, "scientific_fingerprint": 0}


def test_the_unit_offers_the_five_functions_positionally(tv, vk_scene):
    assert all(hasattr(tv, f"{name}_vulkan") for name in FUNCTIONS)
    with pytest.raises(TypeError):
        tv._test_turbid_weighted_reduction_vulkan(vk_scene(), values=[1.0], weights=[1.0])


@pytest.mark.parametrize("values, weights, expected", [
    ([1, 2, 3], [1, 1, 2], (2.25, 5.75, 0.6875)),
    ([300.0, 300.1], [1, 1], None),  # float moments would give 0.0126 where the CPU gives 0.0025
])
def test_weighted_reduction_on_the_device_equals_the_cpu(te, tv, vk_scene, values, weights, expected):
    device = tv._test_turbid_weighted_reduction_vulkan(vk_scene(), values, weights)
    host = te._test_turbid_weighted_reduction_embree(te.EmbreeSceneManager(), values, weights)
    keys = ["mean", "sunlit_mean", "shaded_mean", "second_moment", "variance"]
    assert list(device) == keys + ["backend", "workflow", "executor", "native"]
    assert [device[k] for k in keys] == [host[k] for k in keys]
    if expected:
        assert (device["mean"], device["second_moment"], device["variance"]) == expected
    assert [device[k] for k in list(device)[5:]] == [
        "vulkan", "turbid_state_weighted_reduction_test", "vulkan.slang.turbid_state_weighted_test", True]


REFUSED = [
    # (call, arguments after the scene), in the order in which the checks run
    ("_test_turbid_weighted_reduction", ([1, 3], [1, 0])),
    ("_test_turbid_weighted_reduction", ([], [])),
    ("_aggregate_turbid_state", (dict(TOKEN, stage="dynamic"), ["nope"], "Components", None)),
    ("_aggregate_turbid_state", (TOKEN, ["apar"], "components", [])),
    ("_aggregate_turbid_state", (TOKEN, ["apar"], "samples", None)),
    ("_aggregate_turbid_state", (dict(TOKEN, state_revision=0), ["nope"], "components", None)),
    ("_aggregate_turbid_state", (TOKEN, ["apar", "APAR"], "components", None)),
    ("_aggregate_turbid_state", (TOKEN, ["apar", "gs", "apar"], "components", None)),
    ("_aggregate_turbid_state", (TOKEN, [], "components", None)),
    ("_aggregate_turbid_state", (TOKEN, ["apar"], "components", None)),
    ("_validate_turbid_state_token", (dict(TOKEN, stage="dynamic"),)),
    ("_validate_turbid_state_token", (TOKEN,)),
    ("_build_turbid_state", (6, {})),
]


@pytest.mark.parametrize("name, args", REFUSED)
def test_refusals_match_the_cpu_and_change_nothing(te, tv, vk_scene, name, args):
    scene = vk_scene()
    with pytest.raises(ValueError) as host:
        getattr(te, f"{name}_embree")(te.EmbreeSceneManager(), *args)
    before = tv._debug_turbid_state_residency_vulkan(scene)
    with pytest.raises(ValueError) as device:
        getattr(tv, f"{name}_vulkan")(scene, *args)
    assert str(device.value) == str(host.value)
    assert tv._debug_turbid_state_residency_vulkan(scene) == before


def test_an_unknown_state_is_stale(tv, vk_scene):
    with pytest.raises(ValueError, match=f"^{STALE_STATE}$"):
        tv._validate_turbid_state_token_vulkan(vk_scene(), TOKEN)


def test_an_aggregation_counts_its_device_reduction_only_when_the_whole_call_succeeds(tv, vk_context):
    from turbid_field_models import random_state
    from turbid_process_scenes import LeafCube

    cube = LeafCube(tv, device=vk_context, budget=8)
    ids = [int(i) for i in tv._debug_turbid_domain_samples_vulkan(cube.scene, cube.domain_id)["sample_id"]]
    state = tv._build_turbid_state_vulkan(cube.scene, cube.domain_id, random_state(len(ids), 1))
    unknown = max(ids) + 1
    # (mode, requested samples, refusal or None, counts after the call); the refused samples read runs after the
    # device reduction, which it must not count.
    rows = [("components", None, None, [1, 0, 1]),
            ("samples", [ids[0]], None, [1, 1, 2]),
            ("samples", [ids[0], unknown], "requested Turbid diagnostic sample ID is not resident", [1, 1, 2]),
            ("components", None, None, [2, 1, 3])]
    for mode, requested, refusal, counts in rows:
        call = lambda: tv._aggregate_turbid_state_vulkan(cube.scene, state, ["apar"], mode, requested)  # noqa: E731
        if refusal:
            with pytest.raises(ValueError, match=f"^{refusal}$"):
                call()
        else:
            call()
        r = cube.residency()
        assert [r["aggregate_download_count"], r["sample_download_count"], r["device_reduction_count"]] == counts, mode
