"""The property-based refusal test (fuzz_bad_values.py) over the Vulkan module's passes and setters, in a child
interpreter so that a crash or a hang fails the test. Bounded in examples; each refusal must come within
seconds."""


def test_bad_values_are_refused_at_every_vulkan_entry(run_python):
    done = run_python("""
import fuzz_bad_values
fuzz_bad_values.main_vulkan(max_examples=200)
print("ok")
""")
    assert done.returncode == 0 and done.stdout.split()[-1:] == ["ok"], done.stdout[-3000:] + done.stderr[-3000:]
