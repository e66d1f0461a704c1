#pragma once
// Closed triangle boundaries and sampling requests over them, for the
// sampling tests and the sampling benchmark.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "common/turbid/turbid_domain_description.h"

namespace tarn::test {

struct BoundaryMesh {
    std::vector<float> vertices;      // x, y, z per vertex
    std::vector<uint32_t> triangles;  // three indices per triangle

    uint64_t vertex_count() const { return vertices.size() / 3; }
    uint64_t triangle_count() const { return triangles.size() / 3; }
};

// The box [lo, hi]^3, 12 triangles wound counter-clockwise seen from outside
// (or the other way when `outward` is false).
inline BoundaryMesh cube_mesh(float lo = 0, float hi = 1, bool outward = true) {
    BoundaryMesh m;
    for (int k = 0; k < 8; ++k) {
        m.vertices.insert(m.vertices.end(), {(k & 1) ? hi : lo, (k & 2) ? hi : lo, (k & 4) ? hi : lo});
    }
    const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        if (outward) {
            m.triangles.insert(m.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        } else {
            m.triangles.insert(m.triangles.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
        }
    }
    return m;
}

// The corner tetrahedron (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1), wound outward.
inline BoundaryMesh tetrahedron_mesh() {
    return {{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}};
}

// A sphere of radius r about the origin: an icosahedron split `levels` times
// (20 x 4^levels triangles), wound outward.
inline BoundaryMesh icosphere_mesh(int levels, float r = 1) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<uint32_t> f = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2,
                               10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5,
                               2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (auto& p : v) {
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& x : p) x /= len;
    }
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        const auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto hit = midpoints.find(key);
            if (hit != midpoints.end()) return hit->second;
            std::array<double, 3> p;
            for (int k = 0; k < 3; ++k) p[k] = (v[a][k] + v[b][k]) / 2;
            const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (double& x : p) x /= len;
            v.push_back(p);
            return midpoints[key] = uint32_t(v.size() - 1);
        };
        std::vector<uint32_t> next;
        for (std::size_t i = 0; i < f.size(); i += 3) {
            const uint32_t a = f[i], b = f[i + 1], c = f[i + 2];
            const uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        f = std::move(next);
    }
    BoundaryMesh m;
    for (const auto& p : v) m.vertices.insert(m.vertices.end(), {float(r * p[0]), float(r * p[1]), float(r * p[2])});
    m.triangles = f;
    return m;
}

// a's triangles followed by b's, b's vertices appended after a's.
inline BoundaryMesh joined(BoundaryMesh a, const BoundaryMesh& b) {
    const auto base = uint32_t(a.vertex_count());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (uint32_t i : b.triangles) a.triangles.push_back(base + i);
    return a;
}

// The mesh moved by (dx, dy, dz).
inline BoundaryMesh shifted(BoundaryMesh m, float dx, float dy, float dz) {
    for (std::size_t i = 0; i < m.vertices.size(); i += 3) {
        m.vertices[i] += dx, m.vertices[i + 1] += dy, m.vertices[i + 2] += dz;
    }
    return m;
}

// A component with valid defaults whose declared bounds are its mesh's box
// under the identity transform.
inline turbid::TurbidDomainComponent component_for(const BoundaryMesh& m, uint64_t instance = 1, uint64_t model = 1,
                                                   uint64_t medium = 100) {
    turbid::TurbidDomainComponent c;
    c.instance_id = instance;
    c.model_id = model;
    c.medium_id = medium;
    c.geometry_id = 7;
    c.leaf_area_density = 1;
    c.leaf_length = 0.1f;
    c.leaf_width = 0.05f;
    c.bounds_min = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    c.bounds_max = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        c.bounds_min[i % 3] = std::min(c.bounds_min[i % 3], m.vertices[i]);
        c.bounds_max[i % 3] = std::max(c.bounds_max[i % 3], m.vertices[i]);
    }
    return c;
}

// A sampling request that owns what its spans point at. Change the members,
// then call request().
struct SamplingRequestFixture {
    BoundaryMesh mesh;
    std::vector<turbid::TurbidDomainComponent> components;
    std::vector<uint64_t> overlap_offsets;
    // component vertex, component triangle, component part, part vertex and
    // part triangle offsets; empty when not given.
    std::array<std::vector<uint64_t>, 5> offsets;
    turbid::TurbidSamplingConfig sampling = turbid::default_turbid_sampling_config(
        turbid::turbid_sampling_quality("preview"), 64, 0);
    uint64_t sampling_revision = 1;
    uint32_t candidate_limit = 0;

    SamplingRequestFixture(BoundaryMesh m, std::vector<turbid::TurbidDomainComponent> c)
        : mesh(std::move(m)), components(std::move(c)) {}
    explicit SamplingRequestFixture(BoundaryMesh m) : mesh(std::move(m)) { components = {component_for(mesh)}; }

    // The first tables in the order of `offsets`; the others absent.
    void set_offsets(std::initializer_list<std::vector<uint64_t>> tables) {
        offsets = {};
        std::size_t t = 0;
        for (const std::vector<uint64_t>& table : tables) offsets[t++] = table;
    }

    turbid::TurbidSamplingDebugRequest request() {
        overlap_offsets.assign(components.size() + 1, 0);
        turbid::TurbidSamplingDebugRequest r;
        r.description.components = turbid::span_of(components);
        r.description.overlap_offsets = turbid::span_of(overlap_offsets);
        r.sampling = sampling;
        r.sampling_revision = sampling_revision;
        r.vertices = {mesh.vertices.data(), mesh.vertex_count()};
        r.triangles = {mesh.triangles.data(), mesh.triangle_count()};
        turbid::TurbidSpan<uint64_t>* spans[5] = {&r.component_vertex_offsets, &r.component_triangle_offsets,
                                                  &r.component_part_offsets, &r.part_vertex_offsets,
                                                  &r.part_triangle_offsets};
        for (int t = 0; t < 5; ++t) {
            if (!offsets[t].empty()) *spans[t] = turbid::span_of(offsets[t]);
        }
        r.candidate_limit = candidate_limit;
        return r;
    }
};

}  // namespace tarn::test
