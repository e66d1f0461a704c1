// The SIF source grids of turbid crowns, as the host reads them at a leaf
// collision: the spatial cell of the collision in its instance's box and
// the orientation bin of the leaf's normal, and the instance's fluorescence
// refined there (spatial plus orientation spectra, or the joint spectra with
// their direct part weighted by the hotspot).
//
// The grids follow the instances' SIF spectra in the including shader's
// buffer `instance_sif`, placed by a header in its last 20 words: each
// array's offset and size in floats (spectra, spatial, orientation, joint,
// direct joint, the boxes' lower and upper corners, the grid dimensions as
// integers), then the cell stride and the orientation bins. Bit 6 of the
// parameter word 188 (read through the includer's `pu`) says they are there.
// Include after math_constants.glsl.

const uint kInstanceSifGrids = 64u;
const int kSifGridHeaderWords = 20;

const int kSifSpectra = 0;
const int kSifSpatial = 1;
const int kSifOrientation = 2;
const int kSifJoint = 3;
const int kSifDirectJoint = 4;
const int kSifLower = 5;  // the boxes' corners, 3 per instance
const int kSifUpper = 6;
const int kSifDims = 7;  // integers, 3 per instance

bool sif_grids_usable() { return (pu(188u) & kInstanceSifGrids) != 0u; }
int sif_header(int word) { return floatBitsToInt(instance_sif[instance_sif.length() - kSifGridHeaderWords + word]); }
int sif_size(int a) { return sif_header(2 * a + 1); }
int sif_spectra_size() { return sif_grids_usable() ? sif_size(kSifSpectra) : instance_sif.length(); }

// Entry `index` of array `a`, or `otherwise` outside it.
float sif_entry(int a, int index, float otherwise) {
    return table_has_entry(index, sif_size(a)) ? instance_sif[sif_header(2 * a) + index] : otherwise;
}

int sif_grid_index(float p, float lo, float hi, int cells) {
    const float extent = max(hi - lo, 1e-8);
    const float v = (p - lo) / extent * float(cells);
    if (!(v >= 0.0)) return 0;
    return v >= float(cells - 1) ? cells - 1 : int(v);
}

// The spatial cell of `position` in instance i's box and the orientation bin
// of the leaf normal (taken upward), as x and y.
ivec2 locate_sif_source_cell(int i, vec3 position, vec3 leaf_normal) {
    const int o = 3 * i;
    const int nx = floatBitsToInt(sif_entry(kSifDims, o, 0.0)), ny = floatBitsToInt(sif_entry(kSifDims, o + 1, 0.0)),
              nz = floatBitsToInt(sif_entry(kSifDims, o + 2, 0.0));
    const int ix = sif_grid_index(position.x, sif_entry(kSifLower, o, 0.0), sif_entry(kSifUpper, o, 0.0), nx);
    const int iy = sif_grid_index(position.y, sif_entry(kSifLower, o + 1, 0.0), sif_entry(kSifUpper, o + 1, 0.0), ny);
    const int iz = sif_grid_index(position.z, sif_entry(kSifLower, o + 2, 0.0), sif_entry(kSifUpper, o + 2, 0.0), nz);
    vec3 n = leaf_normal;
    if (n.z < 0.0) n = -n;
    const float theta = acos(min(max(n.z, 0.0), 1.0));
    float phi = atan(n.y, n.x);
    if (phi < 0.0) phi += kTwoPi;
    const int theta_bins = sif_header(17), phi_bins = sif_header(18);  // after the cell stride (16)
    const int tb = min(int(theta / (0.5 * kPi) * float(theta_bins)), theta_bins - 1);
    const int pb = min(int(phi / kTwoPi * float(phi_bins)), phi_bins - 1);
    return ivec2((iz * ny + iy) * nx + ix, tb * phi_bins + pb);
}

// The fluorescence of band b of instance i (of n) whose spectrum holds
// `base` there: refined at `cell` by the grids, and where they split out the
// direct part raised by `direct_weight` times it.
float instance_fluorescence(int n, int i, int b, float base, ivec2 cell, float direct_weight) {
    if (!sif_grids_usable()) return base;
    const int stride = sif_header(16);
    const int bins = sif_header(17) * sif_header(18);
    if (sif_size(kSifJoint) == 0) {
        const float spatial = sif_entry(kSifSpatial, (i * stride + cell.x) + b * stride * n, 0.0);
        const float orientation = sif_entry(kSifOrientation, (i * bins + cell.y) + b * bins * n, 0.0);
        return max(spatial + orientation - base, 0.0);
    }
    const int j = ((i * stride + cell.x) * bins + cell.y) + b * bins * stride * n;
    float value = sif_entry(kSifJoint, j, base);
    if (table_has_entry(j, sif_size(kSifDirectJoint)))
        value = max(direct_weight * sif_entry(kSifDirectJoint, j, 0.0) + value, 0.0);
    return value;
}
