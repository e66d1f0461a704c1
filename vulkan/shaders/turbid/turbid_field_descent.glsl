// The descent of a resident turbid field, the port of the processor's lookup
// (common/turbid/turbid_field_lookup.cpp with turbid_field_tree.h): from an
// owner's root down to the deepest cell on the point's path, then up from
// that cell to the first whose bin of the normal holds leaf area. The cells
// of an owner lie back to back in pre-order with their octants ascending,
// which is the order of (path padded to full depth, depth), so each level's
// child is found by a binary search. Include after turbid_field_geometry.glsl
// with the buffers declared through the macros below:
//   FIELD_CELL(i, w)  word w of cell i (path low, path high, parent, owner,
//                     depth, sample count);
//   FIELD_BOUND(o, w) word w of owner o's bounds record;
//   FIELD_BIN(i, f)   float f of the 256 floats of cell i's bins.

struct FieldDescent {
    uint matched;          // the deepest cell on the point's path
    uint answered;         // the cell whose bin answered
    uint matched_depth;
    uint answered_depth;
    bool found;            // a populated bin lay on the way up
};

uint field_padded_path(uint cell) { return FIELD_CELL(cell, 0u) << (3u * (10u - FIELD_CELL(cell, 4u))); }

// Whether cell a sorts before (padded path p, depth d).
bool field_cell_before(uint a, uint p, uint d) {
    const uint pa = field_padded_path(a);
    return pa < p || (pa == p && FIELD_CELL(a, 4u) < d);
}

// The deepest cell of the owner on the point's path.
uint field_deepest_cell(uint owner, vec3 position) {
    const uint first = FIELD_BOUND(owner, 3u), end = FIELD_BOUND(owner, 7u);
    const uvec3 q = uvec3(field_axis_code(position.x, uintBitsToFloat(FIELD_BOUND(owner, 0u)),
                                          uintBitsToFloat(FIELD_BOUND(owner, 4u))),
                          field_axis_code(position.y, uintBitsToFloat(FIELD_BOUND(owner, 1u)),
                                          uintBitsToFloat(FIELD_BOUND(owner, 5u))),
                          field_axis_code(position.z, uintBitsToFloat(FIELD_BOUND(owner, 2u)),
                                          uintBitsToFloat(FIELD_BOUND(owner, 6u))));
    const uint key = field_full_key(q);
    uint at = first;
    for (uint depth = 1u; depth <= 10u; ++depth) {
        const uint shift = 3u * (10u - depth);
        const uint padded = (key >> shift) << shift;
        uint lo = at + 1u, hi = end;
        while (lo < hi) {
            const uint mid = (lo + hi) / 2u;
            if (field_cell_before(mid, padded, depth)) lo = mid + 1u; else hi = mid;
        }
        if (lo >= end || field_padded_path(lo) != padded || FIELD_CELL(lo, 4u) != depth) break;
        at = lo;
    }
    return at;
}

FieldDescent field_descend(uint owner, vec3 position, vec3 normal) {
    uint at = field_deepest_cell(owner, position);
    FieldDescent d;
    d.matched = at;
    d.matched_depth = FIELD_CELL(at, 4u);
    const uint bin = field_orientation_bin(normal.x, normal.y, normal.z);
    d.found = false;
    for (;;) {
        if (FIELD_BIN(at, bin * 8u) > 0.0) {
            d.found = true;
            break;
        }
        const uint parent = FIELD_CELL(at, 2u);
        if (parent == 0xFFFFFFFFu) break;
        at = parent;
    }
    d.answered = at;
    d.answered_depth = FIELD_CELL(at, 4u);
    return d;
}
