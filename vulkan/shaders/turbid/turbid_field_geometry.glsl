// Where a point and a leaf normal fall in a turbid field, the port of
// common/turbid/turbid_field_geometry.h: 10-bit cell coordinates against an
// owner's box (differences in float, the division in double), one 3-bit
// octant per level, and the 4 x 8 orientation bins of the upper hemisphere.
// The bins are found by comparisons that give what the processor's acos and
// atan2 give: off a bin boundary the two cannot differ (a float normal lies
// far further from a boundary than the library's error), and on one (an
// axis, a diagonal, cos(k pi / 8) itself) the processor's result lands in
// the upper bin, as here.

uint field_axis_code(float p, float lo, float hi) {
    precise float extent = hi - lo;
    if (!(extent > 0.0)) return 0u;
    precise float offset = p - lo;
    precise double t = double(offset) / double(extent);
    if (t >= 0.9999999999999999lf) return 1023u;
    if (!(t > 0.0lf)) return 0u;
    precise double scaled = t * 1024.0lf;
    return uint(scaled);
}

// The octants of all ten levels, level 1 in the most significant triple.
uint field_full_key(uvec3 q) {
    uint key = 0u;
    for (uint level = 1u; level <= 10u; ++level) {
        const uint bit = 10u - level;
        key = (key << 3) | ((q.x >> bit) & 1u) | (((q.y >> bit) & 1u) << 1) | (((q.z >> bit) & 1u) << 2);
    }
    return key;
}

// The orientation bin (zenith bin * 8 + azimuth bin) of a normal of positive
// length; a normal is turned into the upper hemisphere first, with the sign
// of every zero cleared.
uint field_orientation_bin(float fx, float fy, float fz) {
    precise double x = double(fx);
    precise double y = double(fy);
    precise double z = double(fz);
    if (z < 0.0lf) {
        x = -x;
        y = -y;
        z = -z;
    }
    x = x + 0.0lf;
    y = y + 0.0lf;
    precise double length = sqrt(x * x + y * y + z * z);
    precise double c = z / length;
    c = c < 0.0lf ? 0.0lf : (c > 1.0lf ? 1.0lf : c);
    uint zenith = 0u;
    if (c <= 0.9238795325112867lf) ++zenith;
    if (c <= 0.7071067811865476lf) ++zenith;
    if (c <= 0.38268343236508984lf) ++zenith;
    uint azimuth;
    if (y >= 0.0lf) {
        if (x > 0.0lf)
            azimuth = y < x ? 0u : 1u;
        else if (x == 0.0lf)
            azimuth = y > 0.0lf ? 2u : 0u;
        else
            azimuth = y > -x ? 2u : (y > 0.0lf ? 3u : 4u);
    } else {
        if (x < 0.0lf)
            azimuth = -y < -x ? 4u : 5u;
        else if (x == 0.0lf)
            azimuth = 6u;
        else
            azimuth = -y > x ? 6u : 7u;
    }
    return zenith * 8u + azimuth;
}
