"""Digests of fixed-seed results: one line per product (backward image, BRF, forward tallies, flux maps,
energy balance single band and multiband, leaf radiative transfer, LiDAR waveform, and last the coupled
energy-balance and dynamic photosynthesis processes, which change the scene) on a surface scene
and on a turbid canopy. Results depend on the seed and the thread count only, so two builds on the same
machine print the same digests unless a change altered a result; run it before and after a refactoring
that must keep every result bit for bit."""

import hashlib
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(__file__)
sys.path[:0] = [os.path.join(HERE, "..", "tests", "python"), os.path.join(HERE, "..", "examples")]

import _trace_embree as te  # noqa: E402
from backward_scenes import scattering_canopy_scene  # noqa: E402
from coupled_process_requests import dynamic_request, energy_balance_request  # noqa: E402
from demo_scene import build_demo_scene  # noqa: E402
from host_compiler import set_field_program_requirements  # noqa: E402


def digest(value):
    h = hashlib.sha256()

    def feed(v):
        if isinstance(v, dict):
            for k in sorted(v):
                if k != "_execution":
                    h.update(k.encode())
                    feed(v[k])
        elif isinstance(v, (tuple, list)):
            for x in v:
                feed(x)
        else:
            h.update(np.ascontiguousarray(v).tobytes())

    feed(value)
    return h.hexdigest()[:16]


def main():
    demo = build_demo_scene(te, set_field_program_requirements, image_size=64)
    th = math.radians(30.0)
    canopy = scattering_canopy_scene(te, (math.sin(th), 0.0, math.cos(th)), lai=2.0, leaf=(0.45, 0.45), ground=0.2,
                                     leaf_length=0.1)
    dirs = np.array([0, 0, 1, 0.5, 0, 0.866, -0.3, 0.4, 0.866], np.float32)
    for name, scene, bands in (("demo", demo, 3), ("canopy", canopy, 1)):
        runs = {
            "backward image": lambda: te.simulate_cpu(scene, spp=4, outputs=("standard_error", "event_aov",
                                                                             "scattering_order"), max_output_order=2),
            "brf": lambda: te.simulate_brf_cpu(scene, dirs, num_photons=3 * 1024 * 16, max_depth=8),
            "forward": lambda: te.simulate_forward_cpu(scene, nx=4, ny=4, layer_heights=[-5.0, 1.0, 2.0, 40.0],
                                                       num_photons=200_000, brf_directions=dirs, num_brf_dirs=3,
                                                       per_leaf=True, max_depth=8),
            "flux": lambda: te.simulate_flux_cpu(scene, nx=4, ny=4, num_photons=200_000, num_bands=bands,
                                                 decompose=True, max_depth=8),
            "energy balance": lambda: te.run_energy_balance_cpu(scene, n_samples=8, sun_irradiance=[1.0],
                                                                sky_diffuse_radiance=[0.1], sun_dir_x=0.5,
                                                                sun_dir_z=0.866),
            "energy balance multiband": lambda: te.run_energy_balance_multiband_cpu(
                scene, bands, n_samples=8, sun_irradiance=[1.0] * bands,
                sky_diffuse_radiance=[0.1] * bands, sun_dir_x=0.5, sun_dir_z=0.866),
            "lidar waveform": lambda: te.simulate_lidar_cpu(scene, np.array([5, 5, 30, 12, 7, 30], np.float32),
                                                            np.array([0, 0, -1, 0.1, 0, -1], np.float32),
                                                            [0.0, 1e-3], 2, beam_samples_per_dim=4, max_range=40.0),
        }
        if name == "canopy":
            runs["leaf radiative transfer"] = lambda: te.run_turbid_leaf_rrt_cpu(
                scene, positions=[[5, 5, 1.0], [2, 3, 0.7]], normals=[[0, 0, 1], [0.6, 0, 0.8]], medium_ids=[0, 0],
                instance_ids=[1, 1], active_medium_offsets=[0, 0, 0], active_medium_ids=[], active_instance_ids=[],
                n_bands=1, rays_per_sample=16, sun_irradiance=[1.0], sky_diffuse_radiance=[0.1],
                medium_reflectance=[0.45], medium_back_reflectance=[0.45], medium_transmittance=[0.45],
                instance_lw_radiance=[], instance_emissivity=[], sun_dir_x=0.5, sun_dir_z=0.866)
        n = scene.n_primitives()
        runs["energy balance process"] = lambda: te.execute_energy_balance_process_cpu(
            scene, energy_balance_request(n, n_samples=4, max_iterations=3, sidedness=2.0, sensible_derivative=10.0))
        runs["dynamic photosynthesis"] = lambda: te.execute_photosynthesis_process_dynamic_cpu(
            scene, dynamic_request(n, conditional=True, n_samples=4, max_iterations=3))
        for product, run in runs.items():
            print(f"{name:7s} {product:26s} {digest(run())}", flush=True)


if __name__ == "__main__":
    main()
