"""Cases of the passive source contract, which every backend evaluates alike: (mode, values, source mode name,
radiance) and (mode, values, refusal)."""

import math

import numpy as np

RESERVED = "reserved passive source mode"
BAD_VALUES = "passive source values must be finite and non-negative"

RADIANCES = [
    (0, (2.0, 5.0, 7.0), "reflected_solar", 2.0),
    (1, (2.0, 5.0, 7.0), "thermal", float(np.float32(5.0) * np.float32(1 / math.pi))),
    (2, (2.0, 5.0, 7.0), "sif", 7.0),
    (1, (0.0, math.pi, 0.0), "thermal", 1.0),
    (2, (0.0, 0.0, 0.0), "sif", 0.0),
]

REFUSALS = [
    (3, (1.0, 1.0, 1.0), RESERVED),
    (-1, (-1.0, 1.0, 1.0), RESERVED),
    (2**31 - 1, (1.0, 1.0, 1.0), RESERVED),
    (0, (2.0, 5.0, -1.0), BAD_VALUES),
    (2, (1.0, math.inf, 1.0), BAD_VALUES),
    (1, (math.nan, 1.0, 1.0), BAD_VALUES),
]
REFUSAL_IDS = ["mode 3", "mode -1 with a negative value", "largest mode", "unused negative value",
               "unused infinity", "unused NaN"]
