"""Digests of fixed-seed results: one line per product (backward image, BRF, forward tallies, flux maps,
energy balance single band and multiband, leaf radiative transfer, LiDAR waveform, and last the coupled
energy-balance and dynamic photosynthesis processes, which change the scene) on a surface scene
and on a turbid canopy; then the transport products on two scenes that reach the corners of the turbid
walk: crowns of two leaf-angle types in a periodic tile, one against a tile wall it does not cross (with
the hotspot, a sky and two bands, also in thermal mode), and a homogeneous water slab, scattering and
absorbing; then a sheet whose hits interpolate vertex normals and texture coordinates; last the processes on small
requests: the plant unit's physiology solve, absorbed PAR, static photosynthesis, SIF finalisation and source assembly
(mesh and instance), the three turbid processes in a chain and the joint thermo-physiology run, and the processes the
Vulkan module has (energy balance, SIF) when its device is there. Results depend on
the seed and the thread count only, so two builds on the same machine print the same digests unless a
change altered a result; run it before and after a refactoring that must keep every result bit for bit."""

import hashlib
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(__file__)
sys.path[:0] = [os.path.join(HERE, "..", "host"), os.path.join(HERE, "..", "tests", "python"),
                os.path.join(HERE, "..", "examples")]

import _trace_embree as te  # noqa: E402
from backward_scenes import scattering_canopy_scene  # noqa: E402
from absorbed_spectra_requests import par_request, static_request  # noqa: E402
from coupled_process_requests import dynamic_request, energy_balance_request, layers_scene  # noqa: E402
from demo_scene import build_demo_scene  # noqa: E402
from host_compiler import set_field_program_requirements  # noqa: E402
from joint_run_scenes import JointCube  # noqa: E402
from physiology_requests import physiology_request  # noqa: E402
from sif_requests import finalization_request, mesh_request, random_assembly_request  # noqa: E402
from turbid_process_scenes import LeafCube  # noqa: E402

NADIR = np.array([1, 0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)


def digest(value):
    h = hashlib.sha256()

    def feed(v):
        if isinstance(v, dict):
            for k in sorted(v):
                if k != "_execution":
                    h.update(str(k).encode())
                    feed(v[k])
        elif isinstance(v, (tuple, list)):
            for x in v:
                feed(x)
        else:
            h.update(np.ascontiguousarray(v).tobytes())

    feed(value)
    return h.hexdigest()[:16]


def box(lo, hi):
    v = np.array([[hi[0] if k & 1 else lo[0], hi[1] if k & 2 else lo[1], hi[2] if k & 4 else lo[2]]
                  for k in range(8)], np.float32)
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return v, np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def crowns_scene(thermal=False):
    """Periodic 10 m tile, three repetitions, two bands, ground and two box crowns: a spherical one with
    the hotspot against the x = 10 wall (it does not continue across it) and a planophile one; sun, sky."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    # ground r (2), leaf r, t (2 each), crown b leaf r, t (2 each), sun (2), sky (2)
    s.upload_spectral_params([0.2, 0.3, 0.1, 0.45, 0.05, 0.4, 0.08, 0.5, 0.06, 0.42, 1.0, 0.8, 0.05, 0.1])
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaf_a = s.add_material(14, 2, [], 1, "surface.diffuse_transmitter")
    leaf_b = s.add_material(14, 6, [], 1, "surface.diffuse_transmitter")
    s.set_optical_turbid_media([1.5, 0.8], [0, 1], [1, 1], [0.1, 0.0], [-1, 0, 1])
    s.add_instance(s.add_mesh(np.array([[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], np.float32),
                              np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], ground))
    for lo, hi, m in (((7, 2, 0.5), (10, 6, 3.0), leaf_a), ((2, 6, 1.0), (5, 9.5, 2.5), leaf_b)):
        v, t = box(lo, hi)
        s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, m))
    s.set_emitter(0, np.array([0.4, 0.2, 0.894], np.float32), 10)
    s.set_sky(12)
    s.set_repetitive(3, 10.0, 10.0)
    s.set_sensor(0, 24, 24, 10.0, 10.0, NADIR)
    s.set_measurement_plane(3.5)
    if thermal:
        s.set_thermal_mode(True, [10000.0, 11000.0])
        s.set_instance_turbid_thermal_state([0, 300, 302], [0, 295, 296], [0, 0.5, 0.4], [0.97, 0.96, 0.95])
    set_field_program_requirements(s, "thermal_surface" if thermal else "optical_surface", turbid=True)
    s.build()
    return s


def water_scene(scattering=True):
    """A homogeneous slab (z 0 to 2) over a Lambertian floor, two bands, sun and sky, nadir camera."""
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    # floor r (2); absorption, scattering, asymmetry, source (2 each); sun (2); sky (2)
    s.upload_spectral_params([0.3, 0.4, 0.2, 0.3, 0.5 if scattering else 0.0, 0.4 if scattering else 0.0,
                              0.6, 0.3, 0.01, 0.02, 1.0, 0.9, 0.05, 0.04])
    floor = s.add_material(14, 0, [], 0, "surface.lambertian")
    wall = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([0.0], [0], [1], [0.0], [-1, 0])
    s.set_homogeneous_medium(0, 2, 290.0, 0.8 if scattering else 0.5, 0.5 if scattering else 0.0)
    s.add_instance(s.add_mesh(np.array([[0, 0, -0.01], [10, 0, -0.01], [10, 10, -0.01], [0, 10, -0.01]],
                                       np.float32), np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], floor))
    v, t = box((0.5, 0.5, 0.0), (9.5, 9.5, 2.0))
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, wall))
    s.set_emitter(0, np.array([0.3, 0.1, 0.95], np.float32), 10)
    s.set_sky(12)
    s.set_sensor(0, 16, 16, 10.0, 10.0, NADIR)
    s.set_measurement_plane(2.5)
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s


def smooth_scene():
    """A wavy sheet with perturbed vertex normals and texture coordinates under a rotated and shifted
    instance (a diffuse transmitter) over a Lambertian ground, two bands, sun and sky: the hit attributes
    interpolated over a triangle."""
    rng = np.random.default_rng(3)
    n = 12
    xs, ys = np.meshgrid(np.linspace(0, 10, n), np.linspace(0, 10, n))
    v = np.stack([xs.ravel(), ys.ravel(), (0.5 * np.sin(xs) * np.cos(ys) + 1.0).ravel()], 1).astype(np.float32)
    normals = (rng.normal(size=v.shape) * 0.3 + [0, 0, 1]).astype(np.float32)
    uv = np.stack([xs.ravel() / 10, ys.ravel() / 10], 1).astype(np.float32)
    quads = [(j * n + i, j * n + i + 1, j * n + i + n + 1, j * n + i + n) for j in range(n - 1) for i in range(n - 1)]
    tris = np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)
    s = te.EmbreeSceneManager()
    s.set_num_bands(2)
    # sheet r, rb, t (2 each); ground r (2); sun (2); sky (2)
    s.upload_spectral_params([0.3, 0.2, 0.25, 0.15, 0.1, 0.05, 0.2, 0.3, 1.0, 0.9, 0.05, 0.04])
    sheet = s.add_material(14, 0, [], 0, "surface.diffuse_transmitter")
    ground = s.add_material(14, 6, [], 0, "surface.lambertian")
    c, sn = math.cos(0.3), math.sin(0.3)
    s.add_instances_xform(s.add_mesh(v, normals, tris, sheet, uv),
                          np.array([[c, -sn, 0, 1, sn, c, 0, -1, 0, 0, 1, 0.2]], np.float32))
    s.add_instance(s.add_mesh(np.array([[-20, -20, 0], [30, -20, 0], [30, 30, 0], [-20, 30, 0]], np.float32),
                              np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], ground))
    s.set_emitter(0, np.array([0.3, 0.2, 0.93], np.float32), 8)
    s.set_sky(10)
    s.set_sensor(0, 24, 24, 12.0, 12.0, NADIR)
    set_field_program_requirements(s)
    s.build()
    return s


def transport_runs(scene, bands, leaves):
    dirs = np.array([0, 0, 1, 0.5, 0, 0.866, -0.3, 0.4, 0.866], np.float32)
    runs = {
        "backward image": lambda: te.simulate_cpu(scene, spp=4, outputs=("standard_error", "event_aov",
                                                                         "scattering_order"), max_output_order=2),
        "brf": lambda: te.simulate_brf_cpu(scene, dirs, num_photons=3 * 1024 * 16, max_depth=8),
        "forward": lambda: te.simulate_forward_cpu(scene, nx=4, ny=4, layer_heights=[-5.0, 1.0, 2.0, 40.0],
                                                   num_bands=bands, num_photons=100_000, brf_directions=dirs,
                                                   num_brf_dirs=3, per_leaf=True, max_depth=8, prob_sun=0.7),
        "flux": lambda: te.simulate_flux_cpu(scene, nx=4, ny=4, num_photons=100_000, num_bands=bands,
                                             decompose=True, max_depth=8, prob_sun=0.7, max_bounces=3),
        "energy balance multiband": lambda: te.run_energy_balance_multiband_cpu(
            scene, bands, n_samples=8, sun_irradiance=[1.0] * bands, sky_diffuse_radiance=[0.1] * bands,
            sun_dir_x=0.5, sun_dir_z=0.866),
        "lidar waveform": lambda: te.simulate_lidar_cpu(scene, np.array([5, 5, 30, 8, 4, 30], np.float32),
                                                        np.array([0, 0, -1, 0.1, 0, -1], np.float32),
                                                        [0.0, 1e-3], 2, beam_samples_per_dim=4, max_range=40.0),
        "four component": lambda: te.simulate_four_component_cpu(scene, num_samples=4, terrain_instance_id=0),
    }
    if leaves:
        runs["leaf radiative transfer"] = lambda: te.run_turbid_leaf_rrt_cpu(
            scene, positions=[[8.5, 4, 1.0], [9.99, 3, 2.9], [3, 7, 2.0]],
            normals=[[0, 0, 1], [0.6, 0, 0.8], [0, 0.6, 0.8]], medium_ids=[0, 0, 1], instance_ids=[1, 1, 2],
            active_medium_offsets=[0, 0, 0, 0], active_medium_ids=[], active_instance_ids=[], n_bands=bands,
            rays_per_sample=16, sun_irradiance=[1.0] * bands, sky_diffuse_radiance=[0.1] * bands,
            medium_reflectance=[0.45] * bands, medium_back_reflectance=[0.45] * bands,
            medium_transmittance=[0.45] * bands, instance_lw_radiance=[], instance_emissivity=[],
            sun_dir_x=0.4, sun_dir_y=0.2, sun_dir_z=0.894)
    return runs


def transport_digests():
    crowns = crowns_scene()
    for product, run in transport_runs(crowns, 2, True).items():
        print(f"{'crowns':7s} {product:26s} {digest(run())}", flush=True)
    thermal = crowns_scene(thermal=True)
    print(f"{'crowns':7s} {'thermal backward image':26s} {digest(te.simulate_cpu(thermal, spp=4))}", flush=True)
    water = water_scene()
    for product, run in transport_runs(water, 2, False).items():
        print(f"{'water':7s} {product:26s} {digest(run())}", flush=True)
    absorbing = water_scene(scattering=False)
    print(f"{'water':7s} {'absorbing backward image':26s} {digest(te.simulate_cpu(absorbing, spp=4))}", flush=True)
    smooth = smooth_scene()
    runs = transport_runs(smooth, 2, False)
    for product in ("backward image", "brf", "forward", "flux", "four component"):
        print(f"{'smooth':7s} {product:26s} {digest(runs[product]())}", flush=True)


def sif_requests():
    return {"finalization": finalization_request(n=9, bands=5, selected=(0, 2, 4), partition=True, seed=1),
            "mesh source": mesh_request(n=9, excitation=6, emission=3, materials=3, seed=3),
            "instance source": random_assembly_request(samples=500, seed=5)}


def process_digests():
    plain = te.EmbreeSceneManager()
    runs = {
        "physiology solve": lambda: te.solve_physiology_cpu(plain, physiology_request(n=6, seed=2)),
        "physiology energy": lambda: te.solve_physiology_cpu(plain, physiology_request(n=6, energy=True, seed=4)),
        "absorbed par": lambda: te.extract_absorbed_par_cpu(plain, par_request(n=6, seed=1, partition=True)),
        "static photosynthesis": lambda: te.execute_photosynthesis_process_static_cpu(
            plain, static_request(n=6, seed=1, partition=True)),
    }
    sif = te.EmbreeSceneManager()
    set_field_program_requirements(sif, "sif", materials=False)
    requests = sif_requests()
    runs["sif finalization"] = lambda: te.finalize_sif_process_cpu(sif, requests["finalization"])
    runs["sif mesh source"] = lambda: te.assemble_mesh_sif_source_cpu(sif, requests["mesh source"])
    runs["sif instance source"] = lambda: te.assemble_sif_source_cpu(sif, requests["instance source"])
    for product, run in runs.items():
        print(f"{'plant':7s} {product:26s} {digest(run())}", flush=True)
    leaves = LeafCube(te, owners=2)
    radiation = leaves.radiation()
    static = leaves.static_physiology(radiation["state_token"])
    energy = leaves.energy_balance(static["state_token"])
    for product, result in (("radiation", radiation), ("static physiology", static), ("energy balance", energy)):
        print(f"{'turbid':7s} {product:26s} {digest(result)}", flush=True)
    cube = JointCube(te)
    print(f"{'joint':7s} {'thermo-physiology':26s} {digest(cube.run())}", flush=True)
    state, publication = cube.debug()
    print(f"{'joint':7s} {'published state':26s} {digest([state, publication])}", flush=True)


def vulkan_digests():
    """The Vulkan module's processes on the same requests (lavapipe when run as `make bench` runs it)."""
    try:
        import _trace_vulkan as tv
        context = tv.VulkanContext()
    except Exception as error:  # no module or no device: the CPU digests stand alone
        print(f"vulkan  unavailable: {error}", flush=True)
        return
    shader = os.path.join(os.path.dirname(tv.__file__), "trace_closest.spv")
    layers = tv.VulkanSceneManager(context, shader)
    layers.upload_spectral_params([0.5])
    material = layers.add_material(0, 0)
    for k in range(2):
        v = np.array([[0, 0, 0], [4, 0, 0], [4, 4, 0], [0, 4, 0]], np.float32) + [0, 0, 0.25 * k]
        layers.add_instance(layers.add_mesh(v, np.zeros((0, 3), np.float32),
                                            np.array([[0, 1, 2], [0, 2, 3]], np.int32), material), 0, 0, 0)
    layers.build()
    set_field_program_requirements(layers, "thermal_surface")
    cpu_layers = layers_scene(te)
    request = energy_balance_request(4, n_samples=4, max_iterations=3, sidedness=2.0, sensible_derivative=10.0)
    print(f"{'vulkan':7s} {'energy balance process':26s} "
          f"{digest(tv.execute_energy_balance_process_vulkan(layers, request))}", flush=True)
    print(f"{'layers':7s} {'energy balance process':26s} "
          f"{digest(te.execute_energy_balance_process_cpu(cpu_layers, request))}", flush=True)
    sif = tv.VulkanSceneManager(context, shader)
    set_field_program_requirements(sif, "sif", materials=False)
    requests = sif_requests()
    runs = {"sif finalization": lambda: tv.finalize_sif_process_vulkan(sif, requests["finalization"]),
            "sif mesh source": lambda: tv.assemble_mesh_sif_source_vulkan(sif, requests["mesh source"]),
            "sif instance source": lambda: tv.assemble_sif_source_vulkan(sif, requests["instance source"])}
    for product, run in runs.items():
        print(f"{'vulkan':7s} {product:26s} {digest(run())}", flush=True)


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
                                                       num_bands=bands, num_photons=200_000, brf_directions=dirs,
                                                       num_brf_dirs=3, per_leaf=True, max_depth=8),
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
    transport_digests()
    process_digests()
    vulkan_digests()


if __name__ == "__main__":
    main()
