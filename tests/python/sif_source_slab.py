"""A fluorescent slab of two bands as one turbid instance, for the instance SIF source fields on every module: its
point samples for the source assembly, the fields they give written by hand, and the scene that renders them.

The grid is 2 x 2 x 1 cells over the slab's box, with two polar bins (normal up: bin 0; horizontal: bin 1). One
sample per pair of cell and bin, with its (band 0, band 1) source and direct source."""

import numpy as np

from backward_scenes import NADIR_CAMERA, _box
from host_compiler import set_field_program_requirements

SLAB_MIN, SLAB_MAX = (-5.0, -5.0, 0.5), (5.0, 5.0, 1.5)
PAIRS = {  # (cell, bin): (source, direct source)
    (0, 0): ((1, 8), (0.5, 0)), (0, 1): ((3, 6), (0, 0.5)),
    (1, 0): ((2, 4), (1, 0)), (1, 1): ((4, 2), (0, 1)),
    (2, 0): ((5, 1), (0.5, 0.5)), (2, 1): ((7, 3), (0, 0)),
    (3, 0): ((6, 0), (0, 0)), (3, 1): ((8, 2), (1, 1)),
}
# The same fields written by hand with their axes: band first.
BY_HAND = {
    "spatial_spectra": [[[2, 3, 6, 7]], [[7, 3, 2, 1]]],  # [band, instance, cell]: cell means
    "orientation_spectra": [[[3.5, 5.5]], [[3.25, 3.25]]],  # [band, instance, bin]: bin means
    "joint_spectra": [[[[1, 3], [2, 4], [5, 7], [6, 8]]], [[[8, 6], [4, 2], [1, 3], [0, 2]]]],
    "direct_joint_spectra": [[[[0.5, 0], [1, 0], [0.5, 0], [0, 1]]], [[[0, 0.5], [0, 1], [0.5, 0], [0, 1]]]],
}
GRID = dict(bounds_min=[SLAB_MIN], bounds_max=[SLAB_MAX], grid_dims=[[2, 2, 1]], n_sif_bands=2,
            spatial_cell_stride=4, orientation_theta_bins=2, orientation_phi_bins=1)
# The boxes and the grid flat.
FLAT_GRID = dict(GRID, bounds_min=np.float32(SLAB_MIN), bounds_max=np.float32(SLAB_MAX), grid_dims=[2, 2, 1])
FIELDS = {"spatial_field": (1, 4, 2), "orientation_field": (1, 2, 2), "joint_field": (1, 4, 2, 2),
          "direct_joint_field": (1, 4, 2, 2)}  # the assembled fields with their axes, band last


def slab_samples():
    """(position, normal, instance, source, direct source) of each sample, as assembly_request takes them."""
    samples = []
    for (cell, bin_), (source, direct) in PAIRS.items():
        position = (-2.5 + 5.0 * (cell % 2), -2.5 + 5.0 * (cell // 2), 1.0)
        samples.append((position, (0.0, 0.0, 1.0) if bin_ == 0 else (1.0, 0.0, 0.0), 0, source, direct))
    return samples


def band_first(payload):
    """The slab's assembled fields (flat, band last) reshaped and with the band axis moved to the front: the one
    step from the assembly to the setter that its help() shows."""
    return {key.replace("_field", "_spectra"): np.moveaxis(payload[key].reshape(shape), -1, 0)
            for key, shape in FIELDS.items()}


def as_assembled(payload):
    """The assembled fields as the payload holds them: flat, band last (the setter reads flat fields band first)."""
    return {key.replace("_field", "_spectra"): payload[key] for key in FIELDS}


def fluorescent_slab(make):
    """The slab of spherical leaves (leaf area density 1) under a nadir camera, in SIF-only mode with the instance
    SIF spectrum (2, 1.5), in a scene of ``make()`` (either module's scene manager)."""
    s = make()
    s.set_num_bands(2)
    s.upload_spectral_params([0.0, 0.0, 1000.0, 900.0])
    leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.set_optical_turbid_media([1.0], [0], [1], [0.1], [0])
    v, t = _box(SLAB_MIN, SLAB_MAX)
    s.add_instance(s.add_mesh(v, np.tile(np.float32([0, 0, 1]), (len(v), 1)), t, leaf), 0.0, 0.0, 0.0)
    s.set_emitter(0, np.float32([0.3, 0.0, 0.9539392]), 2)
    s.set_sensor(0, 6, 6, 10.0, 10.0, NADIR_CAMERA)
    s.set_sif_only_mode(True)
    set_field_program_requirements(s, turbid=True)
    s.build()
    s.set_instance_sif_spectra(np.float32([[2.0], [1.5]]), 2)
    return s
