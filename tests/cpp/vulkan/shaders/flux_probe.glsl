// Probe for the flux shader family (flux and forward radiation passes), one
// invocation per photon and band as the passes dispatch it. Accumulators get
// integer parts only, in the sun's elements unless said (an element's sky
// part follows its sun part):
//   grid[band]        photons run in that band (all batches)
//   leaf[0]           the largest global photon index + 1
//   terrain[0]        16 x FILE_ID + specialization constant 0
//   escaped[0] 13, incident[0] 14, downwelling[0] 7
//   grid[k], sky      parameter word k (first batch, k < 48, as far as it reaches)
// An rr_depth of 99 sets abort bit 2 in the parameter word at byte 124. The
// tally word (byte 240): with an rr_depth of 98 every batch adds 2^31 to the
// integer word of upwelling[0] and asks for a drain (bit 0), as the shaders
// do from 2^31 on; with 97 it flags the leaf tally's overflow (bit 1 + 3).
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint kTurbid = 0;

layout(std430, binding = 7) buffer Downwelling { uint downwelling[]; };
layout(std430, binding = 8) buffer Upwelling { uint upwelling[]; };
layout(std430, binding = 11) buffer Params { uint params[64]; };
layout(std430, binding = 12) buffer Grid { uint grid[]; };
layout(std430, binding = 13) buffer Leaf { uint leaf[]; };
layout(std430, binding = 14) buffer Terrain { uint terrain[]; };
layout(std430, binding = 20) buffer Escaped { uint escaped[]; };
layout(std430, binding = 21) buffer Incident { uint incident[]; };

void main() {
    const uint photon = gl_GlobalInvocationID.x, band = gl_WorkGroupID.y;
    if (photon >= params[0]) return;
    atomicAdd(grid[4u * band + 1u], 1u);
    atomicMax(leaf[1], params[4] + photon + 1u);
    if (params[6] == 99u) atomicOr(params[31], 2u);
    if (params[6] == 98u && photon == 0u && band == 0u) {
        atomicAdd(upwelling[1], 0x80000000u);
        atomicOr(params[60], 1u);
    }
    if (params[6] == 97u) atomicOr(params[60], 2u << 3);
    if (photon != 0u || band != 0u || params[4] != 0u) return;
    terrain[1] = 16u * FILE_ID + kTurbid;
    escaped[1] = 13u;
    incident[1] = 14u;
    if (downwelling.length() > 1) downwelling[1] = 7u;
    for (uint k = 0u; k < 48u && 4u * k + 3u < grid.length(); ++k) grid[4u * k + 3u] = params[k];
}
