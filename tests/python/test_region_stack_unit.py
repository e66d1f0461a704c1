import pytest


def test_crossings_toggle_regions(te):
    f = te._medium_region_stack_transitions
    assert f([]) == []
    crossings = [(1, 5, 1.5), (2, 7, 2.5), (1, 5, 3.5), (2, 7, 4.5)]
    assert f(crossings=crossings) == [(0, 0, 1, 1.5), (0, 1, 2, 2.5), (1, 0, 1, 1.5), (1, 0, 0, 2.5)]


def test_ninth_open_region_overflows(te):
    crossings = [(0, r, float(r)) for r in range(9)] + [(0, 2, 9.0), (0, 8, 10.0)]
    out = te._medium_region_stack_transitions(crossings)
    assert out[:8] == [(0, r, r + 1, float(r)) for r in range(8)]
    assert out[8] == (2, -1, 8, 0.0)
    assert out[9:] == [(1, 2, 7, 2.0), (0, 7, 8, 10.0)]


def test_refuses_other_than_triples(te):
    with pytest.raises(TypeError):
        te._medium_region_stack_transitions([(1, 2)])
