"""Objects made without their constructor (Cls.__new__(Cls)) hold no native object: every method of every class
of every module, and every function or constructor given such an object, refuses it with a TypeError naming the
class instead of reaching uninitialised memory. Each module is swept in a child process, so that a crash fails the
test instead of ending the runner."""

import json
import os
import sys

import pytest
from child_process import run_child

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "optix"))
from optix_environment import TWIN  # noqa: E402

# A method is called with every arity up to MAX_ARITY, None for each argument: at the right arity its object is
# loaded first and so reached, at another arity the call is refused as incompatible. A constructor or module function
# that takes objects of the module's classes is called once per signature with the unconstructed objects in their
# parameters (None or a plain value of the annotated kind elsewhere), so that its first such parameter is reached.
# Prints, per use, the set of outcomes.
SWEEP = """
import importlib, json, re
module = importlib.import_module({module!r})
MAX_ARITY = 24
classes = [v for v in vars(module).values() if isinstance(v, type) and v.__module__ == module.__name__]
blank = {{cls.__name__: cls.__new__(cls) for cls in classes}}
PLAIN = {{"str": "", "dict": {{}}, "bool": False, "list": [], "typing.SupportsInt": 0, "typing.SupportsFloat": 0.0}}

def outcome(call):
    try:
        call()
        return "returned"
    except TypeError as e:
        text = str(e)
        if "object was not constructed: its __init__ did not run or raised" in text:
            return "refused " + text.split(" object was not constructed")[0]
        return "incompatible" if "incompatible" in text else "TypeError: " + text
    except Exception as e:
        return type(e).__name__

from entry_sweep import split_parameters as parameters

def arguments(signature, skip):
    values, reached = [], False
    for p in parameters(signature)[skip:]:
        annotation = p.split(":", 1)[1].split("=")[0].strip() if ":" in p else ""
        named = re.split(r"[.:]", annotation)[-1]
        if named in blank:
            values.append(blank[named])
            reached = True
        else:
            values.append(next((v for k, v in PLAIN.items() if annotation.startswith(k)), None))
    return values if reached else None

rows = []
for cls in classes:
    obj = blank[cls.__name__]
    for name, attribute in sorted(vars(cls).items()):
        if isinstance(attribute, property):
            rows.append([cls.__name__ + "." + name, [outcome(lambda: getattr(obj, name))]])
        elif type(attribute).__name__ == "instancemethod" and name not in ("__init__", "_pybind11_conduit_v1_"):
            method = getattr(obj, name)
            seen = {{outcome(lambda: method(*[None] * k)) for k in range(MAX_ARITY)}}
            rows.append([cls.__name__ + "." + name, sorted(seen)])
targets = [(c.__name__, c, c.__init__.__doc__ or "", True) for c in classes]
targets += [(n, f, f.__doc__ or "", False) for n, f in sorted(vars(module).items())
            if type(f).__name__ == "builtin_function_or_method"]
for name, target, doc, constructor in targets:
    for signature in re.findall(r"^(?:\\d+\\. )?\\w+\\((.*)\\) -> ", doc, re.M):
        values = arguments(signature, constructor)
        if values is not None:
            rows.append([name + "(" + signature + ")", [outcome(lambda: target(*values))]])
print(json.dumps([module.__name__, sorted(blank), rows]))
print("ok")
"""

# The OptiX module twice: as built for NVIDIA devices, and its test twin on an emulated device.
MODULES = [("_trace_embree", False), ("_trace_vulkan", False), ("_trace_optix", False), ("_trace_optix", True)]


def sweep(module, twin):
    prelude = f"import sys; sys.path.insert(0, {TWIN!r})\n" if twin else ""
    done = run_child(prelude + SWEEP.format(module=module), timeout=300)
    lines = done.stdout.strip().splitlines()
    # The sanitizer build's runtime reports undefined behaviour as "runtime error:" and goes on.
    if done.returncode == 0 and lines[-1:] == ["ok"] and "runtime error:" not in done.stderr:
        return json.loads(lines[-2])
    if "ModuleNotFoundError" in done.stderr:
        pytest.skip(f"{module} is not built")
    raise AssertionError(f"child exited {done.returncode}\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")


@pytest.mark.parametrize("module, twin", MODULES, ids=["embree", "vulkan", "optix", "optix twin"])
def test_every_use_of_an_unconstructed_object_is_refused_naming_its_class(module, twin):
    if twin and TWIN is None:
        pytest.skip("the OptiX module's test twin is not built")
    name, classes, rows = sweep(module, twin)
    assert classes, f"{name} registers no class"
    uses = {use for use, _ in rows}
    for cls in classes:
        assert any(use.startswith(cls + ".") for use in uses), f"no method of {cls} was swept"
    for use, seen in rows:
        refusals = [s for s in seen if s.startswith("refused")]
        # Every use reaches the object at one arity at least and is refused there; no call gets further.
        assert refusals and set(seen) <= {"incompatible"} | set(refusals), (use, seen)
        for refusal in refusals:
            assert refusal.split(" ", 1)[1] in {f"{name}.{cls}" for cls in classes}, (use, refusal)
