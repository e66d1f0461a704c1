"""Joint thermo-physiology runs over the turbid leaf cube (a Farquhar leaf on cube primitive 0 and one owner element
of the cube's turbid domain, started from the domain's radiation state) and over an open layer of leaves with no
turbid medium."""

import numpy as np

from joint_requests import NO_MODEL_ROW, joint_request, signed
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
    """The cube with its domain's radiation state, on the CPU module or, with `device`, on the Vulkan module; with
    `domains` the further domains over the cube have none."""

    def __init__(self, te, device=None, requirements=False, domains=1):
        super().__init__(te, budget=8, requirements=requirements, device=device, domains=domains)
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


def open_layer(te, leaves=16, seed=7):
    """A scene with no turbid medium: `leaves` triangles of 0.3 m at random places and tilts over a 4 m x 4 m
    floor, built on the module `te` (its CPU-shaped scene), and its request: one mesh element per leaf (alternately
    the template's Farquhar leaf and its solved surface) and a terrain element over the floor's two primitives."""
    rng = np.random.default_rng(seed)
    centres = rng.uniform([0.5, 0.5, 0.5], [3.5, 3.5, 1.5], (leaves, 3))
    offsets = rng.normal(size=(leaves, 3, 3))
    offsets *= 0.15 / np.linalg.norm(offsets, axis=2, keepdims=True)
    floor = np.float32([[0, 0, 0], [4, 0, 0], [4, 4, 0], [0, 4, 0]])
    vertices = np.vstack([(centres[:, None, :] + offsets).reshape(-1, 3), floor]).astype(np.float32)
    triangles = np.vstack([np.arange(3 * leaves).reshape(leaves, 3),
                           3 * leaves + np.int32([[0, 1, 2], [0, 2, 3]])]).astype(np.int32)
    s = te.EmbreeSceneManager()
    s.set_num_bands(1)
    s.upload_spectral_params([0.3])
    material = s.add_material(14, 0, [], 0, "surface.lambertian")
    s.add_instance(s.add_mesh(vertices, np.zeros((0, 3), np.float32), triangles, material), 0, 0, 0)
    s.build()

    source = joint_request()
    rows = np.r_[np.arange(leaves) % 2, 3]
    request = {key: value[rows].copy() if isinstance(value, np.ndarray) and value.shape == (PER_ELEMENT,) else value
               for key, value in source.items()}
    request["stable_ids"] = np.arange(1, leaves + 2, dtype=np.uint64)
    request["local_indices"] = np.r_[np.arange(leaves), 0].astype(np.uint32)
    request["farquhar_indices"] = np.where(rows == 0, np.arange(leaves + 1), NO_MODEL_ROW).astype(np.uint32)
    request["terrain_primitive_indices"] = np.uint32([leaves, leaves + 1])
    request["sky_lw_radiance"] = 100.0  # as the cube's: every branch converges well within the iteration limit
    return s, signed(request)
