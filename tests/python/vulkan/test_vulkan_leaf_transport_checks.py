"""The leaf transport's refusals on the Vulkan module: the table every module shares (leaf_transport_cases); and a
medium and a soil of the plain material types and of the registered surfaces, as on the CPU module."""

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
    check_outcomes(run_python(code, **env), "vulkan")


def test_plain_and_registered_materials_give_the_cpu_irradiances(run_python):
    check_boundaries(run_python(boundary_code(PRELUDE)))
