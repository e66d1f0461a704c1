"""_test_passive_source_contract_embree: the radiance a passive source of each mode emits, its provenance, and the
refusals (the mode first, then all three values whatever the mode; the mode an integer read strictly)."""

import pytest

from passive_source_cases import RADIANCES, REFUSAL_IDS, REFUSALS


@pytest.fixture(scope="module")
def scene(te):
    return te.EmbreeSceneManager()


@pytest.mark.parametrize("mode,values,name,radiance", RADIANCES)
def test_radiance_of_each_mode(te, scene, mode, values, name, radiance):
    out = te._test_passive_source_contract_embree(scene, mode, *values)
    assert out == {"backend": "embree", "workflow": "passive_source_evaluation",
                   "executor": "embree.cpp.passive_source_contract", "native": True, "source_mode": name,
                   "radiance": pytest.approx(radiance, rel=1.2e-7, abs=0.0)}
    assert list(out) == ["backend", "workflow", "executor", "native", "source_mode", "radiance"]
    assert type(out["radiance"]) is float


@pytest.mark.parametrize("mode,values,message", REFUSALS, ids=REFUSAL_IDS)
def test_refusals(te, scene, mode, values, message):
    with pytest.raises(ValueError) as raised:
        te._test_passive_source_contract_embree(scene, mode, *values)
    assert str(raised.value) == message


@pytest.mark.parametrize("call,error", [
    (lambda te, s: te._test_passive_source_contract_embree(s, mode=0, first=1.0, second=1.0, third=1.0), TypeError),
    (lambda te, s: te._test_passive_source_contract_embree(s, 0, 1.0, 1.0, third=1.0), TypeError),
    (lambda te, s: te._test_passive_source_contract_embree(s, 0.0, 1.0, 1.0, 1.0), TypeError),
    (lambda te, s: te._test_passive_source_contract_embree(None, 0, 1.0, 1.0, 1.0), TypeError),
    (lambda te, s: te._test_passive_source_contract_embree(s, 0, 1.0, 1.0), TypeError),
    (lambda te, s: te._test_passive_source_contract_embree(s, 2**31, 1.0, 1.0, 1.0), OverflowError),
], ids=["keywords", "one keyword", "float mode", "no scene", "four values", "mode past int32"])
def test_arguments_are_five_positionals(te, scene, call, error):
    with pytest.raises(error):
        call(te, scene)
