"""Hotspot of explicit square leaves against the turbid-medium form of the same canopy.

Builds one canopy twice on a periodic tile over a Lambertian ground: once as explicit square
leaves of side s (random positions, spherical leaf angles) and once as a turbid medium with the
same leaf area index, leaf optics and leaf angles, for several values of the medium's
`leaf_characteristic_length`. Renders the reflectance factor across the principal plane through
the hotspot with `simulate_brf_cpu` and writes out/hotspot_leaf_length.png (`--out` for another path;
the copy in docs/ is the figure the documentation shows).
"""

import argparse
import math
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host"))  # the requirements helper and the host stand-in

import matplotlib  # noqa: E402
import numpy as np  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import _trace_embree as te  # noqa: E402
from host_compiler import set_field_program_requirements  # noqa: E402

TILE = 20.0  # periodic tile side, m: 80000 leaves, so one random placement stands for the mean
CANOPY = (0.1, 1.1)  # canopy layer bottom and top, m
LEAF_SIDE = 0.1  # side s of the explicit square leaves, m
LAI = 2.0
SUN_ZENITH_DEG = 30.0
SUN_IRRADIANCE = 1.0
# Two bands: red (dark leaves) and near infrared (bright leaves).
BANDS = ("red", "near infrared")
GROUND_REFLECTANCE = (0.15, 0.25)
LEAF_REFLECTANCE = (0.05, 0.45)
LEAF_TRANSMITTANCE = (0.03, 0.45)
SPHERICAL = 0  # leaf angle type of the turbid medium
# Enough tile crossings for a grazing path through the canopy; escaping rays stop wrapping after that.
REPETITIONS = 40


def spectral_table():
    """Ground reflectance, leaf reflectance (front, back), leaf transmittance, sun: one block per band."""
    table = list(GROUND_REFLECTANCE) + list(LEAF_REFLECTANCE) + list(LEAF_REFLECTANCE) + list(LEAF_TRANSMITTANCE)
    return table + [SUN_IRRADIANCE] * len(BANDS)


def square_leaves(rng, side=LEAF_SIDE):
    """Square leaves filling the tile to LAI at random positions, normals spherically distributed.

    A leaf that overhangs a tile edge is repeated on the opposite side so the canopy is periodic.
    """
    count = int(round(LAI * TILE * TILE / (side * side)))
    centres = np.column_stack([rng.uniform(0, TILE, count), rng.uniform(0, TILE, count),
                               rng.uniform(CANOPY[0], CANOPY[1], count)])
    # Spherical leaf angles: the normal's cosine is uniform, its azimuth too.
    cos_t = rng.uniform(0, 1, count)
    sin_t = np.sqrt(1 - cos_t ** 2)
    phi = rng.uniform(0, 2 * np.pi, count)
    normal = np.column_stack([sin_t * np.cos(phi), sin_t * np.sin(phi), cos_t])
    helper = np.where(np.abs(normal[:, :1]) > 0.9, [[0.0, 1.0, 0.0]], [[1.0, 0.0, 0.0]])
    a = np.cross(normal, helper)
    a /= np.linalg.norm(a, axis=1, keepdims=True)
    b = np.cross(normal, a)
    spin = rng.uniform(0, 2 * np.pi, count)[:, None]  # the square's own rotation in its plane
    a, b = np.cos(spin) * a + np.sin(spin) * b, -np.sin(spin) * a + np.cos(spin) * b
    h = side / 2
    corners = np.stack([centres - h * a - h * b, centres + h * a - h * b,
                        centres + h * a + h * b, centres - h * a + h * b], axis=1)  # (count, 4, 3)
    copies = [corners]
    for dx in (-TILE, 0.0, TILE):
        for dy in (-TILE, 0.0, TILE):
            if dx == 0.0 and dy == 0.0:
                continue
            shifted = corners + np.array([dx, dy, 0.0])
            lo, hi = shifted.min(axis=1), shifted.max(axis=1)
            inside = (hi[:, 0] > 0) & (lo[:, 0] < TILE) & (hi[:, 1] > 0) & (lo[:, 1] < TILE)
            copies.append(shifted[inside])
    quads = np.concatenate(copies)
    vertices = quads.reshape(-1, 3).astype(np.float32)
    first = 4 * np.arange(len(quads))[:, None]
    tris = np.concatenate([first + [0, 1, 2], first + [0, 2, 3]]).astype(np.int32)
    return vertices, tris, count


def base_scene():
    s = te.EmbreeSceneManager()
    s.set_num_bands(len(BANDS))
    s.upload_spectral_params(spectral_table())
    nb = len(BANDS)
    ground = s.add_material(14, 0, [], 0, "surface.lambertian")
    leaf = s.add_material(14, nb, [], 0, "surface.diffuse_transmitter")
    s.add_instance(s.add_mesh(np.array([[0, 0, 0], [TILE, 0, 0], [TILE, TILE, 0], [0, TILE, 0]], np.float32),
                              np.zeros((0, 3)), [[0, 1, 2], [0, 2, 3]], ground))
    th = math.radians(SUN_ZENITH_DEG)
    s.set_emitter(0, [math.sin(th), 0.0, math.cos(th)], 4 * nb)
    s.set_repetitive(REPETITIONS, TILE, TILE)
    s.set_measurement_plane(CANOPY[1] + 0.5)
    s.set_sensor(0, 32, 32, TILE, TILE, np.array([1, 0, 0, TILE / 2, 0, 1, 0, TILE / 2, 0, 0, 1, 10, 0, 0, 0, 1],
                                                  np.float32))
    return s, leaf


def explicit_scene(rng):
    s, leaf = base_scene()
    v, t, count = square_leaves(rng)
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, leaf))
    set_field_program_requirements(s)
    s.build()
    return s, count


def turbid_scene(length):
    s, leaf = base_scene()
    s.set_optical_turbid_media([LAI / (CANOPY[1] - CANOPY[0])], [SPHERICAL], [1], [length], [-1, 0])
    v, t = unit_cube()  # the medium's closed boundary, normals pointing out
    v = (v * np.array([TILE, TILE, CANOPY[1] - CANOPY[0]]) + [0, 0, CANOPY[0]]).astype(np.float32)
    s.add_instance(s.add_mesh(v, np.zeros((0, 3)), t, leaf))
    set_field_program_requirements(s, turbid=True)
    s.build()
    return s


def unit_cube():
    """A closed unit cube [0, 1]^3 of 12 outward-facing triangles."""
    v = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], np.float32)
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return v, np.array([t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))], np.int32)


def principal_plane(zeniths_deg):
    """View directions in the sun's vertical plane; positive zenith on the sun's side (backscatter)."""
    z = np.radians(zeniths_deg)
    return np.column_stack([np.sin(z), np.zeros_like(z), np.cos(z)]).astype(np.float32)


def reflectance_factor(scene, directions, spp):
    """pi * radiant intensity of the footprint over the solar irradiance on it, per band."""
    n = len(directions)
    intensity = te.simulate_brf_cpu(scene, directions.ravel(), num_photons=n * 1024 * spp, max_depth=16)["brf"]
    footprint = TILE * TILE * directions[:, 2:3]
    return math.pi * intensity / (SUN_IRRADIANCE * math.cos(math.radians(SUN_ZENITH_DEG)) * footprint)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(HERE, "..", "out", "hotspot_leaf_length.png"),
                        help="path of the figure")
    parser.add_argument("--spp", type=int, default=128, help="samples per pixel of each 32x32 BRF render")
    parser.add_argument("--seed", type=int, default=3)
    args = parser.parse_args()

    # Dense near the hotspot, whose peak is a cusp.
    zeniths = np.union1d(np.union1d(np.arange(-60.0, 61.0, 5.0), np.arange(20.0, 41.0, 1.0)),
                         np.arange(27.0, 33.1, 0.5))
    directions = principal_plane(zeniths)
    lengths = [0.0, LEAF_SIDE / 4, LEAF_SIDE / 3, LEAF_SIDE / 2, LEAF_SIDE]

    t0 = time.perf_counter()
    scene, count = explicit_scene(np.random.default_rng(args.seed))
    explicit = reflectance_factor(scene, directions, args.spp)
    print(f"explicit: {count} leaves of side {LEAF_SIDE} m, {scene.total_triangles()} triangles, "
          f"{time.perf_counter() - t0:.1f} s")
    turbid = {}
    for length in lengths:
        t1 = time.perf_counter()
        turbid[length] = reflectance_factor(turbid_scene(length), directions, args.spp)
        print(f"turbid, leaf_characteristic_length {length:.4f} m: {time.perf_counter() - t1:.1f} s")

    near = np.abs(zeniths - SUN_ZENITH_DEG) <= 10.0
    hotspot = zeniths == SUN_ZENITH_DEG
    for b, band in enumerate(BANDS):
        print(f"{band}: explicit leaves give {explicit[hotspot, b][0]:.4f} at the hotspot")
        for length in lengths:
            r = turbid[length][:, b]
            rms = float(np.sqrt(np.mean((r[near] - explicit[near, b]) ** 2)))
            print(f"  turbid, length {length:.4f} m: {r[hotspot][0]:.4f} at the hotspot, "
                  f"rms difference within 10 deg of it {rms:.4f}, mean relative difference over the plane "
                  f"{float(np.mean(r / explicit[:, b] - 1)):+.3f}")

    fig, axes = plt.subplots(1, len(BANDS), figsize=(11, 4.2), constrained_layout=True)
    colours = ["0.55", "tab:blue", "tab:green", "tab:orange", "tab:red"]
    for b, (ax, band) in enumerate(zip(axes, BANDS)):
        ax.plot(zeniths, explicit[:, b], "k.-", lw=1.6, ms=5, label=f"explicit square leaves, s = {LEAF_SIDE:g} m")
        for length, colour in zip(lengths, colours):
            name = "0" if length == 0 else f"s/{round(LEAF_SIDE / length):d}" if length < LEAF_SIDE else "s"
            ax.plot(zeniths, turbid[length][:, b], "-", color=colour, lw=1.2,
                    label=f"turbid, leaf_characteristic_length = {name}")
        ax.axvline(SUN_ZENITH_DEG, color="0.6", ls=":", lw=1)
        ax.set_title(f"{band}: leaf R {LEAF_REFLECTANCE[b]}, T {LEAF_TRANSMITTANCE[b]}, "
                     f"ground {GROUND_REFLECTANCE[b]}", fontsize=10)
        ax.set_xlabel("view zenith in the principal plane (deg; + = sun side)")
        ax.set_ylabel("reflectance factor")
        ax.grid(alpha=0.3)
    axes[0].legend(fontsize=8, loc="upper left")
    fig.suptitle(f"LAI {LAI:g}, spherical leaves, canopy {CANOPY[1] - CANOPY[0]:g} m deep on a {TILE:g} m periodic "
                 f"tile, sun zenith {SUN_ZENITH_DEG:g} deg (dotted line: hotspot)", fontsize=11)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    fig.savefig(args.out, dpi=110)
    print(f"wrote {os.path.relpath(args.out)} in {time.perf_counter() - t0:.1f} s")


if __name__ == "__main__":
    main()
