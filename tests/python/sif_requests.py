"""Requests of the SIF unit for tests and benchmarks: finalisation of per-element absorption, instance source
assembly from point samples, and mesh source assembly from excitation-emission matrices."""

import numpy as np


def finalization_request(n=3, bands=8, selected=(3, 7), partition=False, seed=0):
    """Elements alternating between material 0, material 1 and no material (-1); with `partition` the
    selected absorption is a random share of each face's total and every other element has a valid
    partition."""
    rng = np.random.default_rng(seed)
    top = rng.uniform(0.5, 2.0, (n, bands)).astype(np.float32)
    bottom = rng.uniform(0.0, 1.0, (n, bands)).astype(np.float32)
    request = {
        "absorbed_top": top,
        "absorbed_bottom": bottom,
        "material_ids": np.array([(0, 1, -1)[e % 3] for e in range(n)], np.int32),
        "material_phi_f": np.array([0.02, 0.05], np.float32),
        "selected_band_indices": np.array(selected, np.int32),
    }
    if partition:
        request["selected_absorbed_top"] = (top * rng.uniform(0.0, 1.0, top.shape)).astype(np.float32)
        request["selected_absorbed_bottom"] = (bottom * rng.uniform(0.0, 1.0, top.shape)).astype(np.float32)
        request["absorption_partition_valid"] = (np.arange(n) % 2 == 0).astype(np.uint8)
    return request


def assembly_request(samples, grid_dims, bounds_min, bounds_max, cell_stride, theta_bins=1, phi_bins=1):
    """`samples`: (position, normal, instance, source, direct source) tuples, the spectra one value per band."""
    positions, normals, ids, source, direct = zip(*samples)
    return {
        "positions": np.array(positions, np.float32).reshape(-1, 3),
        "normals": np.array(normals, np.float32).reshape(-1, 3),
        "instance_ids": np.array(ids, np.int32),
        "grid_dims": np.array(grid_dims, np.int32).reshape(-1, 3),
        "source": np.array(source, np.float32).T.copy(),
        "direct_source": np.array(direct, np.float32).T.copy(),
        "bounds_min": np.array(bounds_min, np.float32).reshape(-1, 3),
        "bounds_max": np.array(bounds_max, np.float32).reshape(-1, 3),
        "cell_stride": cell_stride,
        "theta_bins": theta_bins,
        "phi_bins": phi_bins,
    }


def random_assembly_request(samples=2000, instances=3, bands=4, grid=(4, 3, 2), cell_stride=32, theta_bins=4,
                            phi_bins=8, seed=0):
    """Samples spread over the unit boxes of `instances` instances (a few outside every box), with integer
    sources, so that every sum is exact whatever its order."""
    rng = np.random.default_rng(seed)
    return {
        "positions": rng.uniform(-0.05, 1.05, (samples, 3)).astype(np.float32),
        "normals": rng.normal(size=(samples, 3)).astype(np.float32),
        "instance_ids": rng.integers(0, instances, samples).astype(np.int32),
        "grid_dims": np.tile(np.array(grid, np.int32), (instances, 1)),
        "source": rng.integers(0, 100, (bands, samples)).astype(np.float32),
        "direct_source": rng.integers(0, 50, (bands, samples)).astype(np.float32),
        "bounds_min": np.zeros((instances, 3), np.float32),
        "bounds_max": np.ones((instances, 3), np.float32),
        "cell_stride": cell_stride,
        "theta_bins": theta_bins,
        "phi_bins": phi_bins,
    }


def mesh_request(n=4, excitation=3, emission=2, materials=2, seed=0):
    """Elements cycling through the material slots and -1; random yields, APAR and matrices."""
    rng = np.random.default_rng(seed)
    return {
        "material_slots": np.array([(list(range(materials)) + [-1])[e % (materials + 1)] for e in range(n)],
                                   np.int32),
        "phi_f": rng.uniform(0.01, 0.1, n).astype(np.float32),
        "apar_top": rng.uniform(0.0, 500.0, (n, excitation)).astype(np.float32),
        "apar_bottom": rng.uniform(0.0, 100.0, (n, excitation)).astype(np.float32),
        "forward_matrices": rng.uniform(0.0, 0.01, (materials, emission, excitation)).astype(np.float32),
        "backward_matrices": rng.uniform(0.0, 0.02, (materials, emission, excitation)).astype(np.float32),
    }


def with_changes(request, drop=(), **changes):
    """`request` without the keys in `drop` and with `changes` put in."""
    for key in drop:
        del request[key]
    request.update(changes)
    return request


UP, DOWN = (0.0, 0.0, 1.0), (0.0, 0.0, -1.0)


def edge_assembly_request():
    """Samples on inner cell edges, at and just beyond the box (within and past its tolerance), and normals on
    orientation bin edges, straight down (azimuth pi by the signed zeros), without length, and with an azimuth a
    hair below 7 pi / 4 that rounds onto that edge (a bin apart where one backend's atan2 errs by an ulp)."""
    d = 2.0 ** -21
    positions = [(0.5, 0.5, 0.5), (0.0, 0.25, 1.0), (-d, 1.0 + d, 0.75), (-4 * d, 0.5, 0.5), (1.0, 1.0, 1.0),
                 (0.75, 0.125, 0.0), (0.25, 0.75, 0.5), (0.5, 0.0, 0.25)]
    normals = [UP, DOWN, (1.0, 1.0, 0.0), (-1.0, 0.0, 0.0), (0.0, -1.0, 1.0), (0.0, 0.0, 0.0), (1.0, 0.0, 1e-8),
               (-0.0, -0.0, -2.0), (0.7071067094802856, -0.7071068286895752, 0.5)]
    samples = [(p, n, i % 2, [float(i) + 0.5, 2.0 * i], [0.25 * i, 1.0]) for i, (p, n) in
               enumerate((p, n) for p in positions for n in normals)]
    return assembly_request(samples, [(4, 2, 2), (2, 2, 1)], [[0, 0, 0], [0, 0, 0]], [[1, 1, 1], [1, 1, 1]],
                            cell_stride=16, theta_bins=2, phi_bins=8)


def noninteger_assembly_request(samples=2000, bands=4):
    """Three instances with sources that are not whole numbers."""
    request = random_assembly_request(samples=samples, instances=3, bands=bands, seed=5)
    rng = np.random.default_rng(6)
    request["source"] = rng.uniform(0.0, 3.0, request["source"].shape).astype(np.float32)
    request["direct_source"] = rng.uniform(0.0, 1.0, request["source"].shape).astype(np.float32)
    return request
