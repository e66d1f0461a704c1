"""A cube of turbid leaves in a built scene with a resident domain over the same cube, and requests of the three
turbid processes for it, for the process tests and benchmarks; a slab of leaves filling a periodic tile."""

import math
import os

import numpy as np

import environment_fingerprints
from host_compiler import set_field_program_requirements
from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain

SIGMA = 5.670374419e-8


class LeafCube:
    """One optical turbid medium of spherical leaves (density `lad`, leaf material reflecting `reflectance` in every
    band) bounded by the cube [0, 1]^3 as instance `instance`, optionally inside closed walls [-1, 2]^3, and a
    resident domain (with its scene relations) of `owners` cube owners in that medium, `budget` samples each, or
    `domains` such domains of distinct owners over the same cube. The owners' leaf-area density is the medium's: the
    domain's leaf area and the medium's density are independent inputs, and a scene where they differ is not one
    canopy. With `thermal` the scene is built for emission at 10 um. With `device`, a Vulkan context, the same
    scene and domains are built on the Vulkan module `te` (with the band wavelengths 450, 550, ... nm, which its
    leaf transport reads)."""

    def __init__(self, te, lad=2.0, reflectance=0.3, bands=1, budget=64, owners=1, walls=False, requirements=True,
                 build=True, seed=3, thermal=False, domains=1, device=None):
        self.te = te
        self.module = "embree" if device is None else "vulkan"
        if device is None:
            self.scene = s = te.EmbreeSceneManager()
        else:
            self.scene = s = te.VulkanSceneManager(device, self.shader("trace_closest.spv"))
        s.set_num_bands(bands)
        s.upload_spectral_params([reflectance] * bands)
        leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
        v, t = cube()
        # Vertex normals (out of the cube's centre) for the Vulkan module's backward images, which want them.
        normals = (v - 0.5) / np.linalg.norm(v - 0.5, axis=1, keepdims=True) if device is not None else np.zeros((0, 3))
        self.instance = s.add_instance(s.add_mesh(v, normals.astype(np.float32), t.astype(np.int32), leaf), 0, 0, 0)
        if walls:
            w, t = cube(-1.0, 2.0)
            wall = s.add_material(14, 0, [], 0, "surface.lambertian")  # reflecting `reflectance` in the shortwave too
            s.add_instance(s.add_mesh(w, np.zeros((0, 3), np.float32), t.astype(np.int32), wall), 0, 0, 0)
        s.set_optical_turbid_media([lad], [0], [1], [0.0], [0] + [-1] * walls)
        if thermal:
            s.set_thermal_mode(True, [10000.0])
        elif device is not None:
            s.set_thermal_mode(False, [450.0 + 100.0 * b for b in range(bands)])
        if requirements:
            set_field_program_requirements(s, turbid=True)
        if build:
            s.build()
        self.owners = owners
        # Built as a batch, so the scene relations that fields need are made from the domains.
        batch = [{"request": domain(cube(), *[component(self.model(d, j), leaf_area_density=lad)
                                              for j in range(owners)], domain_key=5 + d),
                  "config": config(budget=budget, seed=seed)} for d in range(domains)]
        self.build_domains(batch, device)

    def shader(self, name):
        """A shader file of the Vulkan module."""
        return os.path.join(os.path.dirname(self.te.__file__), name)

    def build_domains(self, batch, device):
        """Builds the `batch` of domain requests on the scene (on the Vulkan `device` when given); the first is
        the domain the calls name."""
        if device is None:
            handles = self.te._build_turbid_domains_embree(self.scene, batch)
        else:
            handles = self.te._build_turbid_domains_vulkan(device, self.scene, self.shader("turbid_sampling.spv"),
                                                           batch, None)
        self.domain_ids = [h["domain_id"] for h in handles]
        self.domain_id = self.domain_ids[0]

    def call(self, name, *args):
        """The module's function `name` (without its module suffix) on this scene."""
        return getattr(self.te, f"{name}_{self.module}")(self.scene, *args)

    def model(self, domain, owner):
        """The model identifier of an owner of the `domain`-th domain; its medium is 100 more."""
        return domain * self.owners + owner + 1

    def radiation_request(self, wavelengths=(550.0,), irradiance=1000.0, sky=0.0, rays=4, seed=1, domain=0,
                          sun=(0.0, 0.0, 1.0)):
        bands = len(wavelengths)
        return {
            "contract_revision": 4, "workflow_revision": 1, "wavelengths": list(wavelengths),
            "band_widths": [10.0] * bands, "direct_irradiance": [irradiance] * bands, "sky_radiance": [sky] * bands,
            "sun_direction": list(sun), "rays_per_sample": rays, "max_depth": 4, "seed": seed,
            "owners": [{"instance_id": 1, "model_id": self.model(domain, j), "medium_id": 100 + self.model(domain, j),
                        "transport_medium_id": 0, "transport_instance_id": self.instance, "reflectance": [0.3] * bands,
                        "back_reflectance": [0.3] * bands, "transmittance": [0.0] * bands,
                        "absorption_driver_fraction": [0.9] * bands} for j in range(self.owners)],
        }

    def static_physiology_request(self, radiation_token, **owner_changes):
        owner = {"vcmax25": 60.0, "jmax25": 0.0, "rd25": 1.0, "ball_berry_slope": 9.0, "ball_berry_intercept": 0.01,
                 "quantum_yield": 0.5, "active": 1, "fluorescent": 1, "temperature_sunlit": 300.0,
                 "temperature_shaded": 296.0, "formulation": 0, "co2": 400.0, "relative_humidity": 0.5,
                 "pressure": 101325.0, "oxygen": 209.0, "vapor_pressure": 1500.0, **owner_changes}
        owners = [dict(owner) for _ in range(self.owners)]
        return {"contract_revision": 4, "workflow_revision": 2, "radiation_token": dict(radiation_token),
                "max_iterations": 100, "tolerance": 0.001, "owners": owners,
                "environment_fingerprint": environment_fingerprints.turbid_static_physiology(owners)}

    def energy_balance_request(self, source_token, air_temperature=300.0, **owner_changes):
        owner = {"transport_medium_id": 0, "transport_instance_id": self.instance, "active": 1, "emissivity": 0.95,
                 "sidedness": 2.0, "leaf_width": 0.05, "stomata_sides": 1.0, "sensible_derivative": 20.0,
                 "latent_coefficient": 0.05, "ground_heat": 0.0, "ground_heat_fraction": 0.0, **owner_changes}
        return {"contract_revision": 4, "workflow_revision": 3, "source_token": dict(source_token),
                "air_temperature": air_temperature, "vapor_pressure": 1500.0, "pressure": 101.325, "wind": 1.0,
                "sky_lw_radiance": 100.0, "rays_per_sample": 8, "max_depth": 6, "max_iterations": 30,
                "convergence_tolerance": 0.01, "damping": 0.7, "newton_max_iterations": 30, "newton_tolerance": 1e-4,
                "owners": [dict(owner) for _ in range(self.owners)]}

    def radiation(self, **changes):
        return self.call("_execute_turbid_radiation_field", self.domain_id, self.radiation_request(**changes))

    def static_physiology(self, radiation_token, **owner_changes):
        return self.call("_execute_turbid_static_physiology", self.domain_id,
                         self.static_physiology_request(radiation_token, **owner_changes))

    def energy_balance(self, source_token, **changes):
        return self.call("_execute_turbid_energy_balance", self.domain_id,
                         self.energy_balance_request(source_token, **changes))

    def residency(self):
        return self.call("_debug_turbid_state_residency")

    def sample_values(self, token, fields):
        """Per sample, in domain order: "p_sun" and each field's "sunlit" and "shaded" values."""
        ids = self.call("_debug_turbid_domain_samples", self.domain_id)["sample_id"]
        return self.call("_aggregate_turbid_state", token, list(fields), "samples", [int(i) for i in ids])["samples"]


class PeriodicSlab(LeafCube):
    """A periodic tile [0, 4]^2 over a black ground, filled from z = 0.01 to 2.01 with black spherical leaves of
    density 1.5 (leaf area index 3) bounded by a box, and a resident domain of `budget` samples over the box. With
    `device`, a Vulkan context, built on the Vulkan module `te`. The radiation calls of the leaf cube apply."""

    WIDTH, BOTTOM, TOP, LAD = 4.0, 0.01, 2.01, 1.5

    def __init__(self, te, budget=8192, seed=1, device=None):
        self.te, self.owners = te, 1
        self.module = "embree" if device is None else "vulkan"
        if device is None:
            self.scene = s = te.EmbreeSceneManager()
        else:
            self.scene = s = te.VulkanSceneManager(device, self.shader("trace_closest.spv"))
            s.set_thermal_mode(False, [550.0])
        s.set_num_bands(1)
        s.upload_spectral_params([0.0])
        ground = s.add_material(14, 0, [], 0, "surface.lambertian")
        leaf = s.add_material(14, 0, [], 0, "surface.lambertian")
        w = self.WIDTH
        none = np.zeros((0, 3), np.float32)
        s.add_instance(s.add_mesh(np.float32([[0, 0, 0], [w, 0, 0], [w, w, 0], [0, w, 0]]), none,
                                  np.int32([[0, 1, 2], [0, 2, 3]]), ground), 0, 0, 0)
        lo, hi = np.float32([0, 0, self.BOTTOM]), np.float32([w, w, self.TOP])
        v, t = cube()
        box = (lo + v * (hi - lo), t)
        self.instance = s.add_instance(s.add_mesh(box[0], none, box[1].astype(np.int32), leaf), 0, 0, 0)
        s.set_optical_turbid_media([self.LAD], [0], [1], [0.0], [-1, 0])
        s.set_repetitive(1000, w, w)
        set_field_program_requirements(s, turbid=True)
        s.build()
        batch = [{"request": domain(box, component(1, bounds_min=lo.tolist(), bounds_max=hi.tolist(),
                                                   leaf_area_density=self.LAD)),
                  "config": config(budget=budget, seed=seed)}]
        self.build_domains(batch, device)

    def sunlit_probability(self, zenith_degrees, rays=16, seed=1):
        """Each sample's sunlit probability under a sun `zenith_degrees` from the zenith toward +x, with its
        closed form: leaf area LAD d / mu_s of spherical leaves (G = 1/2) between a sample at depth d and the sun,
        the slab being unbounded across the periodic walls."""
        mu = math.cos(math.radians(zenith_degrees))
        sun = (math.sin(math.radians(zenith_degrees)), 0.0, mu)
        token = self.radiation(sun=sun, rays=rays, seed=seed)["state_token"]
        z = self.call("_debug_turbid_domain_samples", self.domain_id)["position"][:, 2].astype(np.float64)
        p_sun = self.sample_values(token, ["apar"])["p_sun"].astype(np.float64)
        return p_sun, np.exp(-0.5 * self.LAD * (self.TOP - z) / mu)
