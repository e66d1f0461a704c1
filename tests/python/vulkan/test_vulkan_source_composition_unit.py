"""_test_passive_source_contract_vulkan: the contract the CPU module evaluates, with the Vulkan module's names, and
its calling convention (five positionals, the scene a VulkanSceneManager)."""

import pytest

from passive_source_cases import RADIANCES, REFUSAL_IDS, REFUSALS


@pytest.fixture
def scene(vk_scene):
    return vk_scene()


@pytest.mark.parametrize("mode,values,name,radiance", RADIANCES)
def test_radiance_of_each_mode(tv, scene, mode, values, name, radiance):
    out = tv._test_passive_source_contract_vulkan(scene, mode, *values)
    assert list(out.items()) == [("backend", "vulkan"), ("workflow", "passive_source_evaluation"),
                                 ("executor", "vulkan.cpp.passive_source_contract"), ("native", True),
                                 ("source_mode", name), ("radiance", pytest.approx(radiance, rel=1.2e-7, abs=0.0))]
    assert type(out["radiance"]) is float


@pytest.mark.parametrize("mode,values,message", REFUSALS, ids=REFUSAL_IDS)
def test_refusals(tv, scene, mode, values, message):
    with pytest.raises(ValueError) as raised:
        tv._test_passive_source_contract_vulkan(scene, mode, *values)
    assert str(raised.value) == message


def test_arguments_are_five_positionals(tv, te, scene):
    for call in (lambda: tv._test_passive_source_contract_vulkan(scene, 0, 1.0, 1.0, third=1.0),
                 lambda: tv._test_passive_source_contract_vulkan(None, 0, 1.0, 1.0, 1.0),
                 lambda: tv._test_passive_source_contract_vulkan(te.EmbreeSceneManager(), 0, 1.0, 1.0, 1.0)):
        with pytest.raises(TypeError):
            call()
