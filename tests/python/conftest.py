import os
import sys

import pytest

# The host package stand-in, for tests run without the Makefile's PYTHONPATH.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "host_stub"))


# Tests marked slow (minutes, or memory beyond CI's) run only with TARN_SLOW_TESTS=1 (`make test-slow`).
def pytest_configure(config):
    config.addinivalue_line("markers", "slow: runs only when TARN_SLOW_TESTS=1")


def pytest_collection_modifyitems(config, items):
    if os.environ.get("TARN_SLOW_TESTS") == "1":
        return
    skip = pytest.mark.skip(reason="slow: set TARN_SLOW_TESTS=1 (make test-slow)")
    for item in items:
        if "slow" in item.keywords:
            item.add_marker(skip)


@pytest.fixture(scope="session")
def te():
    import _trace_embree

    return _trace_embree


@pytest.fixture(scope="session")
def tt():
    """The test-only module over the shared turbid parsers and packers."""
    import _turbid_test_module

    return _turbid_test_module


@pytest.fixture(scope="session")
def pf():
    """The test-only module over the process request frame's array rules."""
    import _process_frame_test_module

    return _process_frame_test_module
