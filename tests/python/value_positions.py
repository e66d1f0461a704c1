"""Where the values of an array lie, as a few numbers a digest can carry beside its sums: for each axis longer than
one, the sum of the values each weighted by its place along that axis, (i + 1) / n at index i of n. A flip,
transposition or shift of cells, rows, bands, layers or primitives leaves the sum as it was and moves these. A
weight is at most 1, so a weighted sum is bounded by the sum of magnitudes and moves by no more than float rounding
moves that: a comparison within a part of the sum of magnitudes keeps its meaning. Axes of length one carry no
place, so that an array's leading or trailing unit axes do not change its numbers."""

import numpy as np


def placed_sums(values):
    """[the values' sum weighted by their place along each axis longer than one] of an array; non-finite values
    count as none (a digest counts them apart)."""
    values = np.asarray(values, np.float64)
    values = np.where(np.isfinite(values), values, 0.0)
    found = []
    for axis, n in enumerate(values.shape):
        if n > 1:
            along = np.moveaxis(values, axis, -1).reshape(-1, n).sum(axis=0)
            found.append(float(along @ ((np.arange(n) + 1.0) / n)))
    return found
