"""What the cross-module tables run beside the scene-wide simulations of module_tables' SIMULATION_PRELUDES, per
module (after its prelude): brf(scene, directions, samples), the backward BRF, or None where the module has none;
and process(name, scene, *arguments), a turbid domain build or process by the CPU module's name."""

PROCESS_PRELUDES = {
    "embree": """
brf = lambda s, directions, samples: m.simulate_brf_cpu(s, directions, num_photons=samples, max_depth=16)["brf"]
process = lambda name, s, *arguments: getattr(m, name + "_embree")(s, *arguments)
""",
    "vulkan": """
brf = lambda s, directions, samples: s.simulate_brf(directions, num_photons=samples, max_depth=16)["brf"]
def process(name, s, *arguments):
    if name == "_build_turbid_domains":
        return m._build_turbid_domains_vulkan(context, s, os.path.join(os.path.dirname(m.__file__),
                                                                       "turbid_sampling.spv"), *arguments, None)
    return getattr(m, name + "_vulkan")(s, *arguments)
""",
    "optix twin": """
from optix_turbid_twin import CpuShaped, sampling_kernel_file
brf = None
shaped = CpuShaped(to, context, sampling_kernel_file(), simulator)
process = lambda name, s, *arguments: getattr(shaped, name + "_embree")(s, *arguments)
""",
}
