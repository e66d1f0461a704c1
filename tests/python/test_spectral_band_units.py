import threading
import time

import numpy as np
import pytest

GRID = np.arange(400.0, 701.0, 1.0, dtype=np.float32)


def with_value(value):
    """Two spectra on GRID, the second holding `value` at its last wavelength."""
    values = np.ones((2, GRID.size), np.float32)
    values[1, -1] = value
    return values


def test_irradiance_receiver_contract(te):
    assert te._irradiance_receiver_contract() == 1


def test_output_shape_and_band_means(te):
    values = np.broadcast_to(GRID, (2, 3, GRID.size))
    bands = ([400.0, 700.0], np.float32([450, 530, 550]))
    out = te._integrate_srf(values, GRID, bands, ([1.0, 1.0], [0.0, 1.0, 0.0]))
    assert out.dtype == np.float32 and out.shape == (2, 3, 2)
    # The mean wavelength of a flat band, and of a triangular one.
    np.testing.assert_allclose(out[..., 0], 550.0, rtol=1e-6)
    np.testing.assert_allclose(out[..., 1], (450 + 530 + 550) / 3, atol=0.01)
    one = te._integrate_srf(
        values=GRID, simulation_wavelengths=GRID, band_srf_wavelengths=[[400, 700]], band_srf_responses=[[1, 1]]
    )
    assert one.shape == (1,)


def test_coverage_tolerance(te):
    band = ([[400.0, 700.0]], [[1.0, 1.0]])
    te._integrate_srf([1.0, 1.0], [400.0005, 700.0], *band)
    with pytest.raises(ValueError, match="^simulation wavelengths must cover every SRF domain$"):
        te._integrate_srf([1.0, 1.0], [400.001, 700.0], *band)


@pytest.mark.parametrize(
    "values, grid, wl, resp, message",
    [
        (1.0, GRID, [[400, 700]], [[1, 1]], "SRF input must have at least one dimension"),
        (GRID, GRID[None, :], [[400, 700]], [[1, 1]], "simulation wavelengths must be one-dimensional"),
        (GRID[:-1], GRID, [[400, 700]], [[1, 1]], "SRF input's last dimension must match simulation wavelengths"),
        (GRID, GRID, [[[400, 700]]], [[1, 1]], "SRF wavelength entries must be one-dimensional"),
        (GRID, GRID, [[400, 700]], [[[1, 1]]], "SRF response entries must be one-dimensional"),
        (GRID, GRID, [], [], "SRF wavelength and response band lists must be non-empty and have equal lengths"),
        (GRID, GRID, [[500]], [[1]], "each SRF requires at least two wavelength samples"),
        (GRID, GRID, [[500, 600]], [[1, -1]], "SRF responses must be finite and non-negative"),
        ([1, 1], [400, 500], [[420, 480]], [[1, 1]], "SRF has zero overlap with simulation wavelengths"),
        # A value outside the band's support would still make the band NaN (0 * NaN).
        (with_value(np.nan), GRID, [[400, 500]], [[1, 1]], "SRF input contains a non-finite value"),
        (with_value(np.inf), GRID, [[400, 500]], [[1, 1]], "SRF input contains a non-finite value"),
        (with_value(-np.inf), GRID, [[400, 500]], [[1, 1]], "SRF input contains a non-finite value"),
    ],
)
def test_refusals(te, values, grid, wl, resp, message):
    with pytest.raises(ValueError) as e:
        te._integrate_srf(values, grid, wl, resp)
    assert str(e.value) == message


def test_band_lists_must_be_sequences(te):
    with pytest.raises(TypeError):
        te._integrate_srf(GRID, GRID, 5, [[1, 1]])


def test_releases_the_interpreter_lock(te):
    # Long enough that a held lock would stall this thread for a visible time.
    grid = np.linspace(400.0, 1400.0, 1000, dtype=np.float32)
    values = np.ones((4000, grid.size), np.float32)
    wl = [np.float32([400 + 10 * b, 720 + 10 * b]) for b in range(40)]
    resp = [np.float32([1, 1])] * len(wl)
    window = {}
    done = threading.Event()

    def work():
        window["start"] = time.perf_counter()
        te._integrate_srf(values, grid, wl, resp)
        window["end"] = time.perf_counter()
        done.set()

    ticks = []
    worker = threading.Thread(target=work)
    worker.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    # A held lock would stop this thread for the whole call: it would tick a few times at most
    # (on a busy machine the ticks come unevenly, so their count is the robust measure).
    inside = [t for t in ticks if window["start"] < t < window["end"]]
    assert len(inside) > 100, len(inside)

