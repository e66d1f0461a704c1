import os
import sys

import pytest

# The host side this repository ships (the stand-in package `tarn` and the
# requirements helper), for tests run without the Makefile's PYTHONPATH.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "host"))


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
