"""The demo scene: an undulating terrain with a stand of instanced trees (leaf crowns and
trunks), lit by the sun and a uniform sky, in three visible bands (blue, green, red)."""

import math

import numpy as np

NO_NORMALS = np.zeros((0, 3), np.float32)
BANDS_NM = [470.0, 550.0, 660.0]
SIZE = 40.0  # the scene tile is SIZE x SIZE metres
SUN_IRRADIANCE = [1.55, 1.85, 1.55]  # W m-2 nm-1, per band
SKY_RADIANCE = [0.12, 0.08, 0.04]  # W m-2 sr-1 nm-1, uniform over the sky
SUN_ZENITH_DEG = 35.0


def terrain_mesh(cells=40, relief=0.5):
    """A square grid of cells x cells quads spanning [0, SIZE]^2, facing +z."""
    xs = np.linspace(0.0, SIZE, cells + 1)
    gx, gy = np.meshgrid(xs, xs)
    gz = relief * np.sin(2 * np.pi * gx / SIZE) * np.cos(2 * np.pi * gy / SIZE)
    vertices = np.stack([gx.ravel(), gy.ravel(), gz.ravel()], axis=1).astype(np.float32)
    q = (np.arange(cells)[None, :] + (cells + 1) * np.arange(cells)[:, None]).ravel()
    tris = np.concatenate([np.stack([q, q + 1, q + cells + 2], 1), np.stack([q, q + cells + 2, q + cells + 1], 1)])
    return vertices, tris.astype(np.int32)


def terrain_height(x, y, relief=0.5):
    return relief * math.sin(2 * math.pi * x / SIZE) * math.cos(2 * math.pi * y / SIZE)


def crown_mesh(height=6.0, radius=1.8, segments=16, rings=6):
    """A closed ellipsoidal crown above a trunk, centred on the z axis."""
    zc, rz = 0.62 * height, 0.38 * height
    verts = [[0.0, 0.0, zc - rz]]
    for i in range(1, rings):
        phi = math.pi * i / rings
        for j in range(segments):
            th = 2 * math.pi * j / segments
            verts.append([radius * math.sin(phi) * math.cos(th), radius * math.sin(phi) * math.sin(th),
                          zc - rz * math.cos(phi)])
    verts.append([0.0, 0.0, zc + rz])
    top = len(verts) - 1
    tris = [[0, 1 + (j + 1) % segments, 1 + j] for j in range(segments)]
    for i in range(rings - 2):
        a, b = 1 + i * segments, 1 + (i + 1) * segments
        for j in range(segments):
            j1 = (j + 1) % segments
            tris += [[a + j, a + j1, b + j1], [a + j, b + j1, b + j]]
    last = 1 + (rings - 2) * segments
    tris += [[last + j, last + (j + 1) % segments, top] for j in range(segments)]
    return np.array(verts, np.float32), np.array(tris, np.int32)


def trunk_mesh(height=6.0, width=0.25):
    h, w = 0.3 * height, width / 2
    v = np.array([[x, y, z] for z in (0.0, h) for y in (-w, w) for x in (-w, w)], np.float32)
    quads = [(0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    t = []
    for a, b, c, d in quads:
        t += [[a, b, c], [a, c, d]]
    return v, np.array(t, np.int32)


def tree_transforms(count=25, seed=7):
    """Row-major 3x4 transforms placing trees with random size and heading on the terrain."""
    rng = np.random.default_rng(seed)
    side = int(np.ceil(np.sqrt(count)))
    xforms = np.zeros((count, 12), np.float32)
    for i in range(count):
        cx = (i % side + 0.5) * SIZE / side + rng.uniform(-1.5, 1.5)
        cy = (i // side + 0.5) * SIZE / side + rng.uniform(-1.5, 1.5)
        s = rng.uniform(0.7, 1.3)
        a = rng.uniform(0, 2 * np.pi)
        c, sn = np.cos(a), np.sin(a)
        xforms[i] = [s * c, -s * sn, 0, cx, s * sn, s * c, 0, cy, 0, 0, s, terrain_height(cx, cy) - 0.05]
    return xforms


def build_demo_scene(te, field_program_requirements, image_size=256, sun_zenith_deg=SUN_ZENITH_DEG,
                     sun_azimuth_deg=135.0):
    """Builds the scene; `field_program_requirements(scene)` stands in for the host's compiler."""
    scene = te.EmbreeSceneManager()
    b = len(BANDS_NM)
    # Spectral table: soil, leaf (reflectance, back reflectance, transmittance), bark, sun, sky.
    soil = [0.08, 0.12, 0.18]
    leaf = [0.05, 0.12, 0.05] + [0.05, 0.10, 0.05] + [0.02, 0.10, 0.03]
    bark = [0.10, 0.12, 0.15]
    sun = SUN_IRRADIANCE
    sky = SKY_RADIANCE
    table = soil + leaf + bark + sun + sky
    offsets = np.cumsum([0, len(soil), len(leaf), len(bark), len(sun)])
    scene.set_num_bands(b)
    scene.set_thermal_mode(False, BANDS_NM)
    scene.upload_spectral_params(np.array(table, np.float32))
    soil_m = scene.add_material(14, int(offsets[0]), [], 0, "surface.lambertian")
    leaf_m = scene.add_material(14, int(offsets[1]), [], 1, "surface.diffuse_transmitter")
    bark_m = scene.add_material(14, int(offsets[2]), [], 0, "surface.lambertian")

    tv, tt = terrain_mesh()
    scene.add_instance(scene.add_mesh(tv, NO_NORMALS, tt, material_id=soil_m))
    xforms = tree_transforms()
    cv, ct = crown_mesh()
    scene.add_instances_xform(scene.add_mesh(cv, NO_NORMALS, ct, material_id=leaf_m), xforms)
    kv, kt = trunk_mesh()
    scene.add_instances_xform(scene.add_mesh(kv, NO_NORMALS, kt, material_id=bark_m), xforms)

    zen, azi = math.radians(sun_zenith_deg), math.radians(sun_azimuth_deg)
    scene.set_emitter(0, [math.sin(zen) * math.sin(azi), math.sin(zen) * math.cos(azi), math.cos(zen)],
                      int(offsets[3]))
    scene.set_sky(int(offsets[4]))
    camera = np.array([1, 0, 0, SIZE / 2, 0, 1, 0, SIZE / 2, 0, 0, 1, 50.0, 0, 0, 0, 1], np.float32)
    scene.set_sensor(0, image_size, image_size, SIZE, SIZE, camera)
    scene.set_repetitive(8, SIZE, SIZE)
    field_program_requirements(scene)
    scene.build()
    return scene
