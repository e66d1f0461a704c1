import sys

import pytest


def test_module_attributes(te):
    assert sys.version_info[:2] == (3, 13)
    assert te.__doc__ == "TARN - multi-backend 3D Radiative Transfer Model"
    assert te.__version__ == "3.0.7"
    for name, value in (("HAS_EMBREE", True), ("HAS_OPTIX", False), ("HAS_VULKAN", False)):
        assert type(getattr(te, name)) is bool and getattr(te, name) is value
    assert te.TURBID_MAX_SAMPLE_BUDGET == 4194303


def test_host_stub_error_takes_three_positionals_and_attributes():
    from tarn._runtime.backends.interfaces import BackendFeatureUnavailableError

    err = BackendFeatureUnavailableError("embree", "feature", "message")
    err.native_error_flags = 4
    assert str(err) == "message" and err.native_error_flags == 4
    with pytest.raises(TypeError):
        BackendFeatureUnavailableError("embree", "feature")
