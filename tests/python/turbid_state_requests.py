"""Resident turbid domains and state build requests over them, for the turbid state tests."""

import numpy as np

from turbid_domain_fixtures import config
from turbid_meshes import component, cube, domain

# Field keys in the order the build reads them: "apar_total" comes last.
FIELDS = ["absorbed_sw_top", "absorbed_sw_bottom", "absorbed_sw_direct", "apar", "absorbed_lw_top",
          "absorbed_lw_bottom", "temperature", "an", "gs", "ci", "phi_f", "sensible_heat", "latent_heat",
          "emitted_longwave", "apar_total"]
TOKEN_KEYS = ["state_id", "domain_id", "stage", "workflow_revision", "domain_revision", "geometry_revision",
              "transport_revision", "property_revision", "illumination_revision", "microclimate_revision",
              "sampling_revision", "state_revision", "scientific_fingerprint", "backend", "workflow", "executor",
              "native"]
STALE_STATE = "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed."
STALE_DOMAIN = "Stale TurbidDomain handle belongs to another scene/domain. No fallback was performed."


def resident_domain(te, scene, key=77, budget=4, densities=(1.0, 3.0)):
    """A domain of one cube owner per leaf-area density (leaf areas equal to the densities), `budget`
    samples each; returns its identifier and accepted samples."""
    owners = [component(j + 1, medium_id=100 + j, leaf_area_density=d) for j, d in enumerate(densities)]
    handle = te._build_turbid_domain_embree(scene, domain(cube(), *owners, domain_key=key), config(budget=budget))
    return handle["domain_id"], te._debug_turbid_domain_samples_embree(scene, handle["domain_id"])


def side(n, offset=0.0, converged=1):
    """Field f of sample i holds offset + 10 f + i; every flag `converged`."""
    values = {key: offset + 10.0 * f + np.arange(n, dtype=np.float32) for f, key in enumerate(FIELDS)}
    values["converged"] = np.full(n, converged, np.uint8)
    return values


def state_request(n, p_sun=0.5):
    return {"p_sun": np.full(n, p_sun, np.float32), "sunlit": side(n), "shaded": side(n, offset=-1000.0)}
