"""Turbid fields on the Vulkan module against the CPU module's on the same domains and states: the device
assembles the same cells, its lookups give the same values and depths bit for bit and refuse with the same
messages, and its field commits count their buffers and leave the scene as it was when they fail."""

import os

import numpy as np
import pytest

from turbid_domain_fixtures import config
from turbid_field_models import BIG_BUDGET, CHANNELS, FieldScene, boxes_domain
from turbid_meshes import two_crowns

# What only the device reports: its residency, its counters and the topology it built.
DEVICE_KEYS = {"integrated_source", "resident_bytes", "minimum_resident_bytes", "allocation_count", "upload_count",
               "free_count", "generation_count", "commit_count", "device_assembly_count", "device_lookup_count",
               "topology_source", "device_key_generation_count", "device_sort_count", "device_split_count",
               "device_classify_invocation_count", "device_scan_invocation_count", "device_fill_invocation_count",
               "buffer_generation_id"}
NO_ANCESTOR = {"Turbid field orientation has no populated ancestor":
               "Turbid field lookup has no populated spatial/orientation ancestor"}


class Pair:
    """A FieldScene on the CPU module and the same domain and state on a Vulkan scene."""

    def __init__(self, te, tv, context, trace_shader, description, budget, per_cell, seed):
        self.cpu = FieldScene(te, description, budget=budget, per_cell=per_cell, seed=seed)
        self.tv = tv
        self.scene = tv.VulkanSceneManager(context, trace_shader)
        artifact = os.path.join(os.path.dirname(tv.__file__), "turbid_sampling.spv")
        handle = tv._build_turbid_domains_vulkan(
            context, self.scene, artifact,
            [{"request": description, "config": config(budget=budget, per_cell=per_cell, seed=seed)}], None)[0]
        self.state = tv._build_turbid_state_vulkan(self.scene, handle["domain_id"], self.cpu.state_values)

    def build(self, budget=BIG_BUDGET, channels=CHANNELS):
        return self.cpu.build(budget, channels), self.tv._build_turbid_field_vulkan(self.scene, self.state,
                                                                                   dict(channels), budget)

    def lookups(self, tokens, positions, normals, kind, **selectors):
        """Both modules' answers, or their messages (the CPU's mapped to the device's)."""
        answers = []
        for call, scene, token in ((self.cpu.te._lookup_turbid_field_embree, self.cpu.scene, tokens[0]),
                                   (self.tv._lookup_turbid_field_vulkan, self.scene, tokens[1])):
            try:
                r = call(scene, token, np.asarray(positions, np.float32), np.asarray(normals, np.float32), kind,
                         **selectors)
                answers.append([r[k].tobytes() for k in ("values", "matched_depth", "fallback_depth")])
            except ValueError as e:
                answers.append(NO_ANCESTOR.get(str(e), str(e)))
        return answers

    def residency(self):
        return self.tv._debug_turbid_field_residency_vulkan(self.scene)


def selectors_for(fs, owners):
    keyed = {(r["instance_id"], r["model_id"], r["medium_id"]): r for r in fs.relations["owners"]}
    ids, media = [], []
    for o in owners:
        first = int(fs.samples["owner_offsets"][o])
        r = keyed[tuple(int(fs.samples[k][first]) for k in ("instance_id", "model_id", "medium_id"))]
        ids.append(r["owner_id"])
        media.append(r["medium_id"])
    return {"owner_ids": np.array(ids, np.uint64), "medium_ids": np.array(media, np.uint64),
            "resolved_alias_medium_ids": np.full(len(owners), -1, np.int64)}


def inside_rows(fs, count, seed):
    """Points between two samples of one owner (inside its convex parts), their owners, and the first sample's
    normal, turned over at random: its bin is filled at least at the root."""
    rng = np.random.default_rng(seed)
    positions = fs.samples["position"]
    offsets = fs.samples["owner_offsets"]
    owners = rng.integers(0, len(offsets) - 1, count)
    a = rng.integers(offsets[owners], offsets[owners + 1])
    b = rng.integers(offsets[owners], offsets[owners + 1])
    t = rng.uniform(0, 1, (count, 1))
    points = (positions[a] * t + positions[b] * (1 - t)).astype(np.float32)
    normals = fs.samples["normal"][a] * rng.choice([-1.0, 1.0], (count, 1))
    return points, normals.astype(np.float32), owners


@pytest.fixture(scope="module")
def crowns(te, tv, vk_context, trace_shader):
    return Pair(te, tv, vk_context, trace_shader, dict(two_crowns(), domain_key=77), 2048, 8, 5)


@pytest.fixture(scope="module")
def boxes(te, tv, vk_context, trace_shader):
    return Pair(te, tv, vk_context, trace_shader, boxes_domain((0, 0, 0), (2, 0, 0)), 24, 2, 4)


@pytest.mark.parametrize("pair, budget, channels", [
    ("crowns", BIG_BUDGET, CHANNELS),
    ("boxes", BIG_BUDGET, {"source": "temperature", "direct": "apar", "diffuse": "gs"}),
])
def test_fields_and_lookups_equal_the_cpu_modules(request, pair, budget, channels):
    p = request.getfixturevalue(pair)
    tokens = p.build(budget, channels)
    host = p.cpu.te._debug_turbid_field_embree(p.cpu.scene, tokens[0])
    device = p.tv._debug_turbid_field_vulkan(p.scene, tokens[1])
    assert list(device) == list(host)
    for key in set(host) - DEVICE_KEYS:
        assert np.array_equal(device[key], host[key]) if isinstance(host[key], np.ndarray) else device[key] == host[key], key
    assert host["cell_count"] > 2 * 4 and host["ancestor_fallback_count"] > 0
    assert device["topology_source"] == "vulkan.slang.device"
    assert device["minimum_resident_bytes"] == 1048 * host["cell_count"] + 32 * 2
    # The integrated source sums weight x mean source over the roots' bins.
    assert device["integrated_source"] == pytest.approx(host["integrated_source"], rel=1e-6)

    positions, normals, owners = inside_rows(p.cpu, 4096, 11)
    before = p.residency()["device_lookup_count"]
    for kind in ("source", "direct", "diffuse"):
        for selectors in ({}, selectors_for(p.cpu, owners)):
            host_answer, device_answer = p.lookups(tokens, positions, normals, kind, **selectors)
            assert isinstance(host_answer, list), host_answer
            assert device_answer == host_answer, kind
    assert p.residency()["device_lookup_count"] == before + 6 * 4096


def empty_root_bin(p):
    """An orientation bin no sample of the first box fills, at its centre direction."""
    bins = set()
    for n in p.cpu.samples["normal"][: int(p.cpu.samples["owner_offsets"][1])]:
        x, y, z = (float(v) for v in (n if n[2] >= 0 else -n))
        theta = np.arccos(min(max(z / np.sqrt(x * x + y * y + z * z), 0.0), 1.0))
        phi = np.arctan2(y, x) % (2 * np.pi)
        bins.add(min(int(theta / (np.pi / 2) * 4), 3) * 8 + min(int(phi / (2 * np.pi) * 8), 7))
    b = next(b for b in range(32) if b not in bins)
    theta, phi = ((b >> 3) + 0.5) * np.pi / 8, ((b & 7) + 0.5) * np.pi / 4
    return [[np.sin(theta) * np.cos(phi), np.sin(theta) * np.sin(phi), np.cos(theta)]]


INSIDE, UP = [[0.5, 0.5, 0.5]], [[0.0, 0.0, 1.0]]


def filled(p):
    """A normal whose bin the first box's root fills: its first sample's."""
    return [p.cpu.samples["normal"][0].tolist()]


def selected(changes):
    def rows(p):
        s = selectors_for(p.cpu, [0])
        s.update(changes(p) if callable(changes) else changes)
        return INSIDE, UP, s
    return rows


@pytest.mark.parametrize("rows, answered", [
    (lambda p: ([[1.5, 0.5, 0.5]], UP, {}), 0),  # between the boxes
    (lambda p: (INSIDE + [[1.5, 0.5, 0.5]], filled(p) * 2, {}), 1),  # after an answered row
    (lambda p: (INSIDE, empty_root_bin(p), {}), 0),
    (lambda p: (INSIDE * 3, filled(p) * 2 + empty_root_bin(p), {}), 2),
    (lambda p: (INSIDE * 2 + [[1.5, 0.5, 0.5]], filled(p) + empty_root_bin(p) + filled(p), {}), 1),
    (selected(lambda p: {"resolved_alias_medium_ids": selectors_for(p.cpu, [0])["medium_ids"]}), 0),
    (selected({"owner_ids": np.zeros(1, np.uint64)}), 0),
    (selected({"medium_ids": np.array([7], np.uint64)}), 0),
    (selected({"resolved_alias_medium_ids": np.array([77], np.uint64)}), 0),
    (lambda p: ([[2.5, 0.5, 0.5]], UP, selectors_for(p.cpu, [0])), 0),
], ids=["outside every owner", "a later row outside", "no populated ancestor", "a later row without ancestor",
        "no ancestor before a row outside", "alias equal to the medium", "owner id 0", "owner of another medium",
        "an alias the owner lacks", "outside the selected owner"])
def test_lookups_refuse_as_the_cpu_and_count_only_answers(boxes, rows, answered):
    tokens = boxes.build()
    positions, normals, selectors = rows(boxes)
    before = boxes.residency()
    host, device = boxes.lookups(tokens, positions, normals, "source", **selectors)
    assert isinstance(host, str) and device == host
    after = boxes.residency()
    assert after["device_lookup_count"] == before["device_lookup_count"] + answered
    assert dict(after, device_lookup_count=0) == dict(before, device_lookup_count=0)


def test_field_commits_count_their_buffers_and_a_failure_changes_nothing(te, tv, vk_context, trace_shader):
    p = Pair(te, tv, vk_context, trace_shader, boxes_domain((0, 0, 0), (2, 0, 0)), 24, 2, 4)
    counters = ["allocation_count", "upload_count", "free_count", "generation_count", "commit_count",
                "device_assembly_count"]

    def counts():
        r = p.residency()
        return [r[k] for k in counters], r["fields"]

    tv._set_turbid_commit_failure_vulkan(p.scene, "field_assembly")
    with pytest.raises(RuntimeError, match="^Injected Vulkan Turbid commit failure: field_assembly$"):
        p.build()
    assert counts() == ([3, 2, 3, 0, 0, 0], [])

    first = p.build()[1]
    assert counts()[0] == [6, 4, 3, 1, 1, 1]
    assert p.build()[1] == first  # unchanged: the commit makes nothing and runs no pass
    assert counts()[0] == [6, 4, 3, 1, 2, 1]
    second = p.build(channels={"source": "gs", "direct": "gs", "diffuse": "gs"})[1]
    assert (second["field_id"], second["field_revision"]) == (first["field_id"], 2)
    assert counts() == ([9, 6, 6, 2, 3, 2], [{"field_id": first["field_id"], "domain_id": first["domain_id"],
                                               "field_revision": 2, "buffer_generation_id": 2}])
    with pytest.raises(ValueError, match="^Stale TurbidField token"):
        tv._debug_turbid_field_vulkan(p.scene, first)

    for budget, message in ((64 + 2 * 1048 - 1, "Vulkan Turbid field hard budget cannot hold mandatory roots"),
                            (64 + 3 * 1048, "Vulkan Turbid field hard budget cannot hold adaptive topology")):
        with pytest.raises(ValueError, match=f"^{message}$"):
            tv._build_turbid_field_vulkan(p.scene, p.state, dict(CHANNELS), budget)
    # The roots are refused before any buffer, the tree after the device ran out of room.
    assert counts()[0] == [12, 8, 9, 2, 3, 2] and counts()[1][0]["field_revision"] == 2


def test_sigint_stops_a_long_lookup_between_its_submissions(run_python):
    done = run_python("""
import os, signal, subprocess, time
import numpy as np
import _trace_vulkan as tv
from turbid_domain_fixtures import config
from turbid_field_models import CHANNELS, boxes_domain, random_state

signal.signal(signal.SIGINT, signal.default_int_handler)
context = tv.VulkanContext()
folder = os.path.dirname(tv.__file__)
s = tv.VulkanSceneManager(context, os.path.join(folder, "trace_closest.spv"))
h = tv._build_turbid_domains_vulkan(context, s, os.path.join(folder, "turbid_sampling.spv"), [
    {"request": boxes_domain((0, 0, 0), (2, 0, 0)), "config": config(budget=24, per_cell=2, seed=4)}], None)[0]
state = tv._build_turbid_state_vulkan(s, h["domain_id"], random_state(h["sample_count"], 4))
field = tv._build_turbid_field_vulkan(s, state, dict(CHANNELS), 1 << 30)
samples = tv._debug_turbid_domain_samples_vulkan(s, h["domain_id"])
n = 3_000_000  # minutes of lookups
positions = np.tile(samples["position"][0], (n, 1)).astype(np.float32)
normals = np.tile(samples["normal"][0], (n, 1)).astype(np.float32)
subprocess.Popen(["sh", "-c", f"sleep 1; kill -INT {os.getpid()}"])
started = time.monotonic()
try:
    tv._lookup_turbid_field_vulkan(s, field, positions, normals, "source")
    print("finished")
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - started)
""")
    assert done.returncode == 0, done.stderr
    word, seconds = done.stdout.split()
    assert word == "interrupted" and float(seconds) < 2.0
