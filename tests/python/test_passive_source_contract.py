"""_test_passive_source_contract_embree: the radiance a passive source of each mode emits, its provenance, and the
refusals (the mode first, then all three values whatever the mode)."""

import math

import numpy as np
import pytest

RESERVED = "reserved passive source mode"
BAD_VALUES = "passive source values must be finite and non-negative"


@pytest.fixture(scope="module")
def scene(te):
    return te.EmbreeSceneManager()


@pytest.mark.parametrize("mode,values,name,radiance", [
    (0, (2.0, 5.0, 7.0), "reflected_solar", 2.0),
    (1, (2.0, 5.0, 7.0), "thermal", float(np.float32(5.0) * np.float32(1 / math.pi))),
    (2, (2.0, 5.0, 7.0), "sif", 7.0),
    (1, (0.0, math.pi, 0.0), "thermal", 1.0),
    (2, (0.0, 0.0, 0.0), "sif", 0.0),
])
def test_radiance_of_each_mode(te, scene, mode, values, name, radiance):
    out = te._test_passive_source_contract_embree(scene, mode, *values)
    assert out == {"backend": "embree", "workflow": "passive_source_evaluation",
                   "executor": "embree.cpp.passive_source_contract", "native": True, "source_mode": name,
                   "radiance": pytest.approx(radiance, rel=1.2e-7, abs=0.0)}
    assert list(out) == ["backend", "workflow", "executor", "native", "source_mode", "radiance"]
    assert type(out["radiance"]) is float


@pytest.mark.parametrize("mode,values,message", [
    (3, (1.0, 1.0, 1.0), RESERVED),
    (-1, (-1.0, 1.0, 1.0), RESERVED),
    (2**31 - 1, (1.0, 1.0, 1.0), RESERVED),
    (0, (2.0, 5.0, -1.0), BAD_VALUES),
    (2, (1.0, math.inf, 1.0), BAD_VALUES),
    (1, (math.nan, 1.0, 1.0), BAD_VALUES),
], ids=["mode 3", "mode -1 with a negative value", "largest mode", "unused negative value", "unused infinity",
        "unused NaN"])
def test_refusals(te, scene, mode, values, message):
    with pytest.raises(ValueError) as raised:
        te._test_passive_source_contract_embree(scene, mode, *values)
    assert str(raised.value) == message


@pytest.mark.parametrize("call", [
    lambda te, s: te._test_passive_source_contract_embree(s, mode=0, first=1.0, second=1.0, third=1.0),
    lambda te, s: te._test_passive_source_contract_embree(s, 0, 1.0, 1.0, third=1.0),
    lambda te, s: te._test_passive_source_contract_embree(s, 0.0, 1.0, 1.0, 1.0),
    lambda te, s: te._test_passive_source_contract_embree(None, 0, 1.0, 1.0, 1.0),
    lambda te, s: te._test_passive_source_contract_embree(s, 0, 1.0, 1.0),
], ids=["keywords", "one keyword", "float mode", "no scene", "four values"])
def test_arguments_are_five_positionals(te, scene, call):
    with pytest.raises(TypeError):
        call(te, scene)
