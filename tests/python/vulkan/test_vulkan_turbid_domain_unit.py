"""The turbid domain unit of the Vulkan module against the CPU module's on the same closed shells: a build, an
extension, a refresh and a batch with synthesized relations leave equal handles, samples and relations, and a
state built on the domain reduces to the same groups and sample values, bit for bit. Only the calls that sample
read the caller's shader; an armed commit failure leaves the domain as it was."""

import numpy as np
import pytest

from turbid_domain_fixtures import config
from turbid_meshes import component, cube, cube_with_cavity, domain, two_crowns
from turbid_state_requests import FIELDS, state_request

# Each module names its own executor and residency; domain and state ids come from each module's own counter.
OWN = {"backend", "executor", "residency", "domain_id", "state_id"}
VULKAN = {"backend": "vulkan", "executor": "vulkan.slang.turbid_domain",
          "residency": "vulkan.buffer.device_resident"}


def exact(value):
    """A value with every float as its hex text and every array as its dtype and bytes: equal means bit-equal."""
    if isinstance(value, dict):
        return {k: exact(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [exact(v) for v in value]
    if isinstance(value, np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, float):
        return value.hex()
    return value


def shared(result):
    return {k: v for k, v in result.items() if k not in OWN}


def state_values(n):
    """A state request over n samples with uneven values and flags."""
    rng = np.random.default_rng(n)
    request = state_request(n)
    request["p_sun"] = rng.uniform(0, 1, n).astype(np.float32)
    for name in ("sunlit", "shaded"):
        for key in FIELDS:
            request[name][key] = rng.normal(300, 5, n).astype(np.float32)
        request[name]["converged"] = rng.integers(0, 2, n).astype(np.uint8)
    return request


@pytest.mark.parametrize("shell", [
    domain(cube(), component(1, property_ids=[1, 2, 3, 4])),
    cube_with_cavity(),
    two_crowns(),
], ids=["cube", "cube with cavity", "two crowns"])
def test_domains_and_states_equal_the_cpu_modules(te, tv, vk_context, vk_scene, module_shader, shell):
    cpu, gpu = te.EmbreeSceneManager(), vk_scene()
    artifact = module_shader("turbid_sampling.spv")
    ids = {}

    def both(stem, *args, sampling=False, by_id=False):
        """The CPU's and the device's answer to the same call (by_id: each module's own domain id first)."""
        answers = []
        for module, scene, suffix in ((te, cpu, "embree"), (tv, gpu, "vulkan")):
            front = (vk_context, scene, artifact) if sampling and module is tv else (scene,)
            own = (ids[suffix],) if by_id else ()
            answers.append(getattr(module, f"{stem}_{suffix}")(*front, *own, *args))
        return answers

    request = dict(shell, domain_key=77)
    steps = [
        ("build", lambda: both("_build_turbid_domain", request, config(budget=24, seed=5), sampling=True)),
        ("extension", lambda: both("_extend_turbid_samples", config(budget=40, seed=5), sampling=True, by_id=True)),
        ("refresh", lambda: both("_build_turbid_domain", dict(request, transport_revision=9, property_revision=4),
                                 config(budget=40, seed=5, theta=2), sampling=True)),
        ("batch", lambda: [h[0] for h in both("_build_turbid_domains", [
            {"request": request, "config": config(budget=40, seed=5)}], None, sampling=True)]),
    ]
    for step, call in steps:
        host, device = call()
        ids = {"embree": host["domain_id"], "vulkan": device["domain_id"]}
        assert {k: device[k] for k in VULKAN} == VULKAN, step
        assert shared(device) == shared(host), step
        assert list(device) == list(host), step
        revisions = both("_turbid_domain_revisions", by_id=True)
        assert [shared(r) for r in revisions] == [shared(host)] * 2, step
        host_samples, device_samples = both("_debug_turbid_domain_samples", by_id=True)
        assert exact(device_samples) == exact(host_samples), step
    assert (host["build_count"], host["extension_count"], host["sample_count"]) == (1, 1, 40 * host["owner_count"])
    host_relations, device_relations = both("_debug_turbid_scene_relations")
    assert len(host_relations["parts"]) == host["owner_count"]
    assert exact(device_relations) == exact(host_relations)

    n = host["sample_count"]
    tokens = both("_build_turbid_state", state_values(n), by_id=True)
    assert shared(tokens[1]) == shared(tokens[0])
    sample_ids = host_samples["sample_id"]
    requested = [int(sample_ids[n - 1]), int(sample_ids[0]), int(sample_ids[n // 2])]
    fields = ["apar", "temperature", "gs", "phi_f", "apar_total"]
    for mode, wanted in (("components", None), ("samples", requested)):
        answers = [getattr(module, f"_aggregate_turbid_state_{suffix}")(scene, token, fields, mode, wanted)
                   for (module, scene, suffix), token in zip(((te, cpu, "embree"), (tv, gpu, "vulkan")), tokens)]
        assert exact(answers[1]["groups"]) == exact(answers[0]["groups"]), mode
        assert len(answers[0]["groups"]) == host["owner_count"]
        if wanted:
            assert exact(answers[1]["samples"]) == exact(answers[0]["samples"])


def test_only_sampling_reads_the_shader_and_a_failed_commit_changes_nothing(tv, vk_context, vk_scene, module_shader,
                                                                            tmp_path):
    scene = vk_scene()
    request = domain(cube(), component(1), domain_key=5)
    handle = tv._build_turbid_domain_vulkan(context=vk_context, scene=scene, artifact=module_shader(
        "turbid_sampling.spv"), request=request, config=config())
    missing = str(tmp_path / "missing.spv")
    # The same request again refreshes: nothing is sampled, so the shader is not read.
    assert tv._build_turbid_domain_vulkan(vk_context, scene, missing, request, config()) == handle
    with pytest.raises(RuntimeError) as caught:
        tv._extend_turbid_samples_vulkan(vk_context, scene, missing, handle["domain_id"], config(budget=32))
    assert str(caught.value) == f"Vulkan Turbid sampling shader is missing: {missing}. No fallback was performed."
    tv._set_turbid_commit_failure_vulkan(scene, "packaging")
    with pytest.raises(RuntimeError) as caught:
        tv._build_turbid_domain_vulkan(vk_context, scene, module_shader("turbid_sampling.spv"), request,
                                       config(seed=4))
    assert str(caught.value) == "Injected Vulkan Turbid commit failure: packaging"
    assert tv._turbid_domain_revisions_vulkan(scene, handle["domain_id"]) == handle
    for name, arguments in (("_set_turbid_commit_failure_vulkan", {"stage": "packaging"}),
                            ("_debug_turbid_residency_vulkan", {}),
                            ("_turbid_domain_revisions_vulkan", {"domain_id": handle["domain_id"]}),
                            ("_debug_turbid_domain_samples_vulkan", {"domain_id": handle["domain_id"]}),
                            ("_debug_turbid_scene_relations_vulkan", {})):
        with pytest.raises(TypeError):
            getattr(tv, name)(scene=scene, **arguments)
    assert tv._preflight_turbid_sampling_vulkan(scene=scene, config=config()) == tv.TURBID_MAX_SAMPLE_BUDGET == 4194303


# Broken sampling configurations and domain descriptions, in the order the rules are checked.
REFUSED_BUILDS = [
    ({"sample_budget": 4194304}, {}),
    ({"orientation_theta_bins": 65536, "orientation_phi_bins": 65536}, {}),
    ({"orientation_theta_bins": 0}, {}),
    ({"max_samples_per_leaf_cell": 0}, {}),
    ({"quality": "ultra"}, {}),
    ({"seed": 1.0}, {}),
    ({}, {"domain_key": -1}),
    ({}, {"components": []}),
]


@pytest.mark.parametrize("changes, request_changes", REFUSED_BUILDS)
def test_refused_builds_match_the_cpu_and_leave_no_domain(te, tv, vk_context, vk_scene, module_shader, changes,
                                                          request_changes):
    request = dict(domain(cube(), component(1), domain_key=5), **request_changes)
    refusals = []
    for call in (lambda: te._build_turbid_domain_embree(te.EmbreeSceneManager(), request, dict(config(), **changes)),
                 lambda: tv._build_turbid_domain_vulkan(vk_context, scene, module_shader("turbid_sampling.spv"),
                                                        request, dict(config(), **changes))):
        scene = vk_scene()
        with pytest.raises(Exception) as caught:
            call()
        refusals.append((type(caught.value), str(caught.value)))
    assert refusals[1] == refusals[0] and refusals[0][1]
    assert tv._debug_turbid_residency_vulkan(scene) == tv._debug_turbid_residency_vulkan(vk_scene())
