/*
 * Supplies the help texts, as string constants, for setting up a scene's volume media, reading
 * them back and evaluating free path and hotspot transmittance in them. The texts describe an
 * order of calls: the turbid setter replaces all the media and makes each one vegetation, then the
 * homogeneous setter converts single ones by index. The getters and the two evaluators take the
 * indices that result. As inline constexpr variables the constants may be included by several
 * translation units without a duplicate definition.
 */
#pragma once
// Docstrings of the optical turbid and homogeneous media of a scene and of
// the two transport quantities evaluated from them, shared by the three
// scene classes.

namespace tarn::bindings::docs {

// The literal is raw, so its line breaks and indentation are part of the text. For the orientation
// sign, take a triangle (0,0,0), (1,0,0), (0,1,0): its cross product is (0,0,1), so a medium below
// that face needs +1 and one above it -1. Exchanging the last two vertices turns the normal over
// and with it the sign. For the map, [-1, 0, -1] makes the second of three materials the boundary
// of medium 0.
inline constexpr const char* kSetOpticalTurbidMediaDoc = R"doc(Set the turbid media: volumes of leaves bounded by the closed meshes of chosen materials.

The first four arrays hold one entry per medium (all replaced together). A medium is the inside of
the instances whose mesh material maps to it; its leaves take that material's optics.
Args:
    leaf_area_density: float32, one-sided leaf area per volume, m2 m-3, >= 0.
    leaf_angle_types: int32, leaf angle distribution: 0 spherical, 1 planophile, 2 erectophile,
        3 plagiophile, 4 extremophile, 5 uniform.
    orientations: int32, +1 when the boundary meshes' normals point out of the medium, -1 when
        they point into it. These are the triangles' face normals, from their winding in the
        world: (v1 - v0) x (v2 - v0), turned over by a mirroring instance transform; the
        per-vertex normals play no part. Nothing checks the sign against the meshes: a wrong
        one reads every crossing the wrong way round and absorbs a wrong amount, silently.
    leaf_characteristic_lengths: float32, the hotspot correlation length in metres (not the leaf
        side: about a third of it for square leaves); 0 switches the hotspot off.
    material_medium_ids: int32, one per material of the scene: the medium whose boundary the
        material marks, or -1 for an ordinary surface.
Raises:
    ValueError: arrays of unequal length, material_medium_ids not one per material, a value out
        of range, an invalid medium index (nothing changes).)doc";

// The medium must exist first, since this call only converts a slot; setting the turbid media
// again undoes it. The majorant has to cover each band because free paths are drawn with it
// instead of a band's own extinction: bands of 0.2, 0.5 and 0.3 m-1 need 0.5. Scattering is one
// part of extinction, hence its upper limit.
inline constexpr const char* kSetHomogeneousMediumDoc = R"doc(Make medium medium_id homogeneous (e.g. water): constant extinction, Henyey-Greenstein scattering.

The medium reads four blocks of num_bands values from the spectral table at spectral_offset:
absorption and scattering coefficients (m-1), asymmetry g, and the emitted source. Call it after
set_optical_turbid_media, which makes every medium vegetation. Positional only on _trace_optix.
Args:
    medium_id: index of the medium (set_optical_turbid_media).
    spectral_offset: index of the first block in the spectral table, >= 0.
    temperature: the medium's temperature in K, >= 0.
    extinction_majorant: the largest extinction coefficient over the bands, m-1, >= 0.
    maximum_scattering: the largest scattering coefficient, m-1, in [0, extinction_majorant].
Raises:
    IndexError: medium_id is not a medium of the scene.
    ValueError: "Invalid homogeneous medium descriptor" for any other bad value.)doc";

// Converting a medium to homogeneous keeps its slot, so the count stays the same; valid indices
// run from 0 to the count minus 1.
inline constexpr const char* kNumOpticalTurbidMediaDoc = R"doc(The number of turbid and homogeneous media of the scene.

Returns:
    int; 0 on a new scene.)doc";

// Several materials may bound one medium, and this map keeps them all, whereas the dict of a
// medium names one: with [0, 0, -1], medium 0 reports material_id 1.
inline constexpr const char* kMaterialMediumIdsDoc = R"doc(The material-to-medium map of set_optical_turbid_media.

Returns:
    list of int, one per material: the medium the material bounds, or -1.)doc";

// The index into projection_g is the zenith angle in whole degrees. For spherical leaves theory
// gives G = 0.5 at each angle, a handy check of the table.
inline constexpr const char* kOpticalTurbidMediumDoc = R"doc(One medium as the scene holds it.

Args:
    medium_id: index of the medium.
Returns:
    dict:
        leaf_area_density: float, m2 m-3 (0 for a homogeneous medium).
        leaf_characteristic_length: float, metres (hotspot correlation length).
        leaf_angle_type: int, 0 to 5 (see set_optical_turbid_media).
        orientation: int, +1 or -1.
        material_id: int, the (highest) material that maps to it, -1 for none.
        medium_kind: str, "vegetation" or "homogeneous".
        homogeneous_spectral_offset: int, -1 when not homogeneous.
        homogeneous_temperature: float, K.
        extinction_majorant: float, m-1.
        maximum_scattering: float, m-1.
        projection_g: list of 91 floats, the leaf projection function G at 0, 1, ..., 90 degrees
            of zenith.
Raises:
    IndexError: medium_id is not a medium of the scene.)doc";

inline constexpr const char* kSampleCombinedFreePathDoc = R"doc(Sample a free path through up to 8 overlapping media, as the renderers do.

The extinction of each medium is taken for the direction's z component (leaf area density times
G for vegetation, the majorant for a homogeneous medium); the distance follows their sum.
Args:
    active_medium_ids: int32, one-dimensional, at most 8 medium indices.
    direction: 3 finite float32 values; only z, the vertical, is used, as the cosine of the
        zenith angle taken at most 1 in magnitude (so (0, 0, 0) is horizontal and (0, 0, 5)
        vertical).
    distance_sample: uniform number in [0, 1) that draws the distance,
        -ln(max(1 - distance_sample, 1e-7)) / sigma_total: at 1 or above, the longest,
        16.12 / sigma_total.
    selection_sample: uniform number in [0, 1) that picks the medium; values outside are
        clamped into [0, 1).
Returns:
    dict:
        distance: float, metres (3.4e38 when the total extinction is 0).
        sigma_total: float, the summed extinction, m-1.
        selected_slot: int, position in active_medium_ids of the medium picked, -1 for none.
        medium_id: int, that medium's index, -1 for none.
Raises:
    ValueError: more than 8 media, not one-dimensional, an invalid id, a direction of other
        than 3 values, a non-finite value, a negative distance_sample.)doc";

// Sun and view paths close to each other pass through the same gaps, so a free view path makes the
// sun path likelier to be free. Without that correlation a depth of 1 would leave exp(-1) = 0.37;
// with it the value rises towards 1 as the directions meet. A bad medium index raises IndexError
// here but ValueError in the free-path sampler.
inline constexpr const char* kConditionalHotspotTransmittanceDoc = R"doc(The sun-path transmittance inside a medium, given that the view path through it was free.

Applies the hotspot correlation of the medium's leaf_characteristic_length between the
source (sun) and observation directions; 1 at most.
Args:
    medium_id: index of the medium.
    optical_depth: optical depth of the source path (dimensionless).
    initial_medium_distance: length of the source path inside the medium, metres.
    observation_distance: length of the observation path inside the medium, metres.
    source_direction: 3 float32 values, towards the sun.
    observation_direction: 3 float32 values, towards the observer.
Returns:
    float, a transmittance in [0, 1].
Raises:
    ValueError: a direction of other than 3 values.
    IndexError: medium_id is not a medium of the scene.)doc";

}  // namespace tarn::bindings::docs
