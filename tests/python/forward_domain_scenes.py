"""The area a forward photon run covers, on every module: a Lambertian plane under a sun at nadir, with a sensor
extent and a tile that differ. Over a plane of reflectance RHO that covers the area S the photons enter by, the grid
holds (1 - RHO) * E * S, and its 2 x 2 cells split it by where the plane lies in the map (from the world origin,
what lies outside counted in the edge cells). Then the light entering, on every module: a black plane under a sun at
several angles or a sky alone absorbs all of it (BLACK_CASES)."""

import math

import numpy as np

from host_compiler import set_field_program_requirements
from scene_fixtures import add_quad, looking_down

RHO, E = 0.5, 1.0
LAYERS = np.float32([-1, 1])

# name: (plane from lo to hi in x and y, the sensor's orthographic extent, set_repetitive arguments or None,
#        S and the map extent on the CPU and Vulkan modules, the same on the OptiX module)
CASES = {
    # A bounded scene takes the light on its own footprint, whatever the sensor sees.
    "bounded, sensor smaller than the plane": ((-50.0, 50.0), 10.0, None, (10000.0, 10.0), (10000.0, 10.0)),
    # A periodic scene takes it over the tile, on OptiX over the sensor's extent wrapped into the tile.
    "periodic, sensor larger than the tile": ((0.0, 10.0), 20.0, (4, 10.0, 10.0), (100.0, 10.0), (400.0, 20.0)),
    # Tile sizes without repetitions: bounded, but the CPU and Vulkan maps span the tile.
    "tile without repetitions": ((-50.0, 50.0), 20.0, (0, 10.0, 10.0), (10000.0, 10.0), (10000.0, 20.0)),
}


def plane(make, case):
    """The built scene of `case`: one band, irradiance E, the sensor looking down from above the origin."""
    (lo, hi), ortho, tile, _, _ = CASES[case]
    s = make()
    s.set_num_bands(1)
    s.upload_spectral_params([RHO, E])
    material = s.add_material(14, 0, [], 0, "surface.lambertian")
    add_quad(s, [[lo, lo, 0], [hi, lo, 0], [hi, hi, 0], [lo, hi, 0]], material, np.tile(np.float32([0, 0, 1]), (4, 1)))
    s.set_emitter(0, np.float32([0, 0, 1]), 1)
    if tile is not None:
        s.set_repetitive(*tile)
    s.set_sensor(0, 8, 8, ortho, ortho, looking_down(0.0, 0.0))
    set_field_program_requirements(s, "optical_flux")
    s.build()
    return s


def expected_cells(case, optix=False):
    """S and the expected 2 x 2 grid (ny, nx): each cell holds the plane's share of the absorbed light in it, the
    plane beyond the map counted in the edge cells."""
    (lo, hi), _, tile, cpu, gpu = CASES[case]
    area, extent = gpu if optix else cpu
    periodic = tile is not None and tile[0] > 0
    span = (0.0, tile[1]) if periodic else (lo, hi)  # where the absorbing plane lies, tile coordinates if periodic
    cut = min(max(extent / 2, span[0]), span[1])
    share = np.array([cut - span[0], span[1] - cut]) / (span[1] - span[0])
    return area, (1 - RHO) * E * area * np.outer(share, share)


def check_cells(got, cells, power, num_photons):
    """A 2 x 2 map and its total against the expected ones within 4 standard errors: a photon leaves at most its
    whole power in a cell, so the spread of a tally with mean share m of the light entering, `power`, is at most that
    of all-or-nothing tallies, power * sqrt(m (1 - m) / n)."""
    assert got.shape == (2, 2)

    def bound(expected):
        m = expected / power
        return 4 * power * math.sqrt(max(m * (1 - m), 0.0) / num_photons) + 1e-5 * power

    assert abs(got.sum() - cells.sum()) <= bound(cells.sum()), (got.sum(), cells.sum())
    for iy in range(2):
        for ix in range(2):
            assert abs(got[iy, ix] - cells[iy, ix]) <= bound(cells[iy, ix]), (iy, ix, got, cells)


def check_grid(grid, case, num_photons, optix=False):
    """A forward run's 2 x 2 grid of one layer and band."""
    area, cells = expected_cells(case, optix)
    check_cells(np.asarray(grid)[0, :, :, 0], cells, E * area, num_photons)


def check_downwelling(downwelling, case, num_photons):
    """A flux run's 2 x 2 downwelling map: the map spans the tile, else the sensor's extent (10 m in every case
    here, on OptiX too), and each cell of open ground receives E times its area, whatever area S the photons
    entered by (S sets only the spread)."""
    (lo, hi), _, tile, _, _ = CASES[case]
    periodic = tile is not None and tile[0] > 0
    area = tile[1] * tile[2] if periodic else (hi - lo) ** 2
    extent = tile[1] if tile is not None else CASES[case][1]
    check_cells(np.asarray(downwelling)[:, :, 0], np.full((2, 2), E * extent * extent / 4), E * area, num_photons)


# A black plane over [0, 10]^2 (a bounded scene: S = 100 m2, its footprint), the sensor's 10 m extent over it, under
# one light: it absorbs all the light entering, at every sun angle, E * cos(zenith) * S of a sun or pi * L * S of a
# uniform sky alone, split evenly over the 2 x 2 cells.
# name: (sun zenith in degrees at azimuth 30 degrees, a sky of radiance L set, prob_sun)
L_SKY = 0.2
BLACK_CASES = {
    "sun at 0": (0.0, False, 1.0),
    "sun at 45": (45.0, False, 1.0),
    "sun at 80": (80.0, False, 1.0),
    "sky alone": (30.0, True, 0.0),
    # Without a sky every photon is a sun photon, whatever prob_sun.
    "sun at 0, prob_sun 0, no sky": (0.0, False, 0.0),
}


def black_plane(make, case):
    """The built scene of `case`."""
    zenith, sky, _ = BLACK_CASES[case]
    t, p = math.radians(zenith), math.radians(30.0)
    s = make()
    s.set_num_bands(1)
    s.upload_spectral_params([0.0, E, L_SKY])
    material = s.add_material(14, 0, [], 0, "surface.lambertian")
    add_quad(s, [[0, 0, 0], [10, 0, 0], [10, 10, 0], [0, 10, 0]], material, np.tile(np.float32([0, 0, 1]), (4, 1)))
    s.set_emitter(0, np.float32([math.sin(t) * math.cos(p), math.sin(t) * math.sin(p), math.cos(t)]), 1)
    if sky:
        s.set_sky(2)
    s.set_sensor(0, 8, 8, 10.0, 10.0, looking_down(5.0, 5.0))
    set_field_program_requirements(s, "optical_flux")
    s.build()
    return s


def black_power(case):
    """The light entering the black plane of `case`."""
    zenith, sky, _ = BLACK_CASES[case]
    return math.pi * L_SKY * 100.0 if sky else E * np.float32(math.cos(math.radians(zenith))) * 100.0


def black_prob_sun(case):
    return BLACK_CASES[case][2]


def check_black(case, num_photons, grid, downwelling, incident=None):
    """A forward run's 2 x 2 grid of one layer and band and a flux run's downwelling map on the black plane of
    `case` each hold the light entering, a quarter per cell; `incident`, where the run returns it, is that light."""
    power = black_power(case)
    cells = np.full((2, 2), power / 4)
    check_cells(np.asarray(grid)[0, :, :, 0], cells, power, num_photons)
    check_cells(np.asarray(downwelling)[:, :, 0], cells, power, num_photons)
    if incident is not None:
        assert abs(incident[0] - power) <= 1e-5 * power, (incident[0], power)
