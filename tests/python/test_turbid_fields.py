"""Turbid fields from Python: field tokens, builds and their commits, the trees a field holds (against a
brute-force model of the samples), byte budgets, and the reports of a scene's fields."""

import numpy as np
import pytest

from turbid_domain_fixtures import U64
from turbid_field_models import BIG_BUDGET, CHANNELS, ROOT_PARENT, FieldScene, boxes_domain
from turbid_meshes import component, domain, icosphere
from turbid_state_requests import STALE_STATE

STALE_FIELD = "Stale TurbidField token belongs to another scene/domain/state. No fallback was performed."
STATE_KEYS = ["state_id", "stage", "workflow_revision", "domain_revision", "geometry_revision",
              "transport_revision", "property_revision", "illumination_revision", "microclimate_revision",
              "sampling_revision", "state_revision", "scientific_fingerprint"]
TOKEN_KEYS = (["field_id", "domain_id", "field_revision"] + STATE_KEYS +
              ["orientation_theta_bins", "orientation_phi_bins", "backend", "workflow", "executor", "native"])
DUMP_KEYS = ["cell_count", "morton_code", "parent_index", "depth", "sample_count", "owner_cell_offsets",
             "max_leaf_samples", "ancestor_fallback_count", "integrated_source", "resident_bytes",
             "minimum_resident_bytes", "fallback_probe_position", "fallback_probe_normal", "allocation_count",
             "upload_count", "free_count", "generation_count", "commit_count", "device_assembly_count",
             "device_lookup_count", "topology_source", "host_plan_cell_count", "device_key_generation_count",
             "device_sort_count", "device_split_count", "device_classify_invocation_count",
             "device_scan_invocation_count", "device_fill_invocation_count", "spectral_band_count",
             "spectral_source_front", "spectral_source_back", "spectral_source_resident",
             "device_spectral_source_required", "buffer_generation_id"]
COUNTERS = ["allocation_count", "upload_count", "free_count", "generation_count", "commit_count",
            "device_assembly_count", "device_lookup_count"]


def resident_bytes(cells, owners):
    return cells * 1576 + owners * 56 + 8


@pytest.fixture
def boxes(te):
    return FieldScene(te, boxes_domain((0, 0, 0), (2, 0, 0)))


def residency(fs):
    return fs.te._debug_turbid_field_residency_embree(fs.scene)


def dump(fs, token):
    return fs.te._debug_turbid_field_embree(fs.scene, token)


def test_a_token_names_the_field_and_its_state(boxes):
    token = boxes.build()
    assert list(token) == TOKEN_KEYS
    assert token["field_id"] > 0 and token["domain_id"] == boxes.domain_id and token["field_revision"] == 1
    assert {k: token[k] for k in STATE_KEYS} == {k: boxes.state[k] for k in STATE_KEYS}
    assert [token[k] for k in TOKEN_KEYS[15:]] == [4, 8, "embree", "turbid_field_assembly", "embree.cpp.turbid_field",
                                                   True]


@pytest.mark.parametrize("edit, error, message", [
    (lambda t: t.pop("scientific_fingerprint"), KeyError, "scientific_fingerprint"),
    (lambda t: t.pop("field_revision"), KeyError, "field_revision"),
    (lambda t: t.update(field_id=0), ValueError, STALE_FIELD),
    (lambda t: t.update(field_revision=2), ValueError, STALE_FIELD),
    (lambda t: t.update(state_revision=2), ValueError, STALE_FIELD),
    (lambda t: t.update(stage="radiation"), ValueError, STALE_STATE),
    (lambda t: t.update(workflow_revision=7), ValueError, STALE_STATE),
    (lambda t: t.update(stage="photosynthesis"), ValueError, "reserved Turbid workflow stage"),
    (lambda t: t.update(field_id=1.0), RuntimeError, None),
    (lambda t: t.update(field_id=U64 + 1), OverflowError, f"field_id must be an integer in [0, {U64}]"),
    (lambda t: t.update(backend="vulkan", extra=1), None, None),
], ids=["no fingerprint", "no revision", "field id 0", "next field revision", "next state revision",
        "another stage", "another workflow revision", "reserved stage", "float identifier", "identifier of 65 bits",
        "extra keys"])
def test_token_dicts_are_read_strictly_and_resolved_against_the_store(boxes, edit, error, message):
    token = dict(boxes.build())
    edit(token)
    if error is None:
        assert dump(boxes, token)["buffer_generation_id"] == 1
        return
    with pytest.raises(error) as caught:
        dump(boxes, token)
    if message is not None:
        assert caught.value.args[0] == message


def test_a_build_returns_the_stored_field_or_revises_it(boxes):
    first = boxes.build()
    assert boxes.build() == first
    assert [residency(boxes)[k] for k in ("generation_count", "commit_count")] == [1, 2]

    for changed in (boxes.build(budget=BIG_BUDGET - 1), boxes.build(channels=dict(CHANNELS, diffuse="gs"))):
        assert changed["field_id"] == first["field_id"]
        assert changed["field_revision"] == first["field_revision"] + 1
        with pytest.raises(ValueError, match=f"^{STALE_FIELD}$"):
            dump(boxes, first)
        first = changed
    assert [residency(boxes)[k] for k in ("generation_count", "commit_count")] == [3, 4]

    # Any new state of the domain, however built, leaves the field stale and drops it.
    values = dict(boxes.state_values, p_sun=boxes.state_values["p_sun"] * 0.5)
    boxes.te._build_turbid_state_embree(boxes.scene, boxes.domain_id, values)
    assert residency(boxes)["fields"] == []
    with pytest.raises(ValueError, match=f"^{STALE_FIELD}$"):
        dump(boxes, first)


@pytest.mark.parametrize("channels, error, message", [
    ({"source": "apar", "direct": "an"}, ValueError, "Turbid field channels are missing diffuse"),
    ({"direct": "an", "diffuse": "gs"}, ValueError, "Turbid field channels are missing source"),
    (dict(CHANNELS, direct="Apar"), ValueError, "unknown Turbid state field: Apar"),
    (dict(CHANNELS, diffuse=3), RuntimeError, None),
])
def test_channels_name_state_fields(boxes, channels, error, message):
    with pytest.raises(error) as caught:
        boxes.te._build_turbid_field_embree(boxes.scene, boxes.state, channels, BIG_BUDGET)
    if message:
        assert caught.value.args[0] == message
    assert residency(boxes)["commit_count"] == 0


def test_budgets_bound_the_resident_bytes(te):
    # Leaf caps of the whole budget: one root per owner.
    fs = FieldScene(te, boxes_domain((0, 0, 0), (2, 0, 0), (4, 0, 0)), budget=32, per_cell=32)
    with pytest.raises(ValueError, match="^Turbid field memory budget cannot hold mandatory roots$"):
        fs.build(budget=3 * 1632 + 8 - 1)
    assert dump(fs, fs.build(budget=3 * 1632 + 8))["resident_bytes"] == 3 * 1632 + 8

    fs = FieldScene(te, boxes_domain((0, 0, 0), (2, 0, 0)), budget=64, per_cell=2)
    whole = dump(fs, fs.build())
    cells = whole["cell_count"]
    assert whole["resident_bytes"] == whole["minimum_resident_bytes"] == resident_bytes(cells, 2)
    exact = fs.build(budget=resident_bytes(cells, 2))
    assert dump(fs, exact)["morton_code"].tolist() == whole["morton_code"].tolist()
    for short in (resident_bytes(cells, 2) - 1, resident_bytes(cells // 2, 2), resident_bytes(3, 2)):
        with pytest.raises(ValueError, match="^Turbid field memory budget cannot (hold the next cell|satisfy leaf "
                                             "sample cap)$"):
            fs.build(budget=short)
    with pytest.raises(ValueError, match="^Turbid field memory budget must be positive$"):
        fs.build(budget=0)
    with pytest.raises(TypeError):
        fs.build(budget=-1)


@pytest.mark.parametrize("description, budget, per_cell, seed", [
    (boxes_domain((0, 0, 0), (2, 0, 0), (0, 2, 0)), 96, 3, 5),
    (domain(icosphere(1), component(1, (-1, -1, -1), (1, 1, 1)), domain_key=9), 200, 8, 11),
    (domain(icosphere(1), component(1, (-1, -1, -1), (1, 1, 1)), domain_key=9), 40, 1, 2),
], ids=["three boxes", "sphere", "sphere, one sample per leaf"])
def test_trees_hold_the_samples_as_the_rules_place_them(te, description, budget, per_cell, seed):
    fs = FieldScene(te, description, budget=budget, per_cell=per_cell, seed=seed)
    d = dump(fs, fs.build())
    assert list(d) == DUMP_KEYS
    offsets = d["owner_cell_offsets"].tolist()
    owners = len(offsets) - 1
    assert offsets[0] == 0 and offsets[-1] == d["cell_count"] and owners == len(fs.samples["owner_offsets"]) - 1
    keys, parents, depths, counts = (d[k].tolist() for k in ("morton_code", "parent_index", "depth",
                                                              "sample_count"))
    model = fs.model()
    for o in range(owners):
        cells = range(offsets[o], offsets[o + 1])
        root = offsets[o]
        assert (keys[root], parents[root], depths[root]) == (0, ROOT_PARENT, 0)
        codes = {root: 0}
        children = {c: [] for c in cells}
        open_path = [root]  # pre-order: a cell's parent is on the path to it
        for c in cells[1:]:
            p = parents[c]
            while open_path[-1] != p:
                open_path.pop()
            open_path.append(c)
            assert depths[c] == depths[p] + 1 <= 10
            assert keys[c] & 63 == depths[c]
            codes[c] = keys[c] >> (36 - 3 * depths[c])
            assert codes[c] >> 3 == codes[p]
            children[p].append(c)
        for c in cells:
            if children[c]:
                assert counts[c] == sum(counts[k] for k in children[c]) > per_cell
                assert [codes[k] for k in children[c]] == sorted(codes[k] for k in children[c])
            else:
                assert counts[c] <= per_cell
        assert [(depths[c], codes[c], counts[c]) for c in cells] == model.cells(o)
    leaves = [counts[c] for c in range(d["cell_count"]) if c == d["cell_count"] - 1 or parents[c + 1] != c]
    assert d["max_leaf_samples"] == max(leaves)
    weights = fs.samples["weight"].astype(np.float64)
    assert d["integrated_source"] == pytest.approx(float(np.sum(weights * fs.mixture("apar"))), rel=1e-9, abs=1e-9)
    assert d["resident_bytes"] == resident_bytes(d["cell_count"], owners)
    assert (d["topology_source"], d["spectral_band_count"], d["spectral_source_resident"],
            d["device_spectral_source_required"]) == ("native.host", 0, False, False)
    assert d["spectral_source_front"].size == d["spectral_source_back"].size == 0
    assert all(d[k] == 0 for k in DUMP_KEYS[21:28])


def test_reports_list_the_fields_and_count_commits(te):
    scene = te.EmbreeSceneManager()
    assert te._debug_turbid_field_residency_embree(scene) == {"fields": [], **{k: 0 for k in COUNTERS}}
    fs = FieldScene(te, boxes_domain((0, 0, 0)))
    token = fs.build()
    assert residency(fs) == {"fields": [{"field_id": token["field_id"], "domain_id": fs.domain_id,
                                         "field_revision": 1, "buffer_generation_id": 1}],
                             **{k: int(k in ("generation_count", "commit_count")) for k in COUNTERS}}
    d = dump(fs, token)
    assert {k: d[k] for k in COUNTERS} == {k: residency(fs)[k] for k in COUNTERS}
    assert d["buffer_generation_id"] == token["field_revision"]


@pytest.mark.parametrize("stage", ["field_packaging", "field_table_stage", "field_table_replace", "field_removal"])
def test_a_failed_commit_leaves_the_fields_as_they_were(boxes, stage):
    first = boxes.build()
    before = residency(boxes)
    boxes.te._set_turbid_commit_failure_embree(boxes.scene, stage)
    with pytest.raises(RuntimeError, match=f"^Injected Embree Turbid commit failure: {stage}$"):
        boxes.build(budget=BIG_BUDGET - 1)
    assert residency(boxes) == before
    assert dump(boxes, first)["cell_count"] > 0
    assert boxes.build(budget=BIG_BUDGET - 1)["field_revision"] == 2


def static_physiology_token(fs):
    """A well-formed static-physiology state token the scene does not hold."""
    return dict(fs.state, stage="static_physiology", scientific_fingerprint=99)


THERMAL_STAGE = ("Turbid thermal source requires a temperature-bearing static physiology or energy_balance state "
                 "token")


@pytest.mark.parametrize("call, error, message", [
    (lambda te, s, t, g: te._build_turbid_thermal_source_embree(s, g, [10000.0], [1.0], BIG_BUDGET), ValueError,
     THERMAL_STAGE),
    (lambda te, s, t, g: te._build_turbid_sif_source_embree(s, g, [700.0], [500.0], [[1.0]], [[1.0]], -1.0,
                                                            BIG_BUDGET), ValueError,
     "Turbid SIF source requires a static physiology state token"),
    (lambda te, s, t, g: te._build_turbid_thermal_source_embree(s, t, [[9000.0, 10000.0]], [1.0], BIG_BUDGET),
     ValueError, "thermal wavelengths must be a non-empty one-dimensional array"),
    (lambda te, s, t, g: te._build_turbid_thermal_source_embree(s, t, [9000.0, 10000.0, 11000.0], [1.0, 0.9],
                                                                BIG_BUDGET), ValueError,
     "thermal emissivity must be scalar or match wavelength count"),
    (lambda te, s, t, g: te._build_turbid_sif_source_embree(s, t, [700.0, 750.0], [500.0], [1.0, 1.0], [[1.0],
                                                            [1.0]], -1.0, BIG_BUDGET), ValueError,
     "SIF matrices must have shape [emission, excitation]"),
    (lambda te, s, t, g: te._build_turbid_sif_source_embree(s, t, [700.0], [500.0], [[1.0]], [[1.0]], -0.5,
                                                            BIG_BUDGET), ValueError,
     "static SIF yield override must be -1 or in [0, 1]"),
    (lambda te, s, t, g: te._build_turbid_sif_source_embree(s, t, [700.0], [500.0], [[1.0]], [[1.0]], 0.0,
                                                            BIG_BUDGET), ValueError, STALE_STATE),
    (lambda te, s, t, g: te._build_turbid_thermal_source_embree(scene=s, token=t), TypeError, None),
], ids=["thermal of a generic state", "SIF of a generic state", "thermal wavelengths of two dimensions",
        "two emissivities for three bands", "SIF matrix of one dimension", "yield override -0.5",
        "valid inputs reach the state", "keywords"])
def test_source_builds_check_their_inputs_before_the_state(boxes, call, error, message):
    before = residency(boxes)
    with pytest.raises(error) as caught:
        call(boxes.te, boxes.scene, static_physiology_token(boxes), boxes.state)
    if message is not None:
        assert caught.value.args[0] == message
    assert residency(boxes) == before
