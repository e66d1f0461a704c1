"""Joint thermo-physiology runs over the turbid leaf cube (a Farquhar leaf on cube primitive 0 and one owner element
of the cube's turbid domain, started from the domain's radiation state) and over an open layer of leaves with no
turbid medium and over two leaf cubes of a domain each."""

import numpy as np

from joint_requests import NO_MODEL_ROW, joint_request, signed
from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain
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


class TwoCubes:
    """Two turbid leaf cubes, [0, 1]^3 and [1.5, 2.5] x [0, 1] x [0.5, 1.5], each its own medium, instance and
    resident domain of one owner (8 and 16 samples), with the domains' radiation states, built on the module `te`
    (its CPU-shaped scene)."""

    SHIFTS = ((0.0, 0.0, 0.0), (1.5, 0.0, 0.5))

    def __init__(self, te):
        self.te = te
        self.scene = s = te.EmbreeSceneManager()
        s.set_num_bands(1)
        s.upload_spectral_params([0.3])
        v, t = cube()
        self.meshes, self.instances = [], []
        for shift in self.SHIFTS:
            leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
            self.meshes.append((v + np.float32(shift), t))
            mesh = s.add_mesh(self.meshes[-1][0], np.zeros((0, 3), np.float32), t.astype(np.int32), leaf)
            self.instances.append(s.add_instance(mesh, 0, 0, 0))
        s.set_optical_turbid_media([2.0, 2.0], [0, 0], [1, 1], [0.0, 0.0], [0, 1])
        s.build()
        batch = [{"request": domain(mesh, component(d + 1, shift, np.add(shift, 1.0), leaf_area_density=2.0),
                                    domain_key=5 + d),
                  "config": config(budget=budget, seed=3)}
                 for d, (mesh, shift, budget) in enumerate(zip(self.meshes, self.SHIFTS, (8, 16)))]
        self.domain_ids = [h["domain_id"] for h in te._build_turbid_domains_embree(s, batch)]
        for d, domain_id in enumerate(self.domain_ids):
            owner = {"instance_id": 1, "model_id": d + 1, "medium_id": 101 + d, "transport_medium_id": d,
                     "transport_instance_id": self.instances[d], "reflectance": [0.3], "back_reflectance": [0.3],
                     "transmittance": [0.0], "absorption_driver_fraction": [0.9]}
            te._execute_turbid_radiation_field_embree(s, domain_id, {
                "contract_revision": 4, "workflow_revision": 1, "wavelengths": [550.0], "band_widths": [10.0],
                "direct_irradiance": [1000.0], "sky_radiance": [0.0], "sun_direction": [0.0, 0.0, 1.0],
                "rays_per_sample": 4, "max_depth": 4, "seed": 1, "owners": [owner]})

    def request(self):
        """A Farquhar leaf on the first cube's primitive 0, then each domain's owner as a solved surface, the
        elements differing in emissivity and start."""
        source = joint_request()
        rows = [0, 1, 1]
        request = {key: value[rows].copy() if isinstance(value, np.ndarray) and value.shape == (PER_ELEMENT,)
                   else value for key, value in source.items()}
        request["stable_ids"] = np.uint64([1, 2, 3])
        request["representation_codes"][1:] = 1
        request["local_indices"][1:] = 0
        request["domain_ids"][1:] = self.domain_ids
        request["transport_medium_ids"][1:] = [0, 1]
        request["transport_instance_ids"][1:] = self.instances
        request["emissivity"] = np.float32([0.97, 0.95, 0.92])
        request["initial_temperature_sunlit"] = np.float32([297.0, 299.0, 295.0])
        request["terrain_primitive_indices"] = np.zeros(0, np.uint32)
        request["sky_lw_radiance"] = 100.0
        return signed(request)

    def sample_values(self, token, domain, fields):
        """Per sample of the `domain`-th domain, in its order: "p_sun" and each field's "sunlit" and "shaded"
        values."""
        ids = self.te._debug_turbid_domain_samples_embree(self.scene, self.domain_ids[domain])["sample_id"]
        return self.te._aggregate_turbid_state_embree(self.scene, token, list(fields), "samples",
                                                      [int(i) for i in ids])["samples"]
