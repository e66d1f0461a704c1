"""Stand-in for the host package's field-program compiler.

Produces the keyword arguments of ``set_field_program_requirements`` that the
host's compiler would hand to scenes of untextured materials on meshes and
optical turbid media; shared by the examples and the tests. Scenes with
textures or other surface models pass the bit sets they need as overrides.
Every argument and bit is described in README.md beside this file.
"""

# Fixed compiler identity (SHA-256 of b"tarn test host compiler").
IDENTITY = "3aecd079faa0d5653ce28b0dfcc5c9b4988721a8142cbcf3b6e807028e91e6c5"

MODEL_GENERIC = 0x1
MODEL_RPV = 0x2
MODEL_THERMAL_SURFACE = 0x4
MODEL_NONE = 0x8
MODEL_WATER = 0x10

DOMAIN_MESH = 0x1
DOMAIN_TURBID = 0x2


def field_program_requirements(workflow="optical_surface", profile="constant", *, materials=True,
                               turbid=False, **overrides):
    """Keyword arguments for a scene of untextured materials.

    ``materials``: the scene has generic (diffuse) materials outside any
    homogeneous medium. ``turbid``: it has optical turbid media (vegetation).
    Any of the thirteen arguments may be overridden by keyword.
    """
    if workflow == "thermal_surface":
        models = MODEL_THERMAL_SURFACE if materials else MODEL_NONE
    else:
        models = MODEL_GENERIC if materials or turbid else MODEL_NONE
    kwargs = dict(
        workflow=workflow,
        profile=profile,
        value_types=0,
        representations=0,
        mappings=0,
        filters=0,
        wraps=0,
        quantities=0,
        models=models,
        domains=DOMAIN_MESH | (DOMAIN_TURBID if turbid else 0),
        requires_footprint=False,
        semantic_version=1,
        identity_sha256=IDENTITY,
    )
    unknown = set(overrides) - set(kwargs)
    if unknown:
        raise TypeError(f"unknown requirement arguments: {sorted(unknown)}")
    kwargs.update(overrides)
    return kwargs


def set_field_program_requirements(scene, workflow="optical_surface", profile="constant", **kwargs):
    """Sets the requirements ``field_program_requirements`` builds on ``scene``."""
    scene.set_field_program_requirements(**field_program_requirements(workflow, profile, **kwargs))
