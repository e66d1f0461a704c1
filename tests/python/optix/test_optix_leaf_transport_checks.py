"""The leaf transport's refusals on the OptiX module's test twin, its device programs registered: the table every
module shares (leaf_transport_cases); and a medium under either of its boundary material types, as on the CPU
module."""

from leaf_transport_cases import boundary_code, check_boundaries, check_outcomes, child_code
from optix_environment import TEST_LIBRARY, needs_twin, registered_programs_prelude, run_twin

pytestmark = needs_twin

PRELUDE = registered_programs_prelude(["optical_hit", "optical_miss", "energy_balance_radiation"]) + """
def leaf(scene, **arguments):
    return simulator.run_turbid_leaf_rrt(scene, **arguments)
"""


def test_bad_leaf_requests_are_refused_before_any_work():
    code, env = child_code(PRELUDE)
    check_outcomes(run_twin(code, TEST_LIBRARY, env))


def test_a_medium_bounded_by_either_diffuse_transmitter_gives_the_cpu_irradiances():
    check_boundaries(run_twin(boundary_code(PRELUDE), TEST_LIBRARY))
