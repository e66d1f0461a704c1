"""The OptiX test library driven over ctypes alone: its function table filled by the entry point, a scripted
module task tree run through the table, and the record read back."""

import json
import os

import pytest
from child_process import run_child
from optix_environment import TEST_LIBRARY, build_declarations

pytestmark = [pytest.mark.skipif(TEST_LIBRARY is None, reason="the OptiX test library is not built"),
              pytest.mark.skipif(TEST_LIBRARY is not None and build_declarations()[1],
                                 reason="built against an OptiX SDK, the library fills the SDK's table, whose entry "
                                        "places and values this check does not know (the C++ tests run it there)")]

# The table entries this check calls, by their place in the module's table.
DEVICE_CONTEXT_CREATE, MODULE_CREATE_WITH_TASKS, MODULE_DESTROY, TASK_EXECUTE = 2, 9, 11, 12


def test_module_task_records_are_readable_over_ctypes():
    done = run_child(f"""
        import ctypes, json
        lib = ctypes.CDLL({os.path.join(TEST_LIBRARY, "libnvoptix.so.1")!r})
        lib.tarn_test_optix_calls.restype = ctypes.c_char_p
        lib.tarn_test_optix_script_module.argtypes = [ctypes.POINTER(ctypes.c_uint), ctypes.c_uint, ctypes.c_uint,
                                                      ctypes.c_int, ctypes.c_int]
        table = (ctypes.c_void_p * 60)()
        assert lib.optixQueryFunctionTable(118, 0, None, None, table, ctypes.sizeof(table)) == 0
        def entry(index, *arguments):
            return ctypes.CFUNCTYPE(ctypes.c_int, *arguments)(table[index])

        class ModuleOptions(ctypes.Structure):
            _fields_ = [("registers", ctypes.c_int), ("level", ctypes.c_int), ("debug", ctypes.c_int),
                        ("bound", ctypes.c_void_p), ("bound_count", ctypes.c_uint),
                        ("payload_type_count", ctypes.c_uint), ("payload_types", ctypes.c_void_p)]

        # The public layout of interface version 118, which the library reads.
        class PipelineOptions(ctypes.Structure):
            _fields_ = [("motion", ctypes.c_int), ("graph", ctypes.c_uint), ("payloads", ctypes.c_int),
                        ("attributes", ctypes.c_int), ("exceptions", ctypes.c_uint), ("params", ctypes.c_char_p),
                        ("params_size", ctypes.c_size_t), ("primitives", ctypes.c_uint), ("micromaps", ctypes.c_int),
                        ("clusters", ctypes.c_int)]

        p = ctypes.c_void_p
        context, module, task = p(), p(), p()
        options = (ctypes.c_char * 24)()
        assert entry({DEVICE_CONTEXT_CREATE}, p, p, p)(None, options, ctypes.byref(context)) == 0
        lib.tarn_test_optix_reset()
        spawns = (ctypes.c_uint * 3)(2, 0, 0)
        completed = 5  # OPTIX_MODULE_COMPILE_STATE_COMPLETED of the module's own declarations
        assert lib.tarn_test_optix_script_module(spawns, 3, 0xFFFFFFFF, 0, completed) == 0
        create = entry({MODULE_CREATE_WITH_TASKS}, p, p, p, ctypes.c_char_p, ctypes.c_size_t, p, p, p, p)
        pipeline_options = PipelineOptions(0, 0, 2, 2, 0, b"params", 1824)
        assert create(context, ctypes.byref(ModuleOptions(0, 1, 1)), ctypes.byref(pipeline_options),
                      b"ptx", 3, None, None, ctypes.byref(module), ctypes.byref(task)) == 0
        execute = entry({TASK_EXECUTE}, p, p, ctypes.c_uint, p)
        queue, slots, created = [task.value], (ctypes.c_void_p * 2)(), ctypes.c_uint()
        while queue:
            assert execute(queue.pop(0), slots, 2, ctypes.byref(created)) == 0
            queue += slots[:created.value]
        live = lib.tarn_test_optix_live(b"tasks")
        assert entry({MODULE_DESTROY}, p)(module) == 0
        print(json.dumps([lib.tarn_test_optix_calls().decode().splitlines(), live,
                          lib.tarn_test_optix_live(b"modules")]))
    """)
    assert done.returncode == 0, done.stderr[-3000:]
    calls, live_tasks, live_modules = json.loads(done.stdout.strip().splitlines()[-1])
    assert calls == ["optixModuleCreateWithTasks(m1 input=3 registers=0 payloads=2 attributes=2 params=params "
                     "params_size=1824 log=0)",
                     "optixTaskExecute(m1 task=0 budget=2)", "optixTaskExecute(m1 task=1 budget=2)",
                     "optixTaskExecute(m1 task=2 budget=2)", "optixModuleDestroy(m1)"]
    assert live_tasks == 0 and live_modules == 0
