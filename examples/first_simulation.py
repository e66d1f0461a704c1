"""A first simulation: a Lambertian plane under the sun and a uniform sky, seen in two bands by a
nadir camera and from four view directions; each result is turned into a reflectance factor and
compared with the plane's own reflectance. Run from the repository root after `make build`:

    PYTHONPATH=build/python:host .venv/bin/python examples/first_simulation.py
"""

import hashlib
import math

import numpy as np

import _trace_embree as te

REFLECTANCE = [0.08, 0.45]  # red and near infrared
SUN = [1000.0, 1000.0]  # E: irradiance on a plane normal to the sun, W m-2 nm-1
SKY = [50.0, 50.0]  # L: radiance of a uniform sky, W m-2 sr-1 nm-1
SUN_ZENITH = math.radians(30.0)
SIDE = 10.0  # the camera's footprint is SIDE x SIDE metres


def build_scene(scene):
    """Fills and builds an empty scene of any of the three modules."""
    scene.set_num_bands(2)
    # One table of spectral values: the material, the sun and the sky point into it by offset.
    scene.upload_spectral_params(np.array(REFLECTANCE + SUN + SKY, np.float32))
    plane = scene.add_material(14, 0, [], 0, "surface.lambertian")  # reflectance at offset 0
    vertices = np.array([[-50, -50, 0], [50, -50, 0], [50, 50, 0], [-50, 50, 0]], np.float32)
    normals = np.array([[0, 0, 1]] * 4, np.float32)  # one per vertex (the GPU modules need them)
    mesh = scene.add_mesh(vertices, normals, np.array([[0, 1, 2], [0, 2, 3]], np.int32), plane)
    scene.add_instance(mesh, 0.0, 0.0, 0.0)  # one copy, not moved
    to_sun = np.array([math.sin(SUN_ZENITH), 0, math.cos(SUN_ZENITH)], np.float32)
    scene.set_emitter(0, to_sun, 2)  # the sun: direction towards it, irradiance at offset 2
    scene.set_sky(4)  # uniform sky radiance at offset 4
    # Orthographic camera 10 m up, looking down (-z): 16 x 16 pixels over SIDE x SIDE metres.
    camera = np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1], np.float32)
    scene.set_sensor(0, 16, 16, SIDE, SIDE, camera)
    # What the host package's field-program compiler declares for untextured materials on meshes.
    scene.set_field_program_requirements(
        workflow="optical_surface", profile="constant", value_types=0, representations=0, mappings=0,
        filters=0, wraps=0, quantities=0, models=0x1, domains=0x1, requires_footprint=False,
        semantic_version=1, identity_sha256=hashlib.sha256(b"first simulation").hexdigest())
    scene.build()
    return scene


def main():
    scene = build_scene(te.EmbreeSceneManager())
    ground = np.array(SUN) * math.cos(SUN_ZENITH) + math.pi * np.array(SKY)  # irradiance on the ground

    # Radiance image (height x width x bands) with the standard error of each pixel.
    image = te.simulate_cpu(scene, spp=64, max_depth=4, outputs=["radiance", "standard_error"])
    mean = image["payload"].mean(axis=(0, 1))
    error = np.sqrt((image["standard_error"].astype(np.float64) ** 2).sum(axis=(0, 1))) / (16 * 16)
    print("image reflectance factor:", np.round(math.pi * mean / ground, 4), "+/-", np.round(math.pi * error / ground, 4))

    # BRF: a radiant intensity per view direction and band (W sr-1 nm-1).
    views = [(0, 0), (20, 0), (40, 90), (60, 180)]  # view zenith and azimuth, degrees
    directions = np.array([[math.sin(math.radians(z)) * math.sin(math.radians(a)),
                            math.sin(math.radians(z)) * math.cos(math.radians(a)),
                            math.cos(math.radians(z))] for z, a in views], np.float32)
    brf = te.simulate_brf_cpu(scene, directions.ravel(), num_photons=64 * 1024, max_depth=4)["brf"]
    for (z, a), d, intensity in zip(views, directions, brf):
        factor = math.pi * intensity / (ground * SIDE * SIDE * d[2])
        print(f"BRF reflectance factor at view zenith {z}, azimuth {a}:", np.round(factor, 4))
    print("closed form (the plane's reflectance):", np.round(REFLECTANCE, 4))


if __name__ == "__main__":
    main()
