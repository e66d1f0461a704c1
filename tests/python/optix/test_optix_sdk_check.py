"""The configuration's check of an OptiX SDK (cmake/TarnOptixSdk.cmake), run as a CMake script on SDK folders made
here: it takes an SDK whose headers state a version and interface version the module is written for
(optix/api/optix_abi_versions.h) and refuses any other, naming the versions it would take."""

import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
VERSIONS = ROOT / "optix" / "api" / "optix_abi_versions.h"
SUPPORTED = "OptiX SDK 9.0 (ABI 105, driver R570 or later) or 9.1 (ABI 118, driver R590 or later)"

pytestmark = pytest.mark.skipif(shutil.which("cmake") is None, reason="no cmake on PATH")


def check(sdk):
    done = subprocess.run(["cmake", f"-DTARN_OPTIX_SDK_DIR={sdk}", f"-DTARN_OPTIX_ABI_VERSIONS={VERSIONS}", "-P",
                           str(ROOT / "cmake" / "TarnOptixSdk.cmake")], capture_output=True, text=True)
    return done.returncode, " ".join((done.stdout + done.stderr).split())


def fake_sdk(root, version=None, abi=None):
    """An SDK folder whose headers define what is given, among other lines as an SDK's have."""
    include = root / "include"
    include.mkdir(parents=True)
    if version is not None:
        (include / "optix.h").write_text(f"#ifndef OPTIX_H\n#define OPTIX_H\n#define OPTIX_VERSION {version}\n"
                                         "#endif\n")
    if abi is not None:
        (include / "optix_function_table.h").write_text(f"// table\n#define OPTIX_ABI_VERSION {abi}\n"
                                                        "typedef struct OptixFunctionTable_t {} OptixFunctionTable;\n")
    return root


@pytest.mark.parametrize("version, abi, name", [(90100, 118, "9.1"), (90000, 105, "9.0"), (90002, 105, "9.0")])
def test_an_sdk_the_module_is_written_for_is_taken(tmp_path, version, abi, name):
    code, output = check(fake_sdk(tmp_path, version, abi))
    assert code == 0, output
    assert f"OptiX SDK {name} (ABI {abi})" in output


@pytest.mark.parametrize("version, abi, named", [
    (80100, 93, "OptiX SDK 8.1.0 (ABI 93) is not one the module is written for"),
    (90200, 125, "OptiX SDK 9.2.0 (ABI 125) is not one the module is written for"),
    # Headers of two SDKs mixed: the version of one, the interface of the other.
    (90100, 105, "OptiX SDK 9.1.0 (ABI 105) is not one the module is written for"),
    (None, 118, "no OptiX SDK headers there"),
    (90100, None, "no OptiX SDK headers there"),
])
def test_another_sdk_is_refused_with_the_versions_the_module_takes(tmp_path, version, abi, named):
    code, output = check(fake_sdk(tmp_path, version, abi))
    assert code != 0
    assert named in output, output
    assert SUPPORTED in output, output
