"""Property-based refusal test over the public entry points (fuzz_bad_values.py), in a child interpreter so that
a crash or a hang fails the test. Bounded in examples; each refusal must come within seconds."""

from child_process import assert_child_ok


def test_bad_values_are_refused_at_every_entry():
    assert_child_ok("""
import fuzz_bad_values
fuzz_bad_values.main(max_examples=1500)
print("ok")
""", timeout=300)
