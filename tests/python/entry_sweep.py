"""The child side of the sweep over every public callable of the three modules (test_entry_sweep.py): how the
sweep opens a module, the scene states it puts a scene in, the arguments of a call read from its signature, the
argument kinds, and the run of a list of cases, each reported on a pipe of its own (the modules print to stdout).

A callable is found by introspection: every function and class of a module and every method of its classes,
the test hooks aside. Its arguments come from its pybind11 signature: a parameter that takes a module's object
gets the state's scene, context or simulator; another gets the value SOUND gives its callable, else the value
PLAUSIBLE gives its name (the small calls of the tests' own scenes), else one of its annotated kind; a parameter
whose default is None keeps it unless ALWAYS names it, and one neither knows keeps its default. A parameter that
a module names otherwise goes by the name SAME_PARAMETER gives it, so that an argument is one name on every
module. The fields
of a request (REQUEST_PARAMETERS) are varied one at a time, and every value a setter stores is followed by the
simulations that read it (FOLLOW_UPS). An entry added later is swept the same way; give it SOUND values
where these are refused."""

import faulthandler
import gc
import json
import math
import os
import re
import signal
import sys
import time

import numpy as np

from value_positions import placed_sums

MODULES = {"cpu": "_trace_embree", "vulkan": "_trace_vulkan", "optix": "_trace_optix"}
SUFFIX = {"cpu": "embree", "vulkan": "vulkan", "optix": "optix"}
# Test hooks (docs/development.md, Test hooks): they arm failures or expose internal stages.
HOOK_PREFIXES = ("_debug_", "_test_", "_fail_next_", "_set_")

# Scene states a call is swept in; "built" is the sound one every other state is compared with. "twice" calls
# twice in the built state and keeps both records. "context deleted" builds on a context of its own and drops it
# (GPU modules only).
STATES = ["fresh", "filled", "filled turbid", "built empty", "built", "table shrunk", "bands raised",
          "mesh added", "cleared", "reused", "reused missing material", "context deleted", "twice"]
# A callable that takes no scene, context or simulator has no state: it is swept in these alone.
STATELESS = ["built", "twice"]
# Argument kinds, each put in place of one argument's sound value. Those that convert: another container, dtype,
# memory layout or length, no items at all; those that keep the kind and change the value: zero, negative, just
# past its bound (a fraction just above 1, an identifier one past its table), non-finite, past 64 bits, the other
# truth value.
KINDS = ["None", "list", "dtype", "non-contiguous", "shape", "empty", "zero", "negative", "past bound", "nan", "inf",
         "2**63", "toggled"]
# The parameters whose fields are varied one at a time, each field (and each field of a dictionary inside it, and
# of the first dictionary of a list) with these kinds in the built state: left out, None, an array as a Python list,
# no items, NaN, zero, negative (an unsigned array's too), just past its bound, a value of another type.
REQUEST_PARAMETERS = ("request",)
FIELD_KINDS = ["missing", "None", "list", "empty", "nan", "zero", "negative", "past bound", "wrong type"]
# The kinds swept in other states too, where a callable's sound call answers on some module: those states whose
# scene differs from the built one in what arguments are checked against (no geometry, the spectral table, the
# band count, the primitive and instance counts, a reuse build), so that the checks of lengths, identifiers and
# values meet other code.
KIND_STATES = ["fresh", "table shrunk", "bands raised", "mesh added", "reused"]
STATE_KINDS = ["shape", "zero", "negative", "past bound", "nan"]
NON_FINITE_KINDS = {"nan", "inf"}
CASE_MARKER = "sweep case "

CAMERA = np.float32([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10, 0, 0, 0, 1])
BOX_FACES = np.int32([[0, 2, 3], [0, 3, 1], [4, 5, 7], [4, 7, 6], [0, 1, 5], [0, 5, 4], [2, 6, 7], [2, 7, 3],
                      [0, 4, 6], [0, 6, 2], [1, 3, 7], [1, 7, 5]])
BOX_MIN, BOX_MAX = (-1.0, -1.0, 1.0), (1.0, 1.0, 2.0)
# Spectral table: ground reflectance, leaf reflectance, sun irradiance, sky radiance.
TABLE = [0.3, 0.4, 1000.0, 50.0]
SUN = np.float32([0.3, 0.1, 0.9]) / np.linalg.norm(np.float32([0.3, 0.1, 0.9]))
PRIMITIVES = 14
# The temperatures the scene's surfaces emit at: their materials', and those the built scene publishes per primitive,
# so that the longwave runs after a setter read an emissivity or a temperature it stored.
MATERIAL_KELVIN, PUBLISHED_KELVIN = 290.0, 300.0
# The tables of the built scene an identifier indexes, by a pattern of the parameter's name: "past bound" gives
# an identifier one past its table.
TABLES = [(r"instance", 2), (r"mesh", 2), (r"material", 2), (r"medium|media", 1), (r"primitive", PRIMITIVES),
          (r"spectral_offset|^offset$", len(TABLE)), (r"^band_type$", 3)]


def leaf_samples(n=3):
    """n leaf samples inside the medium box (instance 1) of the filled scene."""
    return dict(positions=np.float32([[0.0, 0.0, 1.5]] * n), normals=np.float32([[0, 0, 1]] * n),
                medium_ids=np.int32([0] * n), instance_ids=np.int32([1] * n),
                active_medium_offsets=np.int32([0] * (n + 1)), active_medium_ids=np.int32([]),
                active_instance_ids=np.int32([]), medium_reflectance=np.float32([[0.1]]),
                medium_back_reflectance=np.float32([[0.1]]), medium_transmittance=np.float32([[0.1]]),
                instance_lw_radiance=np.float32([]), instance_emissivity=np.float32([]))


# Values by parameter name, for the calls of the filled scene: one band, 14 primitives, a medium box (which the
# forward grid's two layers split). The photon maps span the sensor's 10 m from the origin in 4 x 4 cells: the
# scene's quarter at positive x and y lies on 2 x 2 of them, lit unevenly, so that a cell moved changes the map.
PLAUSIBLE = {
    "spp": 2, "max_depth": 3, "num_photons": 256, "nx": 4, "ny": 4, "num_bands": 1, "n_bands": 1, "n_samples": 4,
    "num_samples": 2, "rays_per_sample": 2, "num_pulses": 1, "band_type": 0, "two_sided": False,
    "directions": np.float32([0, 0, 1]), "layer_heights": np.float32([-1, 1.5, 3]),
    "pulse_origins": np.float32([0, 0, 10]), "pulse_directions": np.float32([0, 0, -1]),
    "pulse_times": np.float64([0.0]), "sun_irradiance": np.float32([800.0]),
    "sky_diffuse_radiance": np.float32([30.0]), "sky_lw_radiance": 100.0, "sun_dir_x": 0.3, "sun_dir_y": 0.1,
    "sun_dir_z": 0.9, "sun_x": 0.3, "sun_y": 0.1, "sun_z": 0.9, "origins": np.float32([[0, 0, 5]]),
    "direction": np.float32([0, 0, -1]), "mesh_id": 0, "material_id": 0, "medium_id": 0, "instance_id": 0,
    "id": 0, "offset": 0, "spectral_offset": 0, "width": 2, "height": 2, "ortho_w": 10.0, "ortho_h": 10.0,
    "cam_xform": CAMERA, "type": 0, "num_repetitions": 1,
    "scene_x_size": 10.0, "scene_y_size": 10.0, "wavelengths": np.float32([550.0]),
    "temperatures": np.float32([300.0] * PRIMITIVES), "emissivities": np.float32([0.95] * PRIMITIVES),
    "parameters": np.float32(TABLE), "values": np.float32(TABLE),
    "vertices": np.float32([[0, 0, 0], [1, 0, 0], [0, 1, 0]]), "normals": np.float32([[0, 0, 1]] * 3),
    "indices": np.int32([[0, 1, 2]]), "xform": np.eye(3, 4, dtype=np.float32).ravel(),
    "xforms": np.eye(3, 4, dtype=np.float32).reshape(1, 12), "x": 0.0, "y": 0.0, "z": 0.0, "enabled": False,
    "n_sif_bands": 1, "mw_soil_params": np.float32([[0.4, 0.3, 0.25, 0.3, 1.0, 2.0, 0.1, 295.0, 290.0, 1.0, 0.01,
                                                     0.05]]),
    "material_map": np.int32([0, 0]), "progress": None, "distance_sample": 0.5, "selection_sample": 0.5,
    "leaf_area_density": np.float32([1.0]), "leaf_angle_types": np.int32([0]),
    "orientations": np.int32([1]), "leaf_characteristic_lengths": np.float32([0.0]),
    "material_medium_ids": np.int32([-1, 0]), "height_m": 0.0, "frequency": 1.4e9,
    "source_direction": np.float32([0.3, 0.1, 0.9]), "observation_direction": np.float32([0, 0, 1]),
    "optical_depth": 0.5, "initial_medium_distance": 0.5, "observation_distance": 0.5,
    "spectra": np.float32([0.1] * PRIMITIVES),
    "normal_face": np.float32([0.1] * PRIMITIVES), "reverse_face": np.float32([0.05] * PRIMITIVES),
    "temperature_sunlit": np.float32([300.0] * 2), "temperature_shaded": np.float32([295.0] * 2),
    "sunlit_fraction": np.float32([0.5] * 2), "emissivity": np.float32([0.98] * 2),
    "num_wavelengths": 1, "max_returns_per_pulse": 5, "beam_samples_per_dim": 2,
}
PLAUSIBLE.update({k: v for k, v in leaf_samples().items() if k not in PLAUSIBLE})
# Parameters whose plausible value replaces their default: those whose default makes a call slow, and the light a
# simulation is given where a module's default is none.
ALWAYS = {"spp", "max_depth", "num_photons", "n_samples", "num_samples", "rays_per_sample", "sun_irradiance",
          "sky_diffuse_radiance", "beam_samples_per_dim"}

# One parameter that the modules name differently, by callable (its name without module suffix or class): the name the sweep gives it (that of
# its cases, values and comparisons) -> each module's own name where it differs. test_entry_sweep.py fails on a
# parameter of a callable of several modules that is neither shared nor named here.
SAME_PARAMETER = {
    "set_repetitive": {"num_repetitions": {"vulkan": "count"}},
    "set_sensor": {"cam_xform": {"vulkan": "camera_transform"}},
    "add_instance_xform": {"xform": {"vulkan": "transform"}},
    "add_instances_xform": {"xforms": {"vulkan": "transforms"}},
    "update_instance_transform": {"instance_id": {"cpu": "id", "optix": "id"}, "xform": {"vulkan": "transform"}},
}


def stem(name):
    """A callable's name without its module's suffix."""
    return re.sub(r"_(cpu|embree|vulkan|optix|gpu)$", "", name)


def short(entry):
    """The name SOUND and SAME_PARAMETER know a callable by: a method's name or a function's stem, without suffix."""
    head, _, method = entry.partition(".")
    return stem(method or head)


def comparable_key(entry):
    """The name a callable goes by on every module: module suffixes dropped, the scene classes' simulations
    and the OptiX simulator's methods named as the CPU module's functions."""
    head, _, method = entry.partition(".")
    aliases = {"simulate_backward": "simulate", "simulate_forward_radiation": "simulate_forward"}
    if method and (head == "Simulator" or method.startswith(("simulate", "run_"))):
        return aliases.get(stem(method), stem(method))
    if method:
        role = "Context" if head.endswith("Context") else "Scene"
        return f"{role}.{method}"
    return stem(head)


def common_name(key, entry, name):
    """The name SAME_PARAMETER gives module `key`'s parameter `name` of `entry`, else `name`."""
    for common, names in SAME_PARAMETER.get(short(entry), {}).items():
        if names.get(key) == name:
            return common
    return name


# ---------------------------------------------------------------------------------------------------------------
# Sound values of callables whose parameters need more than a value by name: requests of the tests' builders and
# the steps a call builds on (a domain, its states, a field), made on the state's scene before the state's change.


def requests_by_stem():
    """Request dictionaries of the model units by callable."""
    from absorbed_spectra_requests import par_request, static_request
    from coupled_process_requests import dynamic_request, energy_balance_request
    from joint_requests import joint_request
    from physiology_requests import physiology_request
    from sif_requests import finalization_request, mesh_request, random_assembly_request
    return {
        "execute_energy_balance_process": lambda: energy_balance_request(PRIMITIVES, n_samples=4),
        "execute_photosynthesis_process_dynamic": lambda: dynamic_request(PRIMITIVES),
        "execute_photosynthesis_process_static": static_request,
        "extract_absorbed_par": par_request,
        "finalize_sif_process": finalization_request,
        "solve_physiology": physiology_request,
        "assemble_sif_source": lambda: random_assembly_request(samples=8, instances=2),
        "assemble_mesh_sif_source": mesh_request,
        "_execute_joint_thermo_physiology": joint_request,
    }


def box_domain(key=41, model=1):
    """A turbid domain over the medium box of instance 1, one owner."""
    from turbid_meshes import component, cube, domain
    v, t = cube()
    v = np.float32(BOX_MIN) + v * (np.float32(BOX_MAX) - np.float32(BOX_MIN))
    return domain((v, t), component(model, bounds_min=BOX_MIN, bounds_max=BOX_MAX), domain_key=key)


def sampling_config(budget=4):
    from turbid_domain_fixtures import config
    return config(budget=budget)


def radiation_request():
    # Seed 0: the one seed every module's radiation turns into the same random streams (Vulkan mixes any other first).
    return {"contract_revision": 4, "workflow_revision": 1, "wavelengths": [550.0], "band_widths": [10.0],
            "direct_irradiance": [1000.0], "sky_radiance": [30.0], "sun_direction": SUN.tolist(),
            "rays_per_sample": 2, "max_depth": 2, "seed": 0,
            "owners": [{"instance_id": 1, "model_id": 1, "medium_id": 101, "transport_medium_id": 0,
                        "transport_instance_id": 1, "reflectance": [0.3], "back_reflectance": [0.3],
                        "transmittance": [0.1], "absorption_driver_fraction": [0.9]}]}


def static_physiology_request(token):
    import environment_fingerprints
    owners = [{"vcmax25": 60.0, "jmax25": 0.0, "rd25": 1.0, "ball_berry_slope": 9.0, "ball_berry_intercept": 0.01,
               "quantum_yield": 0.5, "active": 1, "fluorescent": 1, "temperature_sunlit": 300.0,
               "temperature_shaded": 296.0, "formulation": 0, "co2": 400.0, "relative_humidity": 0.5,
               "pressure": 101325.0, "oxygen": 209.0, "vapor_pressure": 1500.0}]
    return {"contract_revision": 4, "workflow_revision": 2, "radiation_token": dict(token), "max_iterations": 50,
            "tolerance": 0.001, "owners": owners,
            "environment_fingerprint": environment_fingerprints.turbid_static_physiology(owners)}


def energy_balance_request(token):
    return {"contract_revision": 4, "workflow_revision": 3, "source_token": dict(token), "air_temperature": 300.0,
            "vapor_pressure": 1500.0, "pressure": 101.325, "wind": 1.0, "sky_lw_radiance": 100.0,
            "rays_per_sample": 2, "max_depth": 2, "max_iterations": 10, "convergence_tolerance": 0.01,
            "damping": 0.7, "newton_max_iterations": 20, "newton_tolerance": 1e-4,
            "owners": [{"transport_medium_id": 0, "transport_instance_id": 1, "active": 1, "emissivity": 0.95,
                        "sidedness": 2.0, "leaf_width": 0.05, "stomata_sides": 1.0, "sensible_derivative": 20.0,
                        "latent_coefficient": 0.05, "ground_heat": 0.0, "ground_heat_fraction": 0.0}]}


class Chain:
    """The turbid steps a call builds on, made on one scene as far as the state lets them: a resident domain
    (built as a batch, so that its scene relations exist), a state of its samples, the three processes' states
    and a field. A step the state refuses leaves the tokens of the earlier steps, or made-up ones of the same
    form (which name nothing resident)."""

    def __init__(self, call):
        from turbid_process_requests import RADIATION_TOKEN
        self.call = call
        self.domain_id = 1
        self.token = dict(RADIATION_TOKEN, scientific_fingerprint=0)
        self.radiation = self.static = self.balance = self.state = self.token
        self.field = dict(self.token, field_id=1, field_revision=1, orientation_theta_bins=4, orientation_phi_bins=8)

    def sample(self, key):
        """The first sample's `key` value (a made-up one where there is no domain), as one query."""
        try:
            return np.float32(self.call("_debug_turbid_domain_samples", self.domain_id)[key][:1])
        except Exception:
            return np.float32([[0.0, 0.0, 1.5] if key == "position" else [0, 0, 1]])

    def domain(self):
        handles = self.call("_build_turbid_domains", [{"request": box_domain(), "config": sampling_config()}], None)
        self.domain_id = handles[0]["domain_id"]
        return self

    def sample_state(self):
        from turbid_state_requests import state_request
        n = len(self.call("_debug_turbid_domain_samples", self.domain_id)["sample_id"])
        self.state = self.call("_build_turbid_state", self.domain_id, state_request(n))
        return self

    def processes(self, through):
        self.radiation = self.call("_execute_turbid_radiation_field", self.domain_id,
                                   radiation_request())["state_token"]
        if through != "radiation":
            self.static = self.call("_execute_turbid_static_physiology", self.domain_id,
                                    static_physiology_request(self.radiation))["state_token"]
        if through == "energy balance":
            self.balance = self.call("_execute_turbid_energy_balance", self.domain_id,
                                     energy_balance_request(self.static))["state_token"]
        return self

    def built_field(self):
        from turbid_field_models import BIG_BUDGET, CHANNELS
        self.field = self.call("_build_turbid_field", self.state, dict(CHANNELS), BIG_BUDGET)
        return self


def chained(*steps):
    """The sound values of a turbid call from its Chain after `steps` (names of Chain methods, with arguments)."""
    def values(call, name):
        chain = Chain(call)
        for step in steps:
            method, *args = step if isinstance(step, tuple) else (step,)
            try:
                getattr(chain, method)(*args)
            except Exception:
                break  # the state refuses this step: later steps would name nothing either
        return turbid_values()[name](chain)
    return values


def turbid_values():
    from turbid_field_models import BIG_BUDGET, CHANNELS
    return {
        "_build_turbid_domain": lambda c: {"request": box_domain(key=42, model=2), "config": sampling_config()},
        "_build_turbid_domains": lambda c: {"descriptions": [{"request": box_domain(key=43, model=3),
                                                              "config": sampling_config()}]},
        "_preflight_turbid_sampling": lambda c: {"config": sampling_config()},
        "_extend_turbid_samples": lambda c: {"domain_id": c.domain_id, "config": sampling_config(8)},
        "_turbid_domain_revisions": lambda c: {"domain_id": c.domain_id},
        "_build_turbid_state": lambda c: {"domain_id": c.domain_id, "request": __import__(
            "turbid_state_requests").state_request(len(c.call("_debug_turbid_domain_samples",
                                                              c.domain_id)["sample_id"]))},
        "_validate_turbid_state_token": lambda c: {"state_token": c.state},
        "_aggregate_turbid_state": lambda c: {"state_token": c.state, "fields": ["apar"], "diagnostics": "components",
                                              "requested_sample_ids": None},
        "_build_turbid_field": lambda c: {"state_token": c.state, "channels": dict(CHANNELS),
                                          "memory_budget": BIG_BUDGET},
        "_lookup_turbid_field": lambda c: {"token": c.field, "positions": c.sample("position"),
                                           "normals": c.sample("normal"), "kind": "source"},
        "_execute_turbid_radiation_field": lambda c: {"domain_id": c.domain_id, "request": radiation_request()},
        "_execute_turbid_static_physiology": lambda c: {"domain_id": c.domain_id,
                                                        "request": static_physiology_request(c.radiation)},
        "_execute_turbid_energy_balance": lambda c: {"domain_id": c.domain_id,
                                                     "request": energy_balance_request(c.radiation)},
        "_build_turbid_sif_source": lambda c: {"state_token": c.static, "emission_wavelengths": np.float32([740.0]),
                                               "excitation_wavelengths": np.float32([550.0]),
                                               "forward_matrix": np.float32([[0.5]]),
                                               "backward_matrix": np.float32([[0.4]]),
                                               "static_yield_override": -1.0, "memory_budget": BIG_BUDGET},
        "_build_turbid_thermal_source": lambda c: {"state_token": c.balance, "wavelengths": np.float32([10000.0]),
                                                   "emissivity": np.float32([0.98]), "memory_budget": BIG_BUDGET},
    }


# The steps each turbid call builds on.
TURBID_STEPS = {
    "_build_turbid_domain": (), "_build_turbid_domains": (), "_preflight_turbid_sampling": (),
    "_extend_turbid_samples": ("domain",), "_turbid_domain_revisions": ("domain",),
    "_build_turbid_state": ("domain",), "_execute_turbid_radiation_field": ("domain",),
    "_validate_turbid_state_token": ("domain", "sample_state"), "_aggregate_turbid_state": ("domain", "sample_state"),
    "_build_turbid_field": ("domain", "sample_state"),
    "_lookup_turbid_field": ("domain", "sample_state", "built_field"),
    "_execute_turbid_static_physiology": ("domain", ("processes", "radiation")),
    "_execute_turbid_energy_balance": ("domain", ("processes", "radiation")),
    "_build_turbid_sif_source": ("domain", ("processes", "static physiology")),
    "_build_turbid_thermal_source": ("domain", ("processes", "energy balance")),
}


def texture_values(call, name):
    """A 2 x 1 texture of one channel, and a binding of one (added first) to material 0's reflectance."""
    texture = {"width": 2, "height": 1, "channels": 1, "values": np.float32([0.2, 0.4]),
               "wavelengths": np.float32([]), "mapping": 1, "filter": 0, "wrap": 0, "outside_spectral_value": -1.0}
    if name == "add_texture2d":
        return texture
    if name == "add_rgb_texture2d":
        # The smallest table: 2 scale values, 9 * 2**3 coefficients (all zero: every texel reflects 0.5).
        return {"width": 2, "height": 1, "values": np.float32([0.2, 0.4, 0.6] * 2), "decode_srgb": False,
                "model_scale": np.float32([0.0, 1.0]), "model_data": np.zeros(9 * 8, np.float32),
                "mapping": 1, "filter": 0, "wrap": 0, "outside_spectral_value": -1.0}
    try:
        resource = call.method("add_texture2d", **texture)
    except Exception:
        resource = 0
    return {"material_id": 0, "quantity": 1, "resource_id": resource}


def surface_optics(call, name):
    """The energy balances' optional optics, given (their defaults differ in form by module: None or an empty
    array): one value per primitive of the state's scene in its one band."""
    try:
        n = call.objects["scene"].n_primitives()
    except Exception:
        n = PRIMITIVES
    return {"sw_albedos": np.full(n, 0.3, np.float32), "sw_reflectance": np.full(n, 0.3, np.float32),
            "sw_back_reflectance": np.full(n, 0.3, np.float32), "sw_transmittance": np.full(n, 0.1, np.float32)}


def field_requirements(call, name):
    from host_compiler import field_program_requirements
    return field_program_requirements(turbid=True)


def sif_source_fields(call, name):
    """Fields of one band on a 2 x 1 x 1 grid of each of the two instances, 2 x 2 orientation bins."""
    return {"spatial_spectra": np.full((1, 2, 2), 0.1, np.float32),
            "orientation_spectra": np.full((1, 2, 4), 0.1, np.float32),
            "joint_spectra": np.full((1, 2, 2, 4), 0.1, np.float32),
            "direct_joint_spectra": np.full((1, 2, 2, 4), 0.05, np.float32),
            "bounds_min": np.float32([[-5, -5, -0.1], list(BOX_MIN)]),
            "bounds_max": np.float32([[5, 5, 0.1], list(BOX_MAX)]), "grid_dims": np.int32([[2, 1, 1], [2, 1, 1]]),
            "n_sif_bands": 1, "spatial_cell_stride": 2, "orientation_theta_bins": 2, "orientation_phi_bins": 2}


def microwave_wavefront(call, name):
    """One nadir ray onto the ground of soil 0 and its three-node soil tables."""
    from test_microwave_unit import F, SOIL
    nodes = np.float32([0.0, 0.5, 1.0])
    tables = {m: call.module._evaluate_microwave_soil(F, SOIL, nodes, active=m) for m in (False, True)}
    empty = np.zeros(0, np.float32)
    return dict(active_mode=True, max_depth=1, air_temperature=290.0, atmosphere_tau=0.0, soil_count=1,
                vegetation_count=0, trunk_count=0, response_table_size=3, origins=np.float32([[0, 0, 10, 0]]),
                directions=np.float32([[0, 0, -1, 0]]), material_map=np.int32([0, 0]),
                passive_soil_table=tables[False].ravel(), active_soil_table=tables[True].ravel(),
                smooth_soil_table=np.zeros(6, np.float32), vegetation_parameters=empty, trunk_parameters=empty,
                trunk_response_table=empty, trunk_dihedral_scattering=empty,
                dihedral_ground_table=np.zeros(6, np.float32), lut_info=np.zeros(0, np.uint32), mueller_lut=empty,
                cosine_cdf=empty, azimuth_cdf=empty)


def microwave_unit(call, name):
    from test_microwave_unit import DOWN, F, SOIL, TRUNK, UP
    cosines = np.float32([1.0, 0.5])
    if name == "_evaluate_microwave_trunk_ground":
        return {"frequency": F, "soil_parameters": SOIL, "trunk_parameters": TRUNK, "directions_to_trunk": DOWN,
                "directions_to_ground": DOWN, "ground_normals": UP}
    return {"frequency": F, "parameters": TRUNK if name == "_evaluate_microwave_trunk" else SOIL,
            "cosines": cosines}


def lidar_survey(call, name):
    return {"declaration": {"schema_revision": 1, "scene_width": 10.0, "scene_depth": 10.0,
                            "scanner": {"pulse_rate": 100.0, "scan_freq": 100.0, "scan_angle": 20.0,
                                        "optics": "oscillating", "angular_resolution": None},
                            "platform": {"kind": "tripod", "altitude": 100.0, "height": 1.5, "speed": 5.0},
                            "legs": []}}


# Sound values by callable (its short name): a dictionary of values by parameter name, or a function of the call
# and that name returning one.
SOUND = {
    "sample_combined_free_path": {"active_medium_ids": np.int32([0])},
    # Off the box top's diagonal: a ray onto an edge that two triangles share may hit either.
    "trace_closest": {"origins": np.float32([[0.5, -0.25, 5]]), "directions": np.float32([[0, 0, -1]])},
    "set_thermal_mode": {"wavelengths": [550.0]},
    "set_homogeneous_medium": {"medium_id": 0, "spectral_offset": 0, "temperature": 300.0,
                               "extinction_majorant": 1.0, "maximum_scattering": 0.5},
    "set_instance_sif_spectra": {"spectra": np.float32([0.1, 0.2])},
    "set_primitive_fluorescence_state_sided": {"apar": np.float32([100.0] * PRIMITIVES), "n_apar_bands": 1,
                                               "absorption_partition": np.float32([0.5] * PRIMITIVES),
                                               "fluorescence_yield": np.float32([0.01] * PRIMITIVES),
                                               "matrix_set_id": 1},
    "set_instance_sif_source_fields": sif_source_fields,
    "set_field_program_requirements": field_requirements,
    "run_energy_balance": surface_optics, "run_energy_balance_multiband": surface_optics,
    "add_texture2d": texture_values, "add_rgb_texture2d": texture_values, "bind_material_texture": texture_values,
    "run_microwave_wavefront": microwave_wavefront,
    "_evaluate_microwave_soil": microwave_unit, "_evaluate_microwave_soil_reflectivity": microwave_unit,
    "_evaluate_microwave_trunk": microwave_unit, "_evaluate_microwave_trunk_ground": microwave_unit,
    "compile_lidar_survey": lidar_survey,
    "_compile_homogeneous_spectrum": {"grid_nm": [], "absorption": [0.25], "scattering": [0.5], "anisotropy": [0.3],
                                      "requested_nm": [550.0], "temperature_k": 300.0},
    "_compile_lidar_return_timeline": {"points": np.float32([[0, 0, 0, 1, 1, 1, 150.0, 0]]),
                                       "pulse_times": np.float64([0.5])},
    "_integrate_srf": {"values": np.float32([1.0, 1.0]), "simulation_wavelengths": np.float32([400.0, 700.0]),
                       "band_srf_wavelengths": [[400.0, 700.0]], "band_srf_responses": [[1.0, 1.0]]},
    "_medium_region_stack_transitions": {"crossings": [(1, 5, 1.5), (1, 5, 3.5)]},
    **{name: chained(*steps) for name, steps in TURBID_STEPS.items()},
}


# ---------------------------------------------------------------------------------------------------------------
# Modules


class Module:
    """A module as the sweep opens it: its contexts, simulator and scenes."""

    def __init__(self, key):
        self.key = key
        if key == "optix":
            from optix_environment import TWIN
            sys.path.insert(0, TWIN)
        import importlib
        self.module = importlib.import_module(MODULES[key])
        self.simulator_folder = module_files() if key == "optix" else None
        self.artifact = self.sampling_artifact()
        self.context = self.new_context()
        self.simulator = self.new_simulator(self.context)

    def sampling_artifact(self):
        """The turbid sampling kernel file the GPU modules' domain builds take."""
        if self.key == "vulkan":
            return os.path.join(os.path.dirname(self.module.__file__), "turbid_sampling.spv")
        if self.key == "optix":
            from optix_turbid_twin import sampling_kernel_file
            return sampling_kernel_file()
        return None

    def new_context(self):
        m = self.module
        if self.key == "vulkan":
            return m.VulkanContext()
        if self.key == "optix":
            import ctypes
            context = m.OptiXContext()
            # The twin runs the device programs the test library registers (after a context loaded it).
            assert ctypes.CDLL(m.__file__).tarn_optix_twin_register_programs() == 0
            return context
        return None

    def new_simulator(self, context):
        return self.module.Simulator(context, self.simulator_folder) if self.key == "optix" else None

    def new_scene(self, context=None):
        m = self.module
        context = context if context is not None else self.context
        if self.key == "vulkan":
            return m.VulkanSceneManager(context, os.path.join(os.path.dirname(m.__file__), "trace_closest.spv"))
        if self.key == "optix":
            return m.SceneManager(context)
        return m.EmbreeSceneManager()

    def roles(self):
        """Class name -> the role of its objects in a state."""
        roles = {}
        for name, value in vars(self.module).items():
            if isinstance(value, type):
                roles[name] = ("context" if name.endswith("Context") else "simulator" if name == "Simulator"
                               else "scene")
        return roles


def module_files():
    """The OptiX module files: the built ones, or stand-ins of their names where the build made none (the sanitizer
    build compiles no device code; the twin's loader reads only the names). The names are the module's own list."""
    from optix_turbid_twin import module_file_folder
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "optix", "simulator", "module_file_contents.h")) as f:
        return module_file_folder(re.findall(r'^\s*\{"(\w+)", "', f.read(), re.M))


class Call:
    """What a sound value may build on: the module and a state's objects. `call(name, *values)` calls the module's
    function `name` (suffix added) with the state's objects in the parameters that take them and `values` in the
    others; `method(name, **values)` calls the scene's method."""

    def __init__(self, mod, objects):
        self.mod, self.objects, self.module = mod, objects, mod.module

    def function(self, name):
        for suffix in (SUFFIX[self.mod.key], {"cpu": "cpu", "vulkan": "vulkan", "optix": "optix"}[self.mod.key]):
            if hasattr(self.module, f"{name}_{suffix}"):
                return getattr(self.module, f"{name}_{suffix}")
        return getattr(self.module, name)

    def __call__(self, name, *values):
        target = self.function(name)
        args, rest = [], list(values)
        for parameter, annotation, _ in signature_of(target, False):
            role = object_role(self.mod, parameter, annotation)
            args.append(self.objects[role] if role else self.mod.artifact if parameter == "artifact" else rest.pop(0))
        return target(*args)

    def method(self, name, **values):
        return getattr(self.objects["scene"], name)(**values)


def fill(scene, turbid):
    """A 10 m ground (material 0) under a 2 m box (material 1, bounding a turbid medium when asked) seen by a 2 x 2
    nadir camera, with the settings of set_up; not built."""
    set_up(scene, turbid)
    ground = np.float32([[-5, -5, 0], [5, -5, 0], [5, 5, 0], [-5, 5, 0]])
    up = np.float32([[0, 0, 1]] * 4)
    scene.add_instance(scene.add_mesh(ground, up, np.int32([[0, 1, 2], [0, 2, 3]]), 0), 0.0, 0.0, 0.0)
    box = np.float32([[x, y, z] for z in (1, 2) for y in (-1, 1) for x in (-1, 1)])
    scene.add_instance(scene.add_mesh(box, box - [0, 0, 1.5], BOX_FACES, 1), 0.0, 0.0, 0.0)
    scene.set_sensor(0, 2, 2, 10.0, 10.0, CAMERA)
    scene.set_populate_primitive_soa(True)  # the primitive tables the OptiX processes read
    return scene


def set_up(scene, turbid, materials=2):
    """What a reuse cycle sets up again: one band of TABLE, `materials` materials (the medium's on material 1) that
    reflect and emit at MATERIAL_KELVIN, sun, sky and the field-program requirements."""
    from host_compiler import set_field_program_requirements
    scene.set_num_bands(1)
    scene.upload_spectral_params(np.float32(TABLE))
    scene.set_thermal_mode(False, [550.0])
    for m in range(materials):
        scene.add_material(14, m, [0.0, 0.0, MATERIAL_KELVIN], 0, "surface.lambertian")
    if turbid:
        scene.set_optical_turbid_media(np.float32([1.0]), np.int32([0]), np.int32([1]), np.float32([0.0]),
                                       np.int32([-1, 0][:materials]))
    scene.set_emitter(0, np.float32([0.3, 0.1, 0.9]), 2)
    scene.set_sky(3)
    set_field_program_requirements(scene, turbid=turbid)


def attempt(call):
    """Steps that set a state up may be refused on some module (that refusal is part of the state)."""
    try:
        call()
    except Exception:
        pass


def make_state(mod, state, prepare=None, early=False):
    """The objects of a state (scene, context and simulator) and what `prepare(objects)` returns. It runs on the
    state's scene as the call finds it, or, `early`, where the steps a call builds on belong: after the build of the
    states that change a built scene, so that the change meets them."""
    objects = {"context": mod.context, "simulator": mod.simulator}
    prepared = []

    def ready(at_end=False):
        if prepare is not None and not prepared and (early or at_end):
            prepared.append(prepare(objects))

    scene = mod.new_scene()
    objects["scene"] = scene
    if state in ("filled", "filled turbid"):
        fill(scene, turbid=state == "filled turbid")
    elif state == "built empty":
        attempt(scene.build)
    elif state == "context deleted":
        context = mod.new_context()
        objects["context"] = context
        objects["scene"] = scene = fill(mod.new_scene(context), turbid=True)
        scene.build()
        objects["simulator"] = mod.new_simulator(context)
        ready()
        objects["context"] = mod.context
        del context
        gc.collect()
    elif state != "fresh":
        fill(scene, turbid=True)
        scene.build()
        scene.set_primitive_temperatures(np.full(PRIMITIVES, PUBLISHED_KELVIN, np.float32))
        ready()
        if state == "table shrunk":
            scene.upload_spectral_params(np.float32(TABLE[:1]))
        elif state == "bands raised":
            scene.set_num_bands(2)
        elif state == "mesh added":
            triangle = np.float32([[0, 0, 3], [1, 0, 3], [0, 1, 3]])
            scene.add_instance(scene.add_mesh(triangle, np.float32([[0, 0, 1]] * 3), np.int32([[0, 1, 2]]), 0),
                               0.0, 0.0, 0.0)
        elif state in ("cleared", "reused", "reused missing material"):
            scene.clear_for_reuse()
            if state != "cleared":
                # Mesh 1 still names material 1: the missing-material reuse sets up material 0 alone.
                set_up(scene, turbid=True, materials=1 if state == "reused missing material" else 2)
                attempt(scene.build_reuse_geometry)
    ready(at_end=True)
    return objects, prepared[0] if prepared else None


# ---------------------------------------------------------------------------------------------------------------
# Callables and their arguments


def entries(module):
    """The callables of a module: "function", "Class" (its constructor) and "Class.method"."""
    found = []
    for name, value in sorted(vars(module).items()):
        if name.startswith("__") or name.startswith(HOOK_PREFIXES) or not callable(value):
            continue
        found.append(name)
        if isinstance(value, type):
            found += [f"{name}.{a}" for a, v in sorted(vars(value).items())
                      if not a.startswith("_") and type(v).__name__ == "instancemethod"]
    return found


def resolve(module, entry):
    """(the callable, its class or None, whether it is a constructor)."""
    head, _, method = entry.partition(".")
    value = getattr(module, head)
    if not method:
        return value, None, isinstance(value, type)
    return getattr(value, method), value, False


def split_parameters(signature):
    """The parameters of a signature's text, split at its top-level commas (the markers * and / dropped)."""
    depth, part, parts = 0, "", []
    for c in signature:
        depth += (c in "([{") - (c in ")]}")
        if c == "," and depth == 0:
            parts.append(part.strip())
            part = ""
        else:
            part += c
    return [p for p in parts + [part.strip()] if p and p not in ("*", "/")]


def signature_of(target, constructor):
    """[(name, annotation, default text or None)] of the first signature of a pybind11 docstring."""
    doc = (target.__init__.__doc__ if constructor else target.__doc__) or ""
    found = re.findall(r"^(?:\d+\. )?\w+\((.*)\) -> ", doc, re.M)
    if not found:
        return None
    parameters = []
    for p in split_parameters(found[0]):
        name, _, rest = p.partition(":")
        annotation, _, default = rest.partition("=")
        parameters.append((name.strip(), annotation.strip(), default.strip() if "=" in rest else None))
    return parameters


def kind_of_annotation(annotation):
    return re.split(r"[.:]", annotation.split("|")[0].strip())[-1] if annotation else ""


def object_role(mod, name, annotation):
    """"scene", "context" or "simulator" for a parameter that takes a module's object, else None."""
    return None if name == "self" else mod.roles().get(kind_of_annotation(annotation))


def parameters_of(mod, entry):
    """[(name, annotation, default, role, the binding's own name)] of a callable, named by SAME_PARAMETER; None
    when its signature cannot be read."""
    target, cls, constructor = resolve(mod.module, entry)
    parameters = signature_of(target, constructor)
    if parameters is None:
        return None
    found = []
    for raw, annotation, default in parameters:
        name, role = raw, object_role(mod, raw, annotation)
        if name != "self" and role is None:
            name = common_name(mod.key, entry, name)
        found.append((name, annotation, default, role, raw))
    return found


def stateless(mod, entry):
    """Whether a callable takes no object of the module (a model unit's function, a device list)."""
    parameters = parameters_of(mod, entry) or []
    return "." not in entry and not isinstance(getattr(mod.module, entry), type) and not any(
        p[3] for p in parameters)


DEFAULTS = {"array": np.array, "float32": np.float32, "float64": np.float64, "int32": np.int32, "uint32": np.uint32,
            "uint8": np.uint8, "nan": math.nan, "inf": math.inf}


def by_annotation(annotation):
    if "SupportsInt" in annotation:
        return 1
    if "SupportsFloat" in annotation:
        return 1.0
    if annotation.startswith("bool"):
        return False
    if annotation.startswith("str"):
        return ""
    if annotation.startswith("dict"):
        return {}
    if "numpy.int32" in annotation:
        return np.int32([0])
    if "numpy.uint32" in annotation:
        return np.uint32([0])
    if "numpy.float64" in annotation:
        return np.float64([0.0])
    if annotation.startswith(("collections.abc", "list", "tuple")):
        return []
    return np.float32([0.5])


def fitted(value, annotation):
    """A plausible array given where the signature takes one number: its first value."""
    if isinstance(value, np.ndarray) and value.size and ("SupportsFloat" in annotation or "SupportsInt" in annotation):
        return value.ravel()[0].item()
    return value


SKIP = object()  # a parameter left to its default, which cannot be written back


def sound_values(mod, entry, objects):
    """The values SOUND gives a callable in `objects`, by parameter name."""
    name = short(entry)
    requests = requests_by_stem()
    values = {"request": requests[name]()} if name in requests else {}
    sound = SOUND.get(name, {})
    values.update(sound(Call(mod, objects), name) if callable(sound) else sound)
    return values


def plausible(mod, entry, name, annotation, default, sound):
    """The value of one parameter in a sound call of `entry`, SKIP for a default the call leaves out."""
    if name in sound:
        return sound[name]
    if name in ("trace_shader", "shader_path"):
        return os.path.join(os.path.dirname(mod.module.__file__), "trace_closest.spv")
    if name == "artifact":
        return mod.artifact
    if name == "ptx_path":
        return mod.simulator_folder
    if name in PLAUSIBLE and (default is None or name in ALWAYS or not default.startswith("None")):
        return fitted(PLAUSIBLE[name], annotation)
    if default is not None:
        try:
            return eval(default, {"__builtins__": {}}, dict(DEFAULTS))
        except Exception:
            return SKIP
    return by_annotation(annotation)


def arguments(mod, entry, objects, sound, replace=None):
    """(callable, positional arguments, keyword arguments) of a call of `entry` in `objects` with the `sound`
    values; `replace`: (parameter, value) to put in place of one sound value. None when the signature cannot be
    read."""
    target, cls, _ = resolve(mod.module, entry)
    parameters = parameters_of(mod, entry)
    if parameters is None:
        return None
    args, kwargs, positional = [], {}, True
    for index, (name, annotation, default, role, raw) in enumerate(parameters):
        if index == 0 and name == "self":
            if cls is not None:  # a method: the state's object of its class
                target = getattr(objects[mod.roles()[cls.__name__]], entry.partition(".")[2])
            continue
        if replace is not None and name == replace[0]:
            value = replace[1]
        elif role is not None:
            value = objects[role]
        else:
            value = plausible(mod, entry, name, annotation, default, sound)
        if value is SKIP:
            positional = False  # the later parameters go by name
        elif positional:
            args.append(value)
        else:
            kwargs[raw] = value
    return target, args, kwargs


def parameter_values(mod, entry, objects, sound):
    """{parameter: sound value} of the parameters a kind can replace (not the module's objects)."""
    return {name: plausible(mod, entry, name, annotation, default, sound)
            for name, annotation, default, role, _ in parameters_of(mod, entry) or []
            if name != "self" and role is None}


def past_bound(name, value):
    """The value just past the bound of `value`: a fraction just above 1, an identifier one past its table."""
    if isinstance(value, bool):
        return None
    array = np.asarray(value) if isinstance(value, (int, float, np.ndarray)) else None
    if array is None or array.size == 0 or array.dtype.kind not in "iuf":
        return None
    if array.dtype.kind == "f":
        if not (np.all(array >= 0) and np.all(array <= 1)):
            return None
        above = np.nextafter(np.float32(1), np.float32(2))
        return float(above) if not isinstance(value, np.ndarray) else np.full(array.shape, above, array.dtype)
    size = next((n for pattern, n in TABLES if re.search(pattern, name)), None)
    if size is None:
        return None
    return size if not isinstance(value, np.ndarray) else np.full(array.shape, size, array.dtype)


def wrong(kind, value, name=""):
    """The argument of `kind` in place of a sound `value` of parameter `name`; None when the kind does not apply
    (for "None", the marker NOT_APPLICABLE)."""
    array = value if isinstance(value, np.ndarray) else None
    number = isinstance(value, (int, float)) and not isinstance(value, bool)
    if kind == "None":
        return None
    if kind == "list":
        return array.tolist() if array is not None else [value]
    if kind == "dtype":  # the same values in another dtype
        if array is not None:
            return array.astype(np.float64 if array.dtype != np.float64 else np.float32)
        if isinstance(value, (bool, int)):
            return np.float64(value)
        return np.int64(value) if isinstance(value, float) and abs(value) < 2**62 else None
    if kind == "non-contiguous":
        if array is None or array.size == 0:
            return None
        return np.repeat(array, 2, axis=-1)[..., ::2]
    if kind == "empty":  # lists and arrays only
        return None if isinstance(value, (dict, str)) else emptied(value)
    if kind == "shape":
        if array is not None:
            return np.concatenate([array.ravel(), array.ravel()[:1]]) if array.size else np.zeros((2, 2), array.dtype)
        return np.zeros((2, 2), np.float32)
    if kind == "zero":
        if array is not None and array.size and array.dtype.kind in "iuf":
            return np.zeros_like(array)
        return type(value)(0) if number and value != 0 else None
    if kind == "negative":
        if array is not None and array.size and array.dtype.kind in "if":
            return np.where(array == 0, -1, -np.abs(array)).astype(array.dtype)
        if array is not None and array.size and array.dtype.kind == "u":
            # An unsigned array's values negated, in the signed integers that hold them.
            return np.where(array == 0, -1, -array.astype(np.int64))
        return (-abs(value) if value else type(value)(-1)) if number else None
    if kind == "past bound":
        return past_bound(name, value)
    if kind in ("nan", "inf"):
        x = math.nan if kind == "nan" else math.inf
        if array is not None:
            return np.full(array.shape, x, np.float32 if array.dtype.kind != "f" else array.dtype)
        return x
    if kind == "2**63":
        if array is not None:
            return np.full(array.shape or (1,), 2**63, np.uint64)
        return 2**63
    if kind == "toggled":
        return (not value) if isinstance(value, bool) else None
    raise ValueError(kind)


def emptied(value):
    """`value` without items: an array of none along its first axis, an empty list, tuple, dictionary or text; None
    for a value that holds none or holds no items at all."""
    if isinstance(value, np.ndarray):
        return np.zeros((0,) + value.shape[1:], value.dtype) if value.size else None
    if isinstance(value, (list, tuple, dict, str)) and len(value):
        return type(value)()
    return None


MISSING = object()  # a field left out of its request


def numbers(value):
    return isinstance(value, list) and bool(value) and all(
        isinstance(v, (int, float)) and not isinstance(v, bool) for v in value)


def wrong_field(kind, value, name):
    """The field of `kind` (FIELD_KINDS) in place of a sound `value` of a request's field `name`: MISSING for one
    left out, None where the kind does not apply (and for "None"). A list of numbers takes the kinds of an array."""
    if kind == "missing":
        return MISSING
    if kind == "list":
        return value.tolist() if isinstance(value, np.ndarray) else None
    if kind == "empty":
        return emptied(value)
    if kind == "wrong type":
        return 1 if isinstance(value, str) else "text"
    if numbers(value):
        replaced = wrong(kind, np.asarray(value), name)
        return None if replaced is None else replaced.tolist()
    return wrong(kind, value, name)


def request_fields(value, path):
    """[(path, value)] of the fields of a request at `path`: its keys, and theirs where a field is a dictionary
    or a list of them (the first one's), as "request.owners.0.reflectance"."""
    if isinstance(value, dict):
        items = [(str(k), v) for k, v in value.items()]
    elif isinstance(value, list) and value and isinstance(value[0], dict):
        items = [("0", value[0])]
    else:
        return []
    found = []
    for key, v in items:
        here = f"{path}.{key}"
        if key != "0":
            found.append((here, v))
        found += request_fields(v, here)
    return found


def field_of(request, path):
    for key in path:
        request = request[int(key)] if isinstance(request, list) else request[key]
    return request


def with_field(request, path, value):
    """A copy of `request` with the field at `path` (its keys) given `value`, or left out (MISSING)."""
    import copy
    edited = copy.deepcopy(request)
    holder = field_of(edited, path[:-1])
    if value is MISSING:
        del holder[path[-1]]
    else:
        holder[path[-1]] = value
    return edited


def sign_joint(request):
    from joint_requests import signed
    return signed(request)


def sign_turbid_static(request):
    import environment_fingerprints
    return dict(request, environment_fingerprint=environment_fingerprints.turbid_static_physiology(request["owners"]))


# Requests that carry the fingerprint of their environment values, by callable: an edited request is signed again
# (where what the fingerprint hashes can still be read), so that an edit meets the checks behind the fingerprint's.
SIGNERS = {"_execute_joint_thermo_physiology": sign_joint, "_execute_turbid_static_physiology": sign_turbid_static}


def edited_request(entry, request, path, kind):
    """`request` with the field at `path` replaced by its `kind`, signed again; None where the kind does not
    apply."""
    try:
        value = field_of(request, path)
    except (KeyError, IndexError, TypeError):
        return None
    replaced = wrong_field(kind, value, path[-1])
    if replaced is None and kind != "None":
        return None
    edited = with_field(request, path, replaced)
    sign = SIGNERS.get(short(entry))
    if sign is not None and path[-1] != "environment_fingerprint":
        try:
            edited = sign(edited)
        except Exception:
            pass  # what the fingerprint hashes is what was edited away: the old one stays
    return edited


# ---------------------------------------------------------------------------------------------------------------
# Results


def non_finite(result, depth=0):
    """Whether a result holds NaN or infinity (numbers, NumPy arrays, containers)."""
    if depth > 6:
        return False
    if isinstance(result, (float, np.floating)):
        return not math.isfinite(result)
    if isinstance(result, np.ndarray):
        return result.dtype.kind in "fc" and not np.isfinite(result).all()
    if isinstance(result, dict):
        return any(non_finite(v, depth + 1) for v in result.values())
    if isinstance(result, (list, tuple)):
        return any(non_finite(v, depth + 1) for v in result)
    return False


# The exceptions the modules raise on purpose, each with its own message: the binding's conversions and the
# modules' checks (a conversion the modules refuse themselves names the argument). Anything else, a message of
# the C++ library (what an unchecked container access, a conversion inside a binding that names nothing or an
# allocation throws) or no message at all is an internal error.
REFUSALS = (ValueError, TypeError, IndexError, KeyError, RuntimeError, OverflowError, MemoryError)
LIBRARY_MESSAGE = re.compile(
    r"_M_\w+|\b(vector|basic_string|string|map|unordered_map|deque|array|bitset|optional|variant)::|\bstd::|"
    r"\bbad_(alloc|array_new_length|optional_access|variant_access|function_call|weak_ptr|cast|any_cast)\b|"
    r"^(stoi|stol|stoul|stoll|stoull|stof|stod|stold)$|Caught an unknown exception|to C\+\+ type|"
    r"PYBIND11_DETAILED_ERROR_MESSAGES|Unable to convert|cannot create std::vector|invalid unordered_map<K, T> key|"
    r"^map::at$|mutex lock failed")


def internal_error(e):
    """Why an exception is not a refusal, or None when it is one."""
    if isinstance(e, SystemError) or not isinstance(e, REFUSALS):
        return f"{type(e).__name__} is not a refusal"
    message = str(e.args[0]) if isinstance(e, KeyError) and e.args else str(e)
    if not message.strip():
        return "an exception without a message"
    if LIBRARY_MESSAGE.search(message):
        return "a message of the C++ library, not of the module"
    return None


def digest(result, path="", found=None, depth=0):
    """{path: [values, non-finite values, sum, sum of magnitudes, sum of squares, [sum weighted by place along each
    axis longer than one]]} of every array and number of a result (the finite values summed in double), by its path
    of keys and positions ("payload", "owners.0.apar", "" for a result that is one array): what the modules' answers
    are compared by. The weighted sums (value_positions) see where each value lies: cells, rows, bands, layers or
    primitives in another order change them. The call's execution record (timings) and what is no number (texts,
    objects) are left out."""
    found = {} if found is None else found
    if depth > 6:
        return found
    if isinstance(result, dict):
        for key, value in result.items():
            if key != "_execution":
                digest(value, f"{path}.{key}" if path else str(key), found, depth + 1)
        return found
    if isinstance(result, (list, tuple)) and not numbers(list(result)):
        for i, value in enumerate(result):
            digest(value, f"{path}.{i}" if path else str(i), found, depth + 1)
        return found
    try:
        values = np.asarray(result)
    except Exception:
        return found
    if values.dtype.kind not in "biuf":
        return found
    values = values.astype(np.float64)
    finite = values.ravel()[np.isfinite(values.ravel())]
    found[path] = [int(values.size), int(values.size - finite.size), float(finite.sum()), float(np.abs(finite).sum()),
                   float((finite * finite).sum()), placed_sums(values)]
    return found


def outcome_of(call):
    """The record of one call: "answered" (with whether its result holds non-finite values, and its digest) or
    "refused" with the exception, marked "internal" where it is not a refusal."""
    try:
        result = call()
        return {"outcome": "answered", "non_finite": bool(non_finite(result)), "digest": digest(result)}
    except Exception as e:
        record = {"outcome": "refused", "error": type(e).__name__, "message": str(e)[:300]}
        reason = internal_error(e)
        if reason:
            record["internal"] = reason
        return record


# Processes whose answer publishes per-primitive or per-instance state into the scene, which their next call does
# not read (it starts from its request): their kinds share a scene of their own.
PUBLISHING = ("_execute_joint_thermo_physiology", "execute_energy_balance_process",
              "execute_photosynthesis_process_dynamic")


def shares_its_scene(entry):
    """Whether the kinds of a callable's arguments share one scene per state and child: simulations and ray
    queries read the scene and change nothing of it, the publishing processes change nothing their next call reads,
    and the turbid calls leave the steps they build on valid (but for the two processes that start from a radiation
    state, which make it stale)."""
    name = short(entry)
    return (name.startswith(("simulate", "run_")) or name == "trace_closest" or name in PUBLISHING or
            name in TURBID_STEPS and
            name not in ("_execute_turbid_static_physiology", "_execute_turbid_energy_balance"))


def run_case(mod, case, shared):
    """Runs one case; returns its record (outcome_of; "twice" adds the second call's as "again", a setter's zero
    and negative kinds the follow-ups' as "after"). The kinds of some callables' arguments share their scene
    (`shared`, shares_its_scene): the GPU modules make a scene's pipelines at its first simulation, and the turbid
    steps run the processes. The kinds of the others share their state's scene while the calls leave it as it was
    (a refusal does), and a setter's after it is set back (restored): the next case that needs a scene makes one."""
    state, kind, entry = case["state"], case.get("kind"), case["entry"]
    until_changed = None
    try:
        prepare = (lambda objects: sound_values(mod, entry, objects))
        if stateless(mod, entry):
            objects, sound = {}, sound_values(mod, entry, {})
        elif kind and not shares_its_scene(entry):
            until_changed = (state, entry, "until changed")
            if until_changed not in shared:
                shared[until_changed] = made = make_state(mod, state, prepare, early=short(entry) in TURBID_STEPS)
                if state == "built" and is_setter(mod, entry):
                    restored(mod, entry, *made)  # as after each case, so that every case starts alike
            objects, sound = shared[until_changed]
        elif kind:
            # A turbid call's scene holds the steps it builds on, a publishing process's what it published; the
            # others share one scene per state.
            scene_key = (state, entry if short(entry) in TURBID_STEPS or short(entry) in PUBLISHING else None)
            if scene_key not in shared:
                shared[scene_key] = make_state(mod, state, prepare, early=True)
            objects = shared[scene_key][0]
            if (state, entry) not in shared:
                shared[(state, entry)] = (objects, prepare(objects))
            objects, sound = shared[(state, entry)]
        else:
            objects, sound = make_state(mod, "built" if state == "twice" else state, prepare,
                                        early=short(entry) in TURBID_STEPS)
        replace = None
        if kind:
            parameter, kind_name = kind
            parameter, *path = parameter.split(".")  # a request's field: its path in the request
            value = parameter_values(mod, entry, objects, sound)[parameter]
            if path:
                replaced = edited_request(entry, value, path, kind_name)
            else:
                replaced = wrong(kind_name, None if value is SKIP else value, parameter)
            if replaced is None and kind_name != "None":
                return {"outcome": "not applicable"}
            replace = (parameter, replaced)
        call = arguments(mod, entry, objects, sound, replace)
        if call is None:
            raise LookupError("no pybind11 signature in the docstring")
    except Exception as e:  # the sweep's own setup: a fault of the sweep, reported as such
        shared.pop(until_changed, None)
        return {"outcome": "setup failed", "error": type(e).__name__, "message": str(e)[:300]}
    target, args, kwargs = call
    record = outcome_of(lambda: target(*args, **kwargs))
    if state == "twice":
        record["again"] = outcome_of(lambda: target(*args, **kwargs))
    setter = until_changed and state in FOLLOWED_STATES and is_setter(mod, entry)
    if setter and kind[1] in STORED_KINDS and record["outcome"] == "answered":
        record["after"] = follow_ups(mod, entry, objects)
    keeps_state = setter and short(entry) not in FOLLOWED_STATES[state]
    if until_changed and record["outcome"] != "refused" and not (keeps_state and restored(mod, entry, objects, sound)):
        shared.pop(until_changed)
    return record


def restored(mod, entry, objects, sound):
    """Whether a setter's sound call and build() answered on the scene the setter's case changed, which sets
    back what the case set (the scene's pipelines stay)."""
    try:
        target, args, kwargs = arguments(mod, entry, objects, sound)
        target(*args, **kwargs)
        objects["scene"].build()
        return True
    except Exception:
        return False


# The states a setter's stored value is followed by the runs that read it in: the built scene, and those whose
# scene is built over another table than the one the runs' sound arguments assume (a spectral table of one row, a
# band count raised past it). A restore and build() keep those states, but for the setters that make them (listed).
FOLLOWED_STATES = {"built": (), "table shrunk": ("upload_spectral_params", "update_spectral_params"),
                   "bands raised": ("set_num_bands",)}
# The kinds whose value a setter stores, which the runs after it then read: every kind, those that convert the same
# values too (another container, dtype or memory layout), whose runs must answer as the sound value's do.
STORED_KINDS = list(KINDS)
# The simulations that read what a scene setter sets, by setter, besides the image every setter is followed by: a
# name, or (name, what the run is, the arguments it takes in place of its sound ones). A temperature or an emissivity
# is read by the single-band balance in longwave and by the leaf transport in thermal mode, whose surfaces, given no
# instance radiance, emit by their primitives' temperatures.
LONGWAVE = ("run_energy_balance", "longwave", {"band_type": 1})
THERMAL_LEAF = ("run_turbid_leaf_rrt", "thermal", {"thermal_mode": True, "instance_lw_radiance": np.float32([0, 0]),
                                                   "instance_emissivity": np.float32([0.9, 0.9])})
EVERY_PASS = ["simulate_flux", "simulate_forward", "simulate_lidar", "simulate_four_component", "run_energy_balance",
              "run_energy_balance_multiband", "run_turbid_leaf_rrt"]
PHOTONS = ["simulate_flux", "simulate_forward"]
SKY = PHOTONS + ["run_energy_balance_multiband", "run_turbid_leaf_rrt"]
FOLLOW_UPS = {
    "set_num_bands": EVERY_PASS, "upload_spectral_params": EVERY_PASS, "update_spectral_params": EVERY_PASS,
    "set_optical_turbid_media": EVERY_PASS, "update_instance_transform": EVERY_PASS,
    "set_repetitive": PHOTONS + ["simulate_lidar", "simulate_four_component"], "set_measurement_plane": PHOTONS,
    "set_emitter": PHOTONS, "update_emitter_direction": PHOTONS,
    "set_sky": SKY, "set_hw_sky": SKY, "set_directional_sky": SKY,
    "set_instance_turbid_thermal_state": ["run_turbid_leaf_rrt", THERMAL_LEAF, "run_energy_balance_multiband"],
    "set_primitive_temperatures": [LONGWAVE, THERMAL_LEAF],
    "set_primitive_emissivities": [LONGWAVE, THERMAL_LEAF, "run_energy_balance_multiband"],
    "set_homogeneous_medium": ["simulate_lidar"],
}


def follow_up_name(run):
    """The name of a run after a setter in its record: the callable's, and what the run is where FOLLOW_UPS says."""
    return run if isinstance(run, str) else f"{run[0]} ({run[1]})"


def is_setter(mod, entry):
    """Whether a callable is a method of the scene that sets something it keeps."""
    head, _, method = entry.partition(".")
    return mod.roles().get(head) == "scene" and method.startswith(("set_", "update_", "upload_"))


def follow_ups(mod, entry, objects):
    """{run: record} of the runs after a setter took a value: build() and the sound calls of the image and the
    simulations FOLLOW_UPS names for it (with the arguments it gives them), on the scene as the setter left it."""
    done = {"build": outcome_of(objects["scene"].build)}
    found = {comparable_key(e): e for e in entries(mod.module)}
    for run in ["simulate"] + FOLLOW_UPS.get(short(entry), []):
        name, _, given = (run, None, {}) if isinstance(run, str) else run
        if name not in found:
            continue
        try:
            target, args, kwargs = arguments(mod, found[name], objects,
                                             {**sound_values(mod, found[name], objects), **given})
        except Exception as e:
            done[follow_up_name(run)] = {"outcome": "setup failed", "error": type(e).__name__,
                                         "message": str(e)[:300]}
            continue
        done[follow_up_name(run)] = outcome_of(lambda: target(*args, **kwargs))
    return done


def applicable_kinds(key):
    """{callable: [[[parameter or request field, [kinds that apply to its sound value in the built state]]], whether
    it is stateless, [[parameter, the binding's own name]]]} of module `key`, printed as JSON."""
    mod = Module(key)
    found = {}
    for entry in entries(mod.module):
        alone = stateless(mod, entry)
        try:
            objects, sound = ({}, sound_values(mod, entry, {})) if alone else make_state(
                mod, "built", lambda objects: sound_values(mod, entry, objects))
            values = parameter_values(mod, entry, objects, sound)
        except Exception:
            values = {}  # the sweep's cases report what fails
        parameters = [[name, [kind for kind in KINDS if kind == "None" or wrong(
            kind, None if value is SKIP else value, name) is not None]] for name, value in values.items()]
        for name, value in values.items():
            if name in REQUEST_PARAMETERS:
                parameters += [[path, [kind for kind in FIELD_KINDS if kind == "None" or wrong_field(
                    kind, field, path.rpartition(".")[2]) is not None]] for path, field in request_fields(value, name)]
        names = [[name, raw] for name, _, _, role, raw in parameters_of(mod, entry) or []
                 if name != "self" and not role]
        found[entry] = [parameters, alone, names]
    print(json.dumps(found))


NATIVE_FRAMES = []


def native_frames():
    """Has the test library write the native frames of a crash and of SIGUSR1 before the fault handler's Python
    frames (not under the sanitizer, whose runtime writes its own)."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        return
    for folder in sys.path:
        path = os.path.join(folder, "libtarn_native_frames.so")
        if os.path.exists(path):
            import ctypes
            NATIVE_FRAMES.append(ctypes.CDLL(path))
            NATIVE_FRAMES[0].tarn_native_frames_install()
            return


def child_main():
    """Runs the cases of the JSON file argv[2] on module argv[1], writing one JSON line per case event to the
    file descriptor argv[3]: {"start": id} before, {"id": id, ...record} after, and CASE_MARKER + id to stderr
    before each case. Validation-layer messages written to the file argv[4] during a case are reported with
    it. A crash writes the native frames and the Python stacks to stderr, and so does SIGUSR1 (the parent's signal of
    a hang)."""
    faulthandler.enable(all_threads=True)
    faulthandler.register(signal.SIGUSR1, all_threads=True)
    native_frames()
    key, cases_file, fd = sys.argv[1], sys.argv[2], int(sys.argv[3])
    log = sys.argv[4] if len(sys.argv) > 4 else ""
    out = os.fdopen(fd, "w", buffering=1)
    mod = Module(key)
    limit = os.environ.get("SWEEP_MEMORY_LIMIT")
    if limit:
        exec(limit)
    with open(cases_file) as f:
        cases = json.load(f)
    shared = {}
    seen = ""  # messages of opening the module are reported with the first case
    for case in cases:
        out.write(json.dumps({"start": case["id"]}) + "\n")
        # The sanitizer build's runtime reports undefined behaviour on stderr and goes on: a marker before each
        # case pins a report on it.
        sys.stderr.write(f"{CASE_MARKER}{case['id']}\n")
        sys.stderr.flush()
        start = time.monotonic()
        record = run_case(mod, case, shared)
        record["id"] = case["id"]
        record["seconds"] = round(time.monotonic() - start, 3)
        if log and os.path.exists(log):
            # The layer starts its log again with every new Vulkan instance (a new context).
            with open(log, errors="replace") as f:
                now = f.read()
            said = now[len(seen):] if now.startswith(seen) else now
            if said.strip():
                record["validation"] = said[:2000]
            seen = now
        out.write(json.dumps(record) + "\n")
    out.write(json.dumps({"done": True}) + "\n")
