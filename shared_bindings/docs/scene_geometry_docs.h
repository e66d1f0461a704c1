/*
 * Holds the user-facing help text of the scene geometry calls as compile-time C strings, so that
 * one wording serves the three modules. Where modules differ only in an argument's name or an
 * error type, an inline function splices that word in and returns a new std::string; other
 * differences are spelled out in the constant itself. Nothing here keeps state at run time. The
 * texts describe one life cycle: add meshes, place instances, build, then measure or trace. A
 * moved instance asks for a refit, and new materials over unchanged geometry ask for the cheaper
 * reuse build.
 */
#pragma once
// Docstrings of the scene methods that add, place, build and measure the
// geometry, shared by the scene classes of the three modules. Where a
// module names or requires an argument differently, the text says so.

#include <string>

namespace tarn::bindings::docs {

// The raw literal ends only at the closing parenthesis followed by doc and a quote, so the text
// may hold quotes and parentheses freely. Its line breaks and indentation reach the reader as
// typed, which is why the text starts at column zero. For the index rule, a quad with V = 4 and T
// = 2 may use indices 0 to 3, and an index of 4 raises ValueError.
inline constexpr const char* kAddMeshDoc = R"doc(Add a triangle mesh (not yet placed in the scene) and return its mesh id.

Args:
    vertices: float32 (V, 3), vertex positions in metres (scene units), mesh coordinates.
    normals: float32 (V, 3) per-vertex shading normals, or (0, 3) for none (face normals are
        used). The Vulkan passes need one normal per vertex.
    indices: int32 (T, 3), vertex indices of each triangle; the vertex order (counter-clockwise
        seen from the front) decides the front face.
    material_id: index of the material (add_material) of every triangle of the mesh. An index
        naming no material (negative, say -1, or past the materials) makes a surface without
        optics: black (it reflects, transmits and emits nothing) to images, BRF, photon maps,
        LiDAR and thermal images, published temperatures or not (set_primitive_temperatures);
        the multiband energy balance gives it the optics of its call (sw_albedos or the split
        optics; without them it absorbs everything). The leaf transport refuses it on every
        module, and the images, BRF and energy balances on _trace_vulkan.
    texcoords: None, or float32 (V, 2) texture coordinates for textures mapped by mesh UV.
Returns:
    int, the mesh id (0, 1, ... in the order of the calls).
Raises:
    ValueError: arrays of the wrong shape, an empty mesh, normals or texcoords neither empty nor
        one per vertex, an index outside [0, V).)doc";

// Scaling comes first, so the translation is not scaled: with scale 2 and translation (10, 0, 0)
// the vertex (1, 1, 0) lands on (12, 2, 0). Rotation, shear or a different scale per axis needs
// add_instance_xform. The one difference between modules, the required translation, is a remark in
// the text, so a constant is enough here.
inline constexpr const char* kAddInstanceDoc = R"doc(Place a copy of a mesh: uniform scale, then translation; return the instance index.

Args:
    mesh_id: the mesh (add_mesh) to place.
    x, y, z: translation in metres; default 0 (required on _trace_vulkan).
    scale: uniform scale factor applied before the translation (1.0 keeps the mesh size).
Returns:
    int, the instance index (0, 1, ... in the order instances are added).
Raises:
    IndexError: mesh_id is not a mesh of the scene.
    ValueError: a placement outside the world bound or a non-finite value.)doc";

// add_instance_xform, the same on every module but for the argument's name
// (xform; transform on _trace_vulkan).
inline std::string add_instance_xform_doc(const std::string& transform) {
    // The compiler joins adjacent literals first, so the first + has a literal on its left and the
    // std::string argument on its right; two bare literals could not be added. In the matrix the
    // translation sits at positions 3, 7 and 11 counted from 0: the values 1 0 0 5 0 1 0 0 0 0 1 2
    // move the point (1, 1, 1) to (6, 1, 3).
    return "Place a copy of a mesh with a 3 x 4 affine transform and return the instance index.\n\n"
           "Args:\n"
           "    mesh_id: the mesh (add_mesh) to place.\n"
           "    " + transform + ": 12 float32 values, the row-major 3 x 4 matrix m00 m01 m02 tx m10 m11 m12 ty\n"
           "        m20 m21 m22 tz (translation in metres); a point p goes to M p + t.\n"
           "Returns:\n"
           "    int, the instance index.\n"
           "Raises:\n"
           "    ValueError: not 12 values, a singular or non-finite matrix, a placement outside the world.\n"
           "    IndexError: mesh_id is not a mesh of the scene.";
}

// add_instances_xform, the same on every module but for the array's name
// (xforms; transforms on _trace_vulkan).
inline std::string add_instances_xform_doc(const std::string& rows) {
    // The array's name goes in three times: as the argument, in the shape error and in the quoted
    // message, so the quote matches what the caller typed. For the return value, a scene holding 5
    // instances that takes N = 3 rows returns 5, and the new instances are 5, 6 and 7. Because a
    // refused row adds nothing, the caller can correct the array and repeat the call without
    // leaving duplicates behind.
    return "Place N copies of one mesh, one 3 x 4 affine transform per row; return the first new index.\n\n"
           "Args:\n"
           "    mesh_id: the mesh (add_mesh) to place.\n"
           "    " + rows + ": float32 (N, 12), each row a row-major 3 x 4 matrix m00 m01 m02 tx m10 m11 m12\n"
           "        ty m20 m21 m22 tz (translation in metres): a point p of the mesh goes to M p + t, as in\n"
           "        add_instance_xform.\n"
           "Returns:\n"
           "    int, the index of the first added instance (the instance count before the call); the\n"
           "    others follow in row order. N = 0 adds nothing and checks nothing.\n"
           "Raises:\n"
           "    ValueError: " + rows + " not of shape (N, 12); a row with a singular or non-finite matrix or\n"
           "        a placement outside the world (the message names the row, \"" + rows + " row 2 ...\").\n"
           "    IndexError: mesh_id is not a mesh of the scene.\n"
           "    OverflowError: more primitives than the 32-bit primitive numbering holds (_trace_embree,\n"
           "        _trace_optix).\n"
           "Nothing is added when a row is refused.";
}

// update_instance_transform, the same on every module but for the argument
// names (id and xform; instance_id and transform on _trace_vulkan) and the
// error of an unknown instance.
inline std::string update_instance_transform_doc(const std::string& id, const std::string& transform,
                                                 const std::string& unknown_instance_error) {
    // The three parameters share one type, so swapped arguments would still compile and only
    // garble the text; keep the order id, transform, error. Passing "id", "xform" and "IndexError"
    // gives the last line "IndexError: id is not an instance of the scene." The first line of the
    // text carries the main rule: the new transform reaches the acceleration structure and the
    // bounding box through refit_ias(), so several instances can be moved before one refit.
    return "Replace the 3 x 4 transform of one instance; call refit_ias() before the next simulation.\n\n"
           "Args:\n"
           "    " + id + ": the instance index.\n"
           "    " + transform + ": 12 float32 values, the row-major 3 x 4 matrix as in add_instance_xform,\n"
           "        translation in metres.\n"
           "Raises:\n"
           "    ValueError: not 12 values, a singular or non-finite matrix.\n"
           "    " + unknown_instance_error + ": " + id + " is not an instance of the scene.";
}

// Of the three ways to bring a scene up to date this one is for moved instances alone: added
// meshes or instances need build(), and new materials over the same geometry need
// build_reuse_geometry(). The revision grows here as well, so code that caches results by
// geometry_build_revision() notices a move and not just a full build.
inline constexpr const char* kRefitIasDoc = R"doc(Refit the top-level acceleration structure to the current instance transforms.

Use after update_instance_transform on a built scene; the bounding box is recomputed and
geometry_build_revision() grows by 1. Meshes and instances added since the last build need
build() instead.
Raises:
    RuntimeError: the scene was never built.)doc";

// A second name for refit_ias(). The error is repeated so that the help of this name can be read
// alone; a change to the conditions in kRefitIasDoc has to be carried over here.
inline constexpr const char* kRefitInstancesDoc = R"doc(The same as refit_ias(): refit the instances to their current transforms.

Raises:
    RuntimeError: the scene was never built.)doc";

// Materials are compiled against the band count and the spectral table, hence the rule that both
// are in place before the call. For example, with 4 bands a one-block material at offset 8 reads
// entries 8 to 11, so a table of 10 values makes the build raise ValueError. The identity instance
// added on the GPU modules means that a mesh nobody placed shows up there at its own coordinates,
// while the CPU module leaves it out.
inline constexpr const char* kBuildDoc = R"doc(Build the scene: acceleration structures, bounding box and compiled materials.

On the GPU modules a mesh without instances gets one with the identity transform; on the CPU
module it stays out of the scene. Call it after adding geometry, materials or media, or changing
the band count or thermal mode, and before simulating; geometry_build_revision() grows by 1. A
mesh naming a material the scene does not have (a negative id, or one past the materials)
builds as a surface without optics (see add_mesh).
Raises:
    RuntimeError: an empty scene on the GPU modules, a device failure.
    ValueError: a material, texture binding or medium that does not fit the scene, such as a
        material whose blocks reach past the spectral table (the message names it).)doc";

// Either kind of build makes this true. It does not tell whether a run will be accepted: as
// kClearForReuseDoc explains, the CPU scene stays built after clear_for_reuse() although most of
// its runs then refuse.
inline constexpr const char* kIsBuiltDoc = R"doc(Whether the scene is built (build() or build_reuse_geometry() since the last change).

Returns:
    bool.)doc";

// The order of the set-up steps follows from what each one reads. The band count fixes the length
// of every spectral block, so it comes first; materials point into the table by offset; the reuse
// build compiles them; and the requirements describe the compiled materials, so they come last.
// The three cases at the end follow a caller who stops early: before the rebuild, before the
// requirements, or without a band count. The quoted error messages must be kept in step with the
// ones the runs raise, as kAddTexture2dDoc quotes the same prefix.
inline constexpr const char* kClearForReuseDoc = R"doc(Drop materials, textures, spectral table, sun, sky and modes, keeping the geometry.

Meshes, instances and their acceleration structures stay, and so do the sensor, repetition and
measurement plane. Also dropped: the optical turbid media and the field-program requirements;
the band count becomes 0, the band wavelengths empty, the thermal and SIF-only modes off (and
is_built() False on the GPU modules). Set the scene up again before simulating: set_num_bands,
upload_spectral_params, add_material (and set_emitter, a sky, set_thermal_mode for band
wavelengths, media, as the run uses them), then build_reuse_geometry(), then
set_field_program_requirements(...) for the new materials.
What the runs do meanwhile:
    Not built again: _trace_embree keeps the scene built: its four-component classification
        and single-band energy balance run, and its other runs refuse (most for the missing
        requirements, RuntimeError "Field program requirement mismatch: native scene has no
        compiler Field requirements. ..."); on _trace_vulkan and _trace_optix every run
        refuses, most as on a scene not built.
    Built again without requirements: every run that reads materials refuses so, on every
        module; the four-component classification, which reads none, runs, and so do the
        single-band energy balances of _trace_embree and _trace_optix, which need no
        requirements (_trace_vulkan's refuses so).
    Built again without set_num_bands (no bands): _trace_embree answers with no bands (an image
        and a BRF of 0 bands, direct-mode LiDAR) and refuses forward, flux, waveform LiDAR and
        multiband energy balance runs of 1 band or more; _trace_vulkan refuses the image, BRF,
        forward, flux, LiDAR (without set_thermal_mode the scene has no band wavelengths) and
        multiband energy balance; _trace_optix refuses the
        image, forward, flux and LiDAR (RuntimeError "Field program requirement mismatch:
        native program key is incomplete. ... call scene.set_num_bands(n) ...") and the
        multiband energy balance. The four-component classification and the single-band
        energy balance run on all three.)doc";

// Needs an earlier full build to stand on. As the revision stays unchanged, comparing two readings
// of geometry_build_revision() does not reveal that materials were rebuilt, so a cache of results
// that depend on optics needs its own key.
inline constexpr const char* kBuildReuseGeometryDoc = R"doc(Rebuild only the materials and tables over the geometry of the last build.

For new materials after clear_for_reuse(); acceleration structures, bounding box and
geometry_build_revision() stay as they are.
Raises:
    RuntimeError: nothing was built before, or (on the GPU modules) meshes, instances or
        transforms changed since the last build.
    ValueError: the new materials do not fit the scene, as build() refuses them.)doc";

// A second name for build_reuse_geometry(). It refers to that text for the conditions, so they are
// described in one place.
inline constexpr const char* kBuildReuseGasDoc = R"doc(The same as build_reuse_geometry(): rebuild the materials over the built geometry.

Raises:
    RuntimeError, ValueError, IndexError: as build_reuse_geometry().)doc";

// The remark on _trace_optix matters for order: there the answer is still False after add_mesh and
// turns True after build(), so it cannot serve as a test of whether build() has something to work
// on.
inline constexpr const char* kHasMeshesDoc = R"doc(Whether the scene holds at least one mesh.

Returns:
    bool (on _trace_optix: a mesh on the device, i.e. after build()).)doc";

// A second name for has_meshes(), with the same exception for _trace_optix; the two texts have to
// change together.
inline constexpr const char* kHasGpuMeshesDoc = R"doc(The same as has_meshes(): whether the scene holds at least one mesh.

Returns:
    bool (on _trace_optix: a mesh on the device, i.e. after build()).)doc";

// A mesh of 100 triangles placed three times counts 100 here and 300 in n_primitives(). Use this
// number for the size of the stored meshes, and the other for the range of the scene-wide
// primitive indices that a trace returns.
inline constexpr const char* kTotalTrianglesDoc = R"doc(The number of triangles of all meshes, each mesh counted once whatever its instances.

Returns:
    int (n_primitives() counts the triangles of every instance instead).)doc";

// As indices are given in the order of adding, this count is also the index that the next added
// instance receives, and the value add_instances_xform returns when called next.
inline constexpr const char* kNumInstancesDoc = R"doc(The number of instances added (placed mesh copies), built or not.

Returns:
    int.)doc";

// The 0.0 before the first build looks the same as a real top at z = 0, so check is_built() before
// relying on it. After update_instance_transform the old height is reported until refit_ias() has
// run, which matters when the value is used to place the measurement plane.
inline constexpr const char* kMaxHeightDoc = R"doc(The top of the scene's bounding box: its largest world z in metres.

Computed by build() and refit_ias(); 0.0 before the first build.
Returns:
    float, metres.)doc";

// Comes from the same box as max_height(), so the two agree with each other between builds and go
// out of date together when an instance is moved without a refit.
inline constexpr const char* kMinHeightDoc = R"doc(The bottom of the scene's bounding box: its smallest world z in metres.

Computed by build() and refit_ias(); 0.0 before the first build.
Returns:
    float, metres.)doc";

inline constexpr const char* kAabbDoc = R"doc(The scene's world bounding box as of the last build() or refit_ias().

Returns:
    ((x_min, y_min, z_min), (x_max, y_max, z_max)), floats in metres; all 0.0 before the first
    build.)doc";

// For example, a new scene reads 0, build() makes it 1, refit_ias() makes it 2, and a following
// build_reuse_geometry() leaves it at 2. Compare readings for equality; the number says how often
// the geometry was processed, not whether it came out different.
inline constexpr const char* kGeometryBuildRevisionDoc = R"doc(A counter of geometry changes: 0 on a new scene, +1 at every build() and refit_ias().

Compare two readings to see whether the geometry was rebuilt in between; build_reuse_geometry()
leaves it unchanged.
Returns:
    int.)doc";

// The sizes and the count act separately. Sizes of 4 and 4 with a count of 0 still set a 4 x 4 m
// footprint, but photons then enter by the bounding box. The quoted measurement shows how to pick
// a count: 3000 tiles of 4 m are 12 km sideways, and a ray that climbs the 51 m to the top of the
// box over that distance has a slope of about 0.004. Flatter rays need more tiles, and a truly
// level one uses up whatever count is given, which is where the long run times come from.
inline constexpr const char* kSetRepetitiveDoc = R"doc(Make the scene a periodic tile: paths leaving its side re-enter on the opposite side.

Args:
    num_repetitions: how many times a path may cross the tile's side (0 or less switches
        tiling off). Named count on _trace_vulkan.
    scene_x_size: width of the tile along x, metres (0 or less: no tile).
    scene_y_size: width of the tile along y, metres (0 or less: no tile).
All three are stored as passed.
With both sizes > 0 the tile is the footprint of the BRF and the map extent of the flux and
forward simulations, also with num_repetitions 0 (simulate_forward on _trace_optix takes the
sensor's orthographic extent first); their photons enter over the tile only when
num_repetitions > 0, else by the scene's bounding box.
A large count costs time only where rays run along the tiles. A walk through them ends once it
is above the scene heading up or below it heading down, but a level or grazing ray (a level
camera or sun, a path scattered sideways) crosses tile after tile up to the count: the time of
a run grows with the count, minutes per such ray at 2**31 - 1. A sun at the horizon built by
trigonometry, (sin(pi/2), 0, cos(pi/2)), has a z of 6e-17 and is such a ray: every shadow ray
toward it crosses every tile. Rays that climb or fall cross tiles too until they leave the
scene's heights, the more the flatter they run, so a count that cuts them short changes the
results (a 4 m tile with a box 51 m up: forward, flux and BRF results at a count of 1000
differed from those at 2**31 - 1, and from 3000 up they were the same). Give the count the
tiles the farthest light that matters needs. The microwave walks cross at most 4096 tiles
whatever the count: a ray that needs more leaves the scene unmet. Ctrl-C stops a run within
about a second on every module, also while its rays run along the tiles: every walk through
them looks for it every 4096 tiles.
Raises:
    ValueError: a size that is not finite or above 1e9.)doc";

// The order is that of the arguments of set_repetitive, so the tuple can be passed back by
// position to restore a tile. The initial (0, 0.0, 0.0) is valid input there too and switches
// tiling off.
inline constexpr const char* kRepetitiveConfigDoc = R"doc(The periodic tile set by set_repetitive.

Returns:
    (num_repetitions: int, scene_x_size: float in metres, scene_y_size: float in metres);
    (0, 0.0, 0.0) on a new scene.)doc";

// Since max_height() is 0.0 until the first build, build first, read the top, then set the plane;
// after a refit that raises the top, check the plane again. The starting gap has a floor: for a
// low plane, a tile 1000 m wide gives a millionth of that, 1 mm, while a tile 100 m wide would
// give 0.1 mm and gets 0.2 mm instead.
inline constexpr const char* kSetMeasurementPlaneDoc = R"doc(Set the height of the measurement plane, metres (0 on a new scene).

In a periodic scene (set_repetitive) the photons of the forward and flux simulations start just
above it (by a millionth of the tile's width or of the height, and at least 0.2 mm): set it above
the top of the scene (max_height()).
Args:
    height: world z in metres (positional only on _trace_vulkan).
Raises:
    ValueError: a non-finite height or one outside the world bound.)doc";

// As t counts in lengths of the direction, a ray from z = 10 with direction (0, 0, -2) meets a
// floor at z = 0 at t = 5, and origin + t * direction is the hit point for a direction of any
// length; t_min and t_max are in the same unit. Tell a miss by hit or by an index of -1, because t
// then holds t_max, an ordinary number. The geometric normal is turned towards the origin, so it
// cannot tell which side was met; is_back_face can.
inline constexpr const char* kTraceClosestDoc = R"doc(Trace rays and return the closest hit of each.

Releases the interpreter lock while tracing; needs a built scene.
Args:
    origins: float32 (N, 3), ray origins in world coordinates, metres.
    directions: float32 (N, 3), ray directions (non-zero; t is in units of their length).
    t_min: nearest accepted distance along each ray (float32 1e-4 by default).
    t_max: farthest accepted distance (float32 1e30 by default).
Returns:
    dict of arrays, one row per ray:
        t: float32[N], distance to the hit (t_max on a miss).
        instance_id: int32[N], instance index, -1 on a miss.
        primitive_id: int32[N], triangle index within its mesh, -1 on a miss.
        global_primitive_id: int32[N], scene-wide primitive index (see n_primitives), -1 on a miss.
        hit: bool[N].
        is_back_face: bool[N], the ray met the side opposite to the triangle's normal.
        normal: float32[N, 3], unit shading normal.
        geometric_normal: float32[N, 3], unit face normal turned towards the ray origin.
        material_id: int32[N], the mesh's material, -1 on a miss.
        reflectance: float32[N, bands], on _trace_vulkan only: the hit face's reflectance per band
            (0 on a miss).
Raises:
    ValueError: shapes that are not matching (N, 3), non-finite or out-of-world origins, zero or
        non-finite directions, not 0 <= t_min <= t_max.
    RuntimeError: the scene is not built.)doc";

}  // namespace tarn::bindings::docs
