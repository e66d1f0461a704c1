"""Sampling configurations, scene relations and identifier hashes for the turbid domain tests."""

import numpy as np

U64 = 2**64 - 1


def config(budget=16, seed=3, quality="preview", theta=4, phi=8, per_cell=64):
    return {"quality": quality, "sample_budget": budget, "seed": seed, "orientation_theta_bins": theta,
            "orientation_phi_bins": phi, "max_samples_per_leaf_cell": per_cell}


def fnv1a(seed, *values):
    """64-bit FNV-1a over the little-endian bytes of 64-bit values, written from the definition."""
    h = seed
    for value in values:
        for byte in int(value).to_bytes(8, "little"):
            h = ((h ^ byte) * 0x100000001B3) % 2**64
    return h


def relations_for(*descriptions, revision=1):
    """Scene relations for descriptions with explicit keys and untransformed components: one owner and one
    part per component, the part holding the component's range of the mesh."""
    owners, parts, vertices, triangles = [], [], [], []
    for d in descriptions:
        v, t = np.asarray(d["vertices"], np.float32), np.asarray(d["triangles"], np.uint32)
        vo, to = d.get("component_vertex_offsets"), d.get("component_triangle_offsets")
        for j, c in enumerate(d["components"]):
            v0, v1 = (int(vo[j]), int(vo[j + 1])) if vo is not None else (0, len(v))
            t0, t1 = (int(to[j]), int(to[j + 1])) if to is not None else (0, len(t))
            owner_id = len(owners) + 1
            owners.append({"owner_id": owner_id, "instance_id": c["instance_id"], "model_id": c["model_id"],
                           "medium_id": c["medium_id"], "domain_key": d["domain_key"]})
            first = sum(len(p) for p in vertices)
            part_vertices, part_triangles = v[v0:v1], t[t0:t1] - v0 + first
            q = part_vertices[part_triangles - first].astype(np.float64)
            volume = abs(np.einsum("ij,ij->i", q[:, 0], np.cross(q[:, 1], q[:, 2])).sum()) / 6
            parts.append({"part_id": 1000 + owner_id, "owner_id": owner_id, "medium_id": c["medium_id"],
                          "alias_medium_id": U64, "domain_key": d["domain_key"], "backend_instance_id": len(parts),
                          "bounds_min": part_vertices.min(axis=0).tolist(),
                          "bounds_max": part_vertices.max(axis=0).tolist(), "volume": volume,
                          "vertex_offset": first, "vertex_count": len(part_vertices),
                          "triangle_offset": sum(len(p) for p in triangles), "triangle_count": len(part_triangles)})
            vertices.append(part_vertices)
            triangles.append(part_triangles)
    return {"contract_revision": 1, "relation_revision": revision, "owners": owners, "parts": parts,
            "overlaps": np.zeros((0, 2), np.uint64),
            "vertices": np.vstack(vertices) if vertices else np.zeros((0, 3), np.float32),
            "triangles": np.vstack(triangles).astype(np.uint32) if triangles else np.zeros((0, 3), np.uint32)}


def scene_state(te, scene, domain_ids):
    """Everything a failed call must leave as it was: residency, relations, and each domain's handle and
    samples (ids that are no longer resident read as None)."""
    def of(function, domain_id):
        try:
            return function(scene, domain_id)
        except ValueError:
            return None
    samples = {i: of(te._debug_turbid_domain_samples_embree, i) for i in domain_ids}
    return {"residency": te._debug_turbid_residency_embree(scene),
            "relations": te._debug_turbid_scene_relations_embree(scene),
            "handles": {i: of(te._turbid_domain_revisions_embree, i) for i in domain_ids},
            "samples": {i: None if s is None else {k: np.asarray(v).tobytes() for k, v in s.items()}
                        for i, s in samples.items()}}
