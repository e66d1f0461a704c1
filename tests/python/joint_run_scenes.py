"""A joint thermo-physiology run over the turbid leaf cube: a Farquhar leaf on cube primitive 0 and one owner element
of the cube's turbid domain, started from the domain's radiation state."""

import numpy as np

from joint_requests import joint_request, signed
from turbid_process_scenes import LeafCube

PER_ELEMENT = 4  # rows of the four-element request of joint_requests


class JointCube(LeafCube):
    def __init__(self, te):
        super().__init__(te, budget=8, requirements=False)
        self.radiation()

    def request(self, turbid=True, leaf_mode=3):
        """Element 0 the leaf (mode 3) or a prescribed surface (mode 0); element 1 the turbid owner, or, without
        `turbid`, a solved surface on primitive 1."""
        source = joint_request()
        rows = [0, 1]
        request = {}
        for key, value in source.items():
            if isinstance(value, np.ndarray) and value.shape == (PER_ELEMENT,):
                request[key] = value[rows].copy()
            else:
                request[key] = value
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
        return self.te._execute_joint_thermo_physiology_embree(self.scene, self.request() if request is None else request)

    def debug(self):
        state = self.te._debug_joint_thermo_physiology_embree(self.scene)
        publication = self.te._debug_joint_thermal_publication_embree(self.scene)
        return state, {key: value.tolist() for key, value in publication.items()}
