"""The leaf transport's refusals on the Vulkan module: the table every module shares (leaf_transport_cases); and a
medium under either of its boundary material types, as on the CPU module."""

from leaf_transport_cases import boundary_code, check_boundaries, check_outcomes, child_code

PRELUDE = """
import os
import _trace_vulkan as tv
context = tv.VulkanContext()

def new_scene():
    return tv.VulkanSceneManager(context, os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv"))

def leaf(scene, **arguments):
    return scene.run_turbid_leaf_rrt_gpu(**arguments)
"""


def test_bad_leaf_requests_are_refused_before_any_work(run_python):
    code, env = child_code(PRELUDE)
    check_outcomes(run_python(code, **env))


def test_a_medium_bounded_by_either_diffuse_transmitter_gives_the_cpu_irradiances(run_python):
    check_boundaries(run_python(boundary_code(PRELUDE)))
