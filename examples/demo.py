"""The main job: renders the demo scene on the CPU backend, writes a nadir image (PNG) and
the scene's BRF over a few view directions (CSV), and says where they went."""

import argparse
import math
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # the requirements helper and the host stand-in

import numpy as np  # noqa: E402
from matplotlib import image as mpimg  # noqa: E402

import _trace_embree as te  # noqa: E402
from demo_scene import BANDS_NM, SIZE, SKY_RADIANCE, SUN_IRRADIANCE, SUN_ZENITH_DEG, build_demo_scene  # noqa: E402
from host_compiler import set_field_program_requirements  # noqa: E402


def to_display(radiance, white):
    """Linear radiance to 8-bit sRGB with a simple exposure (white maps to 1)."""
    x = np.clip(radiance / white, 0.0, 1.0)
    srgb = np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)
    return (srgb * 255 + 0.5).astype(np.uint8)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(HERE, "..", "out"), help="output directory")
    parser.add_argument("--size", type=int, default=256, help="image width and height in pixels")
    parser.add_argument("--spp", type=int, default=32, help="samples per pixel")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    t0 = time.perf_counter()
    scene = build_demo_scene(te, set_field_program_requirements, image_size=args.size)
    print(f"{te.__doc__} {te.__version__}: {scene.num_instances()} instances, {scene.n_primitives()} primitives")

    t1 = time.perf_counter()
    image = te.simulate_cpu(scene, spp=args.spp, max_depth=8, outputs=["radiance", "standard_error"])
    t2 = time.perf_counter()
    radiance = image["payload"][::-1, :, ::-1]  # rows north-up; bands blue, green, red -> R, G, B
    png = os.path.join(args.out, "demo_nadir.png")
    mpimg.imsave(png, to_display(radiance, white=float(np.percentile(radiance, 99.5))))
    rel_se = float(np.mean(image["standard_error"]) / max(float(np.mean(image["payload"])), 1e-12))
    print(f"image: {args.size}x{args.size}, {args.spp} spp in {t2 - t1:.2f} s "
          f"(mean relative standard error {rel_se:.3f}) -> {os.path.relpath(png)}")

    zeniths = [0, 20, 40, 60]
    azimuths = [0, 90, 180, 270]
    directions = []
    for z in zeniths:
        for a in ([0] if z == 0 else azimuths):
            zr, ar = math.radians(z), math.radians(a)
            directions.append((z, a, [math.sin(zr) * math.sin(ar), math.sin(zr) * math.cos(ar), math.cos(zr)]))
    flat = np.array([d for _, _, d in directions], np.float32).ravel()
    brf = te.simulate_brf_cpu(scene, flat, num_photons=len(directions) * 1024 * 64, max_depth=8)["brf"]
    t3 = time.perf_counter()
    # Reflectance factor: pi * radiant intensity of the footprint over the irradiance on the
    # footprint (direct sun plus the uniform sky's pi * L), per unit projected area.
    irradiance = np.array(SUN_IRRADIANCE) * math.cos(math.radians(SUN_ZENITH_DEG)) + math.pi * np.array(SKY_RADIANCE)
    csv = os.path.join(args.out, "demo_brf.csv")
    with open(csv, "w") as f:
        f.write("view_zenith_deg,view_azimuth_deg," + ",".join(f"brf_{int(w)}nm" for w in BANDS_NM) + "\n")
        for (z, a, d), row in zip(directions, brf):
            factor = math.pi * row / (irradiance * SIZE * SIZE * d[2])
            f.write(f"{z},{a}," + ",".join(f"{v:.5f}" for v in factor) + "\n")
    print(f"BRF: {len(directions)} view directions in {t3 - t2:.2f} s -> {os.path.relpath(csv)}")
    print(f"total {t3 - t0:.2f} s")


if __name__ == "__main__":
    main()
