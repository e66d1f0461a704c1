"""OptiXContext and device_info on the module's test twin (an emulated CUDA device) over the project's OptiX
test library: each table runs in one child process, which prints one JSON line per case."""

import ctypes.util
import json

import pytest
from optix_environment import TEST_LIBRARY, TEST_LIBRARY_WITHOUT_ENTRY, build_interface, needs_twin, run_twin

pytestmark = needs_twin

# The build without an SDK asks for the OptiX 9.1 interface (ABI 118), which drivers offer from R590 on; one against
# an SDK asks for that SDK's.
ABI, SDK, DRIVER = build_interface()
ADVICE = {
    7804: "OPTIX_ERROR_LIBRARY_NOT_FOUND — libnvoptix.so.1 not found. Reinstall the NVIDIA display driver (not "
          "just CUDA).",
    7805: f"OPTIX_ERROR_ENTRY_SYMBOL_NOT_FOUND — driver is too old for the OptiX {SDK} SDK this build was compiled "
          f"against. Update to the latest NVIDIA Studio/Game Ready driver ({DRIVER}+).",
    7801: f"OPTIX_ERROR_UNSUPPORTED_ABI_VERSION — driver does not support the OptiX {SDK} ABI ({ABI}). Update to the "
          f"latest NVIDIA driver ({DRIVER}+).",
    7802: "OPTIX_ERROR_FUNCTION_TABLE_SIZE_MISMATCH — driver/SDK ABI mismatch. Update to the latest NVIDIA driver "
          f"({DRIVER}+).",
    7052: "OPTIX_ERROR_CUDA_NOT_INITIALIZED — CUDA context not ready.",
    7400: "OPTIX_ERROR_NOT_COMPATIBLE — driver does not support OptiX. Install/update the NVIDIA display driver.",
    7803: "(unrecognized OptiX init error code)",
    1234: "(unrecognized OptiX init error code)",
}


def json_lines(done):
    assert done.returncode == 0 and done.stdout.strip().splitlines()[-1] == "ok", done.stderr[-3000:]
    return [json.loads(line) for line in done.stdout.strip().splitlines()[:-1]]


def init_failure(code):
    return ["RuntimeError", f"Failed to initialize OptiX (code {code}): {ADVICE[code]}"]


@pytest.fixture(scope="module")
def returned_codes():
    done = run_twin(f"""
        for code in {[c for c in ADVICE if c not in (7804, 7805)]}:
            optix.tarn_test_optix_set_init_result(code)
            print(json.dumps([code, outcome(to.OptiXContext), left_live()]))
        print("ok")
    """, TEST_LIBRARY)
    return {code: (result, live) for code, result, live in json_lines(done)}


@pytest.mark.parametrize("library, code", [(None, 7804), ("without entry", 7805)])
def test_init_without_the_library_or_its_entry_point(library, code):
    if library is None and ctypes.util.find_library("nvoptix") is not None:
        pytest.skip("the NVIDIA driver's OptiX library is installed here: the twin would open it")
    done = run_twin("""
        print(json.dumps([outcome(to.OptiXContext), outcome(to.device_info), left_live()]))
        print("ok")
    """, {None: None, "without entry": TEST_LIBRARY_WITHOUT_ENTRY}[library])
    [(context, info, live)] = json_lines(done)
    assert context == info == init_failure(code)
    assert live == [0, 0]


@pytest.mark.parametrize("code", [7801, 7802, 7052, 7400, 7803, 1234])
def test_init_results_of_the_entry_point_are_named(returned_codes, code):
    result, live = returned_codes[code]
    assert result == init_failure(code)
    assert live == [0, 0]


CONTEXT_CASES = {
    "context refused": ("optix.tarn_test_optix_fail(b'optixDeviceContextCreate', 7001)", "to.OptiXContext(0, '/c')"),
    "no cache location": ("", "to.OptiXContext()"),
    "cache location refused": ("optix.tarn_test_optix_fail(b'optixDeviceContextSetCacheLocation', 7001)",
                               "to.OptiXContext(0, '/refused')"),
    "cache refused": ("optix.tarn_test_optix_fail(b'optixDeviceContextSetCacheEnabled', 7001)",
                      "to.OptiXContext(cache_location='/refused')"),
    "cache taken": ("", "to.OptiXContext(0, '/cache')"),
    "inner NUL": ("", "to.OptiXContext(0, '/a\\x00b')"),
    "4096 bytes without a NUL": ("", "to.OptiXContext(0, 'a' * 5000)"),
    "cache queries refused": ("".join(f"optix.tarn_test_optix_fail(b'optixDeviceContext{q}', 7001);"
                                      for q in ("GetCacheEnabled", "GetCacheLocation", "GetCacheDatabaseSizes")),
                              "to.OptiXContext()"),
}


@pytest.fixture(scope="module")
def context_cases():
    """Per case: the constructor's outcome, the queries' outcomes, the library calls made by the constructor,
    what it wrote to standard error, and what was left live after the context went."""
    done = run_twin(f"""
        for name, (arm, make) in {CONTEXT_CASES!r}.items():
            optix.tarn_test_optix_reset()
            exec(arm)
            sys.stderr.write("<case " + name + ">\\n"); sys.stderr.flush()
            made = outcome(lambda: eval(make))
            calls = optix.tarn_test_optix_calls().decode().split()
            queries = None
            if made[0] == "ok":
                context = made[1]
                queries = [outcome(q) for q in (context.cache_enabled, context.cache_location,
                                                context.cache_database_sizes, context.device_name,
                                                context.total_vram_mb, context.free_vram_mb)]
                made = ["ok", None]
                del context
            print(json.dumps([name, made, queries, calls, left_live()]))
        print("ok")
    """, TEST_LIBRARY)
    stderr = {}
    for block in done.stderr.split("<case ")[1:]:
        name, _, text = block.partition(">\n")
        stderr[name] = text
    return {name: (made, queries, calls, stderr[name], live) for name, made, queries, calls, live in json_lines(done)}


def test_refused_context_names_the_library_error_and_leaves_nothing(context_cases):
    made, _, _, _, live = context_cases["context refused"]
    assert made == ["RuntimeError", "Failed to create OptiX device context: OPTIX_ERROR_INVALID_VALUE — Invalid value"]
    assert live == [0, 0]


@pytest.mark.parametrize("case, location, set_calls, enabled", [
    ("no cache location", "/var/cache/optix", [], False),
    ("cache location refused", "/var/cache/optix", ["optixDeviceContextSetCacheLocation(/refused)"], False),
    ("cache refused", "/refused", ["optixDeviceContextSetCacheLocation(/refused)",
                                   "optixDeviceContextSetCacheEnabled(1)"], False),
    ("cache taken", "/cache", ["optixDeviceContextSetCacheLocation(/cache)", "optixDeviceContextSetCacheEnabled(1)"],
     True),
    ("4096 bytes without a NUL", "a" * 4096, ["optixDeviceContextSetCacheLocation(" + "a" * 5000 + ")",
                                              "optixDeviceContextSetCacheEnabled(1)"], True),
])
def test_cache_setup(context_cases, case, location, set_calls, enabled):
    made, queries, calls, stderr, live = context_cases[case]
    assert made == ["ok", None]
    assert [c for c in calls if c.startswith("optixDeviceContextSet")] == set_calls
    assert queries[:3] == [["ok", enabled], ["ok", location], ["ok", [1 << 30, 1 << 31]]]
    if "refused" in case:
        directory = "/refused"
        assert stderr == (f"[OptiX][CACHE] Unable to enable the TARN cache at '{directory}': OPTIX_ERROR_INVALID_VALUE "
                          "— Invalid value\n")
    else:
        assert stderr == ""
    assert live == [0, 0]


def test_context_reports_the_device(context_cases):
    _, queries, _, _, _ = context_cases["no cache location"]
    assert queries[3:] == [["ok", "Emulated device"], ["ok", 8192], ["ok", 6144]]


def test_cache_location_with_a_nul_is_refused_before_any_call(context_cases):
    made, _, calls, _, live = context_cases["inner NUL"]
    assert made == ["ValueError", "OptiX cache location must not contain a NUL character"]
    assert calls == [] and live == [0, 0]


def test_failed_cache_queries_name_the_library_error(context_cases):
    _, queries, _, _, _ = context_cases["cache queries refused"]
    assert queries[:3] == [["RuntimeError", "Failed to query OptiX cache state: OPTIX_ERROR_INVALID_VALUE"],
                           ["RuntimeError", "Failed to query OptiX cache location: OPTIX_ERROR_INVALID_VALUE"],
                           ["RuntimeError", "Failed to query OptiX cache size limits: OPTIX_ERROR_INVALID_VALUE"]]


def test_log_levels_one_and_two_reach_standard_error():
    done = run_twin("""
        context = to.OptiXContext()
        for level in (1, 2, 3, 4):
            optix.tarn_test_optix_log(level, f"TAG{level}".encode(), b"message text")
        print("ok")
    """, TEST_LIBRARY)
    assert done.returncode == 0, done.stderr
    assert done.stderr == "[OptiX][TAG1] message text\n[OptiX][TAG2] message text\n"


@pytest.fixture(scope="module")
def device_info_cases():
    done = run_twin("""
        emulation.tarn_cuda_emulation_reset(1, (8 << 30) + (1 << 20) - 1)
        info = to.device_info()
        print(json.dumps(["keys", list(info), info]))
        emulation.tarn_cuda_emulation_fail_memory_info(1)
        print(json.dumps(["free query", outcome(lambda: to.device_info(0)), left_live()]))
        print(json.dumps(["bad id", outcome(lambda: to.device_info(device_id=1)), left_live()]))
        emulation.tarn_cuda_emulation_reset(2, 8 << 30)
        emulation.tarn_cuda_emulation_set_device(1)
        first = outcome(lambda: to.device_info(0))
        print(json.dumps(["restores", first, emulation.tarn_cuda_emulation_current_device()]))
        context = to.OptiXContext(1)
        emulation.tarn_cuda_emulation_set_device(0)
        print(json.dumps(["free on its device", outcome(context.free_vram_mb),
                          emulation.tarn_cuda_emulation_current_device()]))
        print("ok")
    """, TEST_LIBRARY)
    return {row[0]: row[1:] for row in json_lines(done)}


def test_device_info_keys_and_values(device_info_cases):
    keys, info = device_info_cases["keys"]
    assert keys == ["name", "total_vram_mb", "free_vram_mb", "compute_capability"]
    assert info == {"name": "Emulated device", "total_vram_mb": 8192, "free_vram_mb": 6144,
                    "compute_capability": "8.6"}


@pytest.mark.parametrize("case, message", [
    ("free query", "CUDA: free memory query - invalid argument"),
    ("bad id", "Failed to set CUDA device: invalid device ordinal"),
])
def test_device_info_failures_leave_nothing(device_info_cases, case, message):
    result, live = device_info_cases[case]
    assert result == ["RuntimeError", message]
    assert live == [0, 0]


def test_device_info_gives_the_current_device_back(device_info_cases):
    result, current = device_info_cases["restores"]
    assert result[0] == "ok" and current == 1
    free, current = device_info_cases["free on its device"]
    assert free == ["ok", 6144] and current == 0
