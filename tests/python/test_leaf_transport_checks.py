"""The leaf transport's refusals on the CPU module: the table every module shares (leaf_transport_cases); and a
medium under either of its boundary material types."""

from child_process import run_child
from leaf_transport_cases import boundary_code, check_boundaries, check_outcomes, child_code

PRELUDE = """
import _trace_embree as te
new_scene = te.EmbreeSceneManager

def leaf(scene, **arguments):
    return te.run_turbid_leaf_rrt_cpu(scene, **arguments)
"""


def test_bad_leaf_requests_are_refused_before_any_work():
    code, env = child_code(PRELUDE)
    check_outcomes(run_child(code, env=env))


def test_a_medium_bounded_by_either_diffuse_transmitter_gives_finite_leaf_irradiances():
    check_boundaries(run_child(boundary_code(PRELUDE)))
