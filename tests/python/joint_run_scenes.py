"""A joint thermo-physiology run over the turbid leaf cube: a Farquhar leaf on cube primitive 0 and one owner element
of the cube's turbid domain, started from the domain's radiation state."""

import numpy as np

from joint_requests import joint_request, signed
from turbid_process_scenes import LeafCube

PER_ELEMENT = 4  # rows of the four-element request of joint_requests


PREFIX = "native joint result failed pre-commit validation: "
STALE_STATE = "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed."
DYNAMIC = "dynamic energy identity"
# The detail of the validation failure each injected fault leads to.
FAULTS = {
    0: "non-finite packed state: temperature row 0", 1: "packed state cardinality: an_sunlit",
    2: "phi_f identity", 3: "phi_f identity", 17: "phi_f identity", 18: "phi_f identity",
    4: "turbid domain set", 5: "turbid token stage", 26: "turbid token stage",
    6: "state revision must be non-zero", 7: STALE_STATE,
    8: "primitive thermal publication", 9: "primitive thermal publication", 10: "primitive thermal publication",
    11: "instance thermal publication", 12: "instance thermal publication", 13: "instance thermal publication",
    14: DYNAMIC, 15: DYNAMIC, 16: DYNAMIC, 19: DYNAMIC, 20: DYNAMIC, 21: DYNAMIC, 22: DYNAMIC, 24: DYNAMIC,
    23: "turbid instance source", 25: "mesh source temperature",
    27: "formulation or fingerprint", 28: "formulation or fingerprint",
}


class JointCube(LeafCube):
    """The cube with its domain's radiation state, on the CPU module or, with `device`, on the Vulkan module."""

    def __init__(self, te, device=None, requirements=False):
        super().__init__(te, budget=8, requirements=requirements, device=device)
        self.radiation()

    def request(self, turbid=True, leaf_mode=3, terrain=False):
        """Element 0 the leaf (mode 3) or a prescribed surface (mode 0); element 1 the turbid owner, or, without
        `turbid`, a solved surface on primitive 1; with `terrain` a solved terrain over primitives 3 and 4 last."""
        source = joint_request()
        rows = [0, 1, 3] if terrain else [0, 1]
        request = {}
        for key, value in source.items():
            if isinstance(value, np.ndarray) and value.shape == (PER_ELEMENT,):
                request[key] = value[rows].copy()
            else:
                request[key] = value
        if not terrain:
            request["terrain_primitive_indices"] = np.zeros(0, np.uint32)
        # A clear sky: under the request default the owner element does not converge within the iteration limit.
        request["sky_lw_radiance"] = 100.0
        if leaf_mode != 3:
            request["mode_codes"][0] = leaf_mode
            request["dynamic"][0] = 0
            request["farquhar_indices"][0] = 0xFFFFFFFF
        if turbid:
            request["representation_codes"][1] = 1
            request["local_indices"][1] = 0
            request["domain_ids"][1] = self.domain_id
            request["transport_medium_ids"][1] = 0
            request["transport_instance_ids"][1] = self.instance
        return signed(request)

    def run(self, request=None):
        return self.call("_execute_joint_thermo_physiology", self.request() if request is None else request)

    def debug(self):
        state = self.call("_debug_joint_thermo_physiology")
        publication = self.call("_debug_joint_thermal_publication")
        return state, {key: value.tolist() for key, value in publication.items()}
