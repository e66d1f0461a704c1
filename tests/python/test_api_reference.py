"""The generated reference in docs/reference matches what help() shows, and every public class,
function and method of the three modules documents itself."""

import importlib
import importlib.util
import inspect
import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_spec = importlib.util.spec_from_file_location("api_reference", os.path.join(ROOT, "scripts", "api_reference.py"))
api_reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(api_reference)


def imported(module_name):
    try:
        return importlib.import_module(module_name)
    except ImportError as error:
        pytest.skip(f"{module_name} is not built here: {error}")


def public_callables(module):
    for name in api_reference.public_names(module):
        obj = getattr(module, name)
        if inspect.isclass(obj):
            yield name, obj
            for member in api_reference.public_names(obj):
                attribute = vars(obj)[member]
                if callable(attribute) or isinstance(attribute, property):
                    yield f"{name}.{member}", attribute
        elif callable(obj):
            yield name, obj


@pytest.mark.parametrize("module_name", list(api_reference.MODULES))
def test_reference_file_is_current(module_name, tmp_path):
    module = imported(module_name)
    committed = os.path.join(ROOT, "docs", "reference", api_reference.file_name(module_name))
    with open(committed, encoding="utf-8") as f:
        expected = f.read()
    assert api_reference.reference(module_name, module) == expected, (
        f"{os.path.relpath(committed, ROOT)} is stale: run scripts/api_reference.py")


@pytest.mark.parametrize("module_name", list(api_reference.MODULES))
def test_every_public_callable_has_prose(module_name):
    module = imported(module_name)
    silent = []
    for name, obj in public_callables(module):
        doc = api_reference.docstring(obj)
        # pybind11 starts a function's docstring with its signature; classes have none.
        prose = doc.partition("\n")[2] if doc.startswith(name.rpartition(".")[2] + "(") else doc
        if not prose.strip():
            silent.append(name)
    assert silent == []


# Words of the code that a user of the modules does not speak, and C++ names (a type the binding layer did not know
# when it wrote a signature appears as "tarn::embree::EmbreeSceneManager" where the Python class belongs).
INTERNAL_WORDS = re.compile(r"T1 MVP|follow-ons?\b|Mw[A-Z]\w+|legacy callers|Closesthit|mat\.params|\bSoA\b|"
                            r"StateField|TurbidBoundary|mostly for testing|FourComponentImager|optical prototype|"
                            r"\bkernel\b|\bNEE\b|\bEB\b")
CPP_NAME = re.compile(r"\w+::\w+")


@pytest.mark.parametrize("module_name", list(api_reference.MODULES))
def test_texts_and_signatures_speak_python(module_name):
    module = imported(module_name)
    texts = dict(public_callables(module))
    # The units' signatures too: their arguments are the module's classes.
    texts.update((name, obj) for name, obj in vars(module).items() if callable(obj) and not inspect.isclass(obj))
    found = []
    for name, obj in texts.items():
        doc = api_reference.docstring(obj)
        words = INTERNAL_WORDS.finditer(doc) if not name.startswith("_") else ()
        found += [(name, match.group()) for match in (*words, *CPP_NAME.finditer(doc))]
    assert found == []


@pytest.mark.parametrize("module_name", list(api_reference.MODULES))
def test_every_parameter_has_a_name(module_name):
    # pybind11 shows an unnamed parameter as argN, which says nothing of what to pass: the units' functions, the
    # test hooks and the constructors too.
    module = imported(module_name)
    texts = {name: obj for name, obj in vars(module).items() if callable(obj) and not inspect.isclass(obj)}
    for class_name, cls in vars(module).items():
        if inspect.isclass(cls):
            texts.update((f"{class_name}.{member}", obj) for member, obj in vars(cls).items() if callable(obj))
    unnamed = [(name, line) for name, obj in texts.items() for line in (obj.__doc__ or "").splitlines()
               if re.match(r"(\d+\. )?\w+\(", line) and re.search(r"\barg\d+:", line)]
    assert unnamed == []


@pytest.mark.parametrize("module_name", list(api_reference.MODULES))
def test_every_microwave_callable_gives_the_frequency_in_hertz(module_name):
    module = imported(module_name)
    texts = dict(public_callables(module))
    texts.update((name, obj) for name, obj in vars(module).items() if callable(obj) and not inspect.isclass(obj))
    microwave = {name: api_reference.docstring(obj) for name, obj in texts.items() if "microwave" in name}
    assert microwave
    # 1.4 meant as GHz is taken as 1.4 Hz: the text says how to write 1.4 GHz.
    assert [name for name, doc in microwave.items() if "hertz" not in doc or "1.4e9" not in doc] == []
