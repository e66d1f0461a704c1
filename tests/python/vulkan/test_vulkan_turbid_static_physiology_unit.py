"""The turbid static physiology on the Vulkan module against the CPU module's on the same scene and domain: the
result in the same shape, per-owner physiology within the Monte Carlo error of the radiation it reads, the chain on
to a SIF source field, the road's refusals before any work and a refused commit that leaves the scene as it was."""

import math
import os
import shutil

import numpy as np
import pytest

from turbid_field_models import BIG_BUDGET
from turbid_process_scenes import LeafCube

FIELDS = ("an", "gs", "ci", "phi_f")
MOMENTS = ("mean", "sunlit_mean", "shaded_mean")


def chain(leaves, seed=1, **owner_changes):
    radiation = leaves.radiation(sky=40.0, rays=8, seed=seed)
    return leaves.static_physiology(radiation["state_token"], **owner_changes)


def test_groups_agree_with_the_cpu_module_and_feed_a_sif_source_field(te, tv, vk_context):
    # Two owners of one medium, the second of the Jmax model without fluorescence.
    cpu, gpu = LeafCube(te, owners=2, budget=32), LeafCube(tv, device=vk_context, owners=2, budget=32)
    device, host = chain(gpu), chain(cpu)
    assert list(device) == list(host)
    assert (device["backend"], device["workflow"], device["executor"], device["native"]) == (
        "vulkan", "turbid_static_physiology", "vulkan.slang.turbid_static_physiology", True)
    assert device["state_token"]["executor"] == "vulkan.slang.turbid_static_physiology"
    assert device["formulation"].dtype == np.uint8 and device["formulation"].tolist() == [0, 0]
    assert device["environment_fingerprint"] == host["environment_fingerprint"]
    assert device["fingerprint_schema_version"] == 2

    # The standard error of each aggregate from the spread of the CPU module's independent radiation seeds; the
    # device's and the host's runs are independent, so their difference has sqrt(2) of it.
    runs = [chain(cpu, seed=s)["groups"] for s in range(2, 10)]
    for j, (d, h) in enumerate(zip(device["groups"], host["groups"])):
        assert (d["instance_id"], d["model_id"], d["support"], d["converged"]) == (
            h["instance_id"], h["model_id"], h["support"], h["converged"])
        assert list(d["fields"]) == list(FIELDS)
        for field in FIELDS:
            for moment in MOMENTS:
                sigma = np.std([r[j]["fields"][field][moment] for r in runs], ddof=1)
                difference = abs(d["fields"][field][moment] - h["fields"][field][moment])
                assert difference <= 4 * math.sqrt(2) * sigma + 1e-6 * abs(h["fields"][field][moment]), (
                    j, field, moment)

    static = device["state_token"]
    sif = tv._build_turbid_sif_source_vulkan(gpu.scene, static, [740.0], [550.0], [[0.5]], [[0.4]], -1.0,
                                             BIG_BUDGET)
    assert sif["state_id"] == static["state_id"] and sif["stage"] == "static_physiology"


@pytest.mark.parametrize("process", ["static_physiology", "energy_balance"])
def test_an_armed_packaging_failure_commits_nothing_and_the_next_call_succeeds(tv, vk_context, process):
    gpu = LeafCube(tv, device=vk_context, budget=16)
    radiation = gpu.radiation()["state_token"]
    before = gpu.residency()
    tv._set_turbid_commit_failure_vulkan(gpu.scene, "state_packaging")
    with pytest.raises(RuntimeError, match="^Injected Vulkan Turbid commit failure: state_packaging$"):
        getattr(gpu, process)(radiation)
    assert gpu.residency() == before
    token = getattr(gpu, process)(radiation)["state_token"]
    assert (token["state_id"], token["state_revision"]) == (radiation["state_id"], radiation["state_revision"] + 1)
    assert gpu.residency()["aggregate_download_count"] == before["aggregate_download_count"] + 1


def radiation_of_stage(leaves):
    """A radiation token whose stage names the static physiology."""
    token = dict(leaves.radiation()["state_token"])
    token["stage"] = "static_physiology"
    return token


# Each refusal on both modules: the same message (but the backend's own words), the scene as it was.
@pytest.mark.parametrize("change, error, message", [
    (dict(domain_id=999), ValueError, None),
    (dict(token=radiation_of_stage), ValueError, "^StaticPhysiology requires a radiation-stage token$"),
    (dict(max_iterations=1), RuntimeError, "Turbid static physiology did not converge. No fallback was performed.$"),
])
def test_refusals_are_the_cpu_modules_and_change_nothing(te, tv, vk_context, change, error, message):
    messages = []
    for leaves in (LeafCube(te, budget=16), LeafCube(tv, device=vk_context, budget=16)):
        token = change["token"](leaves) if "token" in change else leaves.radiation()["state_token"]
        request = leaves.static_physiology_request(token)
        request.update({k: v for k, v in change.items() if k not in ("token", "domain_id")})
        before = leaves.residency()
        with pytest.raises(error, match=message) as e:
            leaves.call("_execute_turbid_static_physiology", change.get("domain_id", leaves.domain_id), request)
        assert leaves.residency() == before
        messages.append(str(e.value))
    if error is RuntimeError:
        assert messages[1] == "Vulkan " + messages[0]
    else:
        assert messages[0] == messages[1]


class ShadersElsewhere(LeafCube):
    """The cube on a scene whose shaders are looked up in `folder`."""
    folder = None

    def shader(self, name):
        return os.path.join(self.folder, name)


def test_a_missing_shader_is_refused_before_any_work_even_without_requirements(tv, vk_context, tmp_path):
    module = os.path.dirname(tv.__file__)
    for name in os.listdir(module):
        if name.endswith(".spv") and name != "turbid_physiology_assemble.spv":
            shutil.copy(os.path.join(module, name), tmp_path / name)
    ShadersElsewhere.folder = str(tmp_path)
    bare = ShadersElsewhere(tv, device=vk_context, budget=16, requirements=False)
    radiation = bare.radiation()
    assert "field_program_key" not in radiation  # no requirements, no provenance
    before = bare.residency()
    missing = tmp_path / "turbid_physiology_assemble.spv"
    with pytest.raises(RuntimeError, match=f"^native Field program artifact is missing: {missing}. "
                                           "No fallback was performed.$"):
        bare.static_physiology(radiation["state_token"])
    assert bare.residency() == before
    shutil.copy(os.path.join(module, "turbid_physiology_assemble.spv"), missing)
    assert "field_program_key" not in bare.static_physiology(radiation["state_token"])
