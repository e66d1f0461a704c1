"""The project's stand-in for the OptiX SDK headers (tests/optix_sdk_stand_in) fails where the public headers fail:
since OptiX 8.1 the function table variable exists only under its versioned name, so code that spells it
unversioned does not compile. Each snippet is compiled the way the build compiles optix/api/optix_init.cpp against
the stand-in (its compile command), so with the include folder of the CUDA toolkit CMake found, which the SDK's
<cuda.h> include needs."""

import json
import os
import shlex
import subprocess
import sys

import pytest


NO_STAND_IN = ("this build does not compile the OptiX SDK path against the stand-in (only the optimised build without "
               "an SDK does, where the CUDA toolkit is)")


def build_commands():
    """The compile commands of the build whose modules are on the import path, or None."""
    for entry in sys.path:
        found = os.path.normpath(os.path.join(entry, "..", "compile_commands.json"))
        if entry and os.path.isfile(found):
            return found
    return None


def initialisation_command(release):
    """The compile command of optix_init.cpp on the stand-in of `release` ("91", "90"), as arguments, and its
    folder; None when this build compiles no SDK path against the stand-in."""
    if build_commands() is None:
        return None
    with open(build_commands()) as commands:
        for entry in json.load(commands):
            if (entry["file"].endswith("optix/api/optix_init.cpp")
                    and f"tarn_optix_stand_in_{release}_tests" in entry["command"]):
                return shlex.split(entry["command"]), entry["directory"]
    return None


def compile_snippet(release, body, without_system_folder=None):
    """Compiles `body` after the SDK headers optix_init.cpp includes, with the arguments of its command but for
    the object output (and, when given, one system include folder)."""
    found = initialisation_command(release)
    if found is None:
        pytest.skip(NO_STAND_IN)
    arguments, folder = found
    arguments = arguments[:-1]  # the source file
    kept = []
    k = 0
    while k < len(arguments):
        if arguments[k] == "-o" or arguments[k:k + 2] == ["-isystem", without_system_folder]:
            k += 2
            continue
        if arguments[k] != "-c":
            kept.append(arguments[k])
        k += 1
    source = "#include <optix_function_table_definition.h>\n#include <optix_stubs.h>\n" + body + "\n"
    done = subprocess.run(kept + ["-fsyntax-only", "-x", "c++", "-"], input=source, cwd=folder,
                          env={**os.environ, "LC_ALL": "C"}, capture_output=True, text=True)
    return done.returncode, done.stderr


@pytest.mark.parametrize("release, table", [("91", "g_optixFunctionTable_118"), ("90", "g_optixFunctionTable_105")])
def test_the_table_is_named_by_its_interface_version_only(release, table):
    for spelling in ("OPTIX_FUNCTION_TABLE_SYMBOL", table):
        code, errors = compile_snippet(release, f"void forget() {{ {spelling}.optixLaunch = nullptr; }}")
        assert code == 0, errors
    code, errors = compile_snippet(release, "void forget() { g_optixFunctionTable.optixLaunch = nullptr; }")
    assert code != 0
    assert "'g_optixFunctionTable' was not declared in this scope" in errors, errors


def test_the_sdk_path_finds_cuda_h_in_the_toolkit_the_build_found():
    found = initialisation_command("91")
    if found is None:
        pytest.skip(NO_STAND_IN)
    arguments, _ = found
    system_folders = [arguments[k + 1] for k, argument in enumerate(arguments) if argument == "-isystem"]
    toolkit = [folder for folder in system_folders if os.path.isfile(os.path.join(folder, "cuda.h"))]
    assert toolkit, arguments
    # Without it the compile stops, although this machine's compiler finds a <cuda.h> in a default folder.
    code, errors = compile_snippet("91", "", without_system_folder=toolkit[0])
    assert code != 0
    assert "<cuda.h> was not found in the CUDA toolkit's include folder" in errors, errors
