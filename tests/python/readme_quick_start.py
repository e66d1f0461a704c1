"""The README's quick start as the tests read it: the script block, the output it says the script
prints, and the script run on a chosen module with that output parsed back."""

import contextlib
import io
import os
import re

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
MODULE_LINE = 'MODULE = "embree"'


def section():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    return readme.split("## Quick start", 1)[1].split("\n## ", 1)[0]


def script():
    return section().split("```python\n", 1)[1].split("```", 1)[0]


def printed():
    return section().split("```text\n", 1)[1].split("```", 1)[0]


def optix_lines():
    return section().split("```python\n")[2].split("```", 1)[0]


def numbers(text):
    """Each line's label and the numbers after its colon."""
    rows = []
    for line in text.strip().splitlines():
        label, values = line.split(":", 1)
        rows.append((label, [float(x) for x in re.findall(r"\d+\.\d+", values)]))
    return rows


def run(module):
    """Runs the README's block as written, on `module` ("embree" or "vulkan"), and returns what it prints."""
    code = script()
    assert code.count(MODULE_LINE) == 1
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code.replace(MODULE_LINE, f'MODULE = "{module}"'), "README.md quick start", "exec"),
             {"__name__": "__main__"})
    return out.getvalue()


def assert_matches_readme(output):
    """Same lines as the README shows, each number within its Monte Carlo error of the README's.

    The image line carries its own standard errors; the BRF has no error estimate, and 0.005 is
    over three times the spread of its estimates around the image's (about 0.001 per band)."""
    shown, got = numbers(printed()), numbers(output)
    assert [label for label, _ in got] == [label for label, _ in shown]
    (_, image_shown), (_, image_got) = shown[0], got[0]
    red, red_se, nir, nir_se = image_shown
    for value, expected, tolerance in zip(image_got, image_shown,
                                          (4 * red_se + 0.001, 0.002, 4 * nir_se + 0.001, 0.002)):
        assert abs(value - expected) <= tolerance, (output, printed())
    for (_, values), (_, expected) in zip(got[1:], shown[1:]):
        assert len(values) == len(expected) == 2
        assert all(abs(v - e) <= 0.005 for v, e in zip(values, expected)), (output, printed())
