/*
 * Holds the help texts for lighting and viewing a scene: the sun, three kinds of sky and the
 * sensor. The light sources share one scheme: a setter stores an offset into the flat spectral
 * table, and the values behind it are read and checked when a simulation runs, so a bad offset
 * shows up there and not in the setter. The sensor text is cut in two around its matrix argument
 * and joined by a small function, because the modules name that argument differently. The sky
 * texts also state which sky replaces or outranks another.
 */
#pragma once
// Docstrings of the scene methods for the sun, the skies and the sensor,
// shared by the three scene classes.

#include <string>

namespace tarn::bindings::docs {

// With 3 bands and an offset of 6 the sun reads entries 6, 7 and 8; a table of 8 values is too
// short, yet the call succeeds and the next simulation refuses. This late check allows the sun to
// be set before the table is uploaded. Normalising the direction means its length cannot be used
// to scale the irradiance: (1, 0, 1) is stored as about (0.707, 0, 0.707).
inline constexpr const char* kSetEmitterDoc = R"doc(Set the sun: a directional source with one irradiance per band from the spectral table.

The CPU and Vulkan modules read the sun at every simulation. _trace_optix copies it to the
device at build() and build_reuse_geometry() only: after a build, set_emitter takes effect at
the next build, and until then every simulation still sees the sun of the last build, without a
word. To move the sun of a built OptiX scene call update_emitter_direction, which works at
once; a new irradiance goes into the spectral table (update_spectral_params, read at every
simulation).
Args (positional only on _trace_optix):
    type: stored as passed; every type is the directional sun (0 by convention).
    direction: 3 float32 values, the direction from the scene towards the sun (z up), finite and
        non-zero, e.g. (sin(zenith), 0, cos(zenith)); only its direction counts: it is stored as
        its unit vector, so (1, 0, 1) is the 45 degree sun.
    spectral_offset: index in the spectral table of the sun's irradiance of band 0 (num_bands
        values): the irradiance on a plane normal to the sun, e.g. W m-2 nm-1.
Raises:
    ValueError: a zero or non-finite direction, a direction of other than 3 values.
    IndexError: not raised here: an offset whose num_bands values reach past the spectral table
        is taken, and the next image, BRF, forward or flux simulation refuses it, naming the
        emitter; so is a negative irradiance there (ValueError "sun irradiance in the spectral
        table must be finite and >= 0 (entry 0 is -1000)").)doc";

// The spectral offset stays as set_emitter left it, so the irradiance on a plane normal to the sun
// is unchanged, while that on level ground follows the cosine of the zenith angle: half as much at
// 60 degrees as at 0. A Hosek-Wilkie sky keeps its own sun direction and has to be set again
// through its own call.
inline constexpr const char* kUpdateEmitterDirectionDoc = R"doc(Move the sun: replace only its direction (towards the sun, z up).

The next simulation sees the new direction on every module, on a built _trace_optix scene too
(where set_emitter waits for the next build()).
Args:
    direction: 3 float32 values, finite and non-zero, from the scene towards the sun, stored
        as its unit vector (positional only on _trace_optix).
Raises:
    ValueError: a zero or non-finite direction, or other than 3 values.)doc";

// set_sensor's text around its matrix argument, which _trace_vulkan names
// camera_transform and the other modules cam_xform.
inline constexpr const char* kSetSensorHead = R"doc(Set the sensor that the backward images are taken with.

Args:
    type: 0 orthographic, 1 perspective, 3 pushbroom, 4 fisheye, 6 cone.
    width, height: image columns and rows (images come back as height x width x bands). Row 0
        is the image's edge towards the camera's -y axis and column 0 its edge towards -x
        (every sensor but the cone): under a camera looking down without rotation, row 0 is
        the scene's minimum-y edge, so imshow(image) shows +y at the bottom; pass
        origin="lower" to show it at the top.
    ortho_w, ortho_h: world width and height of an orthographic image, metres (ortho_h is also
        the along-track extent of a pushbroom sensor); > 0 for an orthographic sensor.
    )doc";

// Begins with a colon because the head ends in the indentation of the argument line, and the name
// goes between them. Since rows 0 to 2 do the mapping, the first 12 values describe the camera
// completely, with its position at positions 3, 7 and 11 counted from 0; the remaining four may be
// left out and become 0.
inline constexpr const char* kSetSensorTail = R"doc(: up to 16 float32 values, the row-major 4 x 4 camera-to-world
        matrix (rows 0 to 2 map camera (x, y, z, 1) to world coordinates in metres; the camera
        looks along its -z axis); missing values are 0.
    fov: field of view in degrees (vertical for perspective, across the width for pushbroom,
        full cone angle for fisheye and cone; not used by orthographic); stored in radians, as
        sensor_config() reports it.
    projection_type: fisheye projection: 0 equisolid angle, 1 equidistant, 2 orthographic, other
        values stereographic.
    terrain_following: True starts each primary ray above the ground point straight below its
        pixel (for images over relief).
Raises:
    ValueError: an unknown type, width or height below 1, a fov outside (0, 180) degrees for
        perspective and pushbroom or (0, 360] for fisheye and cone, bad ortho sizes, a
        non-finite or singular camera matrix.)doc";

// The text with the module's name of the matrix argument.
inline std::string set_sensor_doc(const char* matrix_argument) {
    // The head is wrapped in a std::string because + cannot join two plain char pointers. The
    // argument must be a non-null, terminated string. The result is returned by value, so a caller
    // that hands on its c_str() must keep the string alive for as long as the pointer is used.
    return std::string(kSetSensorHead) + matrix_argument + kSetSensorTail;
}

// The dict cannot be passed straight back to set_sensor: a fov of 60 degrees is reported as about
// 1.047 radians and must be converted, the keys for the orthographic size differ from the argument
// names, and the terrain-following flag has to be remembered by the caller.
inline constexpr const char* kSensorConfigDoc = R"doc(The sensor as set_sensor stored it.

Returns:
    dict:
        type: int, sensor type.
        width, height: int, image columns and rows.
        ortho_width, ortho_height: float, metres.
        fov: float, radians (set_sensor takes degrees).
        projection_type: int.
        camera_to_world: float32[16], the row-major 4 x 4 camera-to-world matrix.
    The terrain-following flag is not reported.)doc";

// The factor pi is the integral of the cosine of the zenith angle over the hemisphere: a radiance
// of 0.1 gives an irradiance of about 0.314 on level ground. To reach a wanted diffuse irradiance,
// divide it by pi before writing it to the table.
inline constexpr const char* kSetSkyDoc = R"doc(Select a uniform sky: one radiance per band, the same in every downward direction.

Its irradiance on a horizontal plane is pi times the radiance. Replaces a directional or
Hosek-Wilkie sky.
Args:
    spectral_offset: index in the spectral table of the radiance of band 0 (num_bands values,
        e.g. W m-2 sr-1 nm-1); negative for no sky.
Raises:
    IndexError: not raised here: an offset whose blocks, at the scene's band count, reach past
        the spectral table is taken, and the next image, BRF, forward or flux simulation
        refuses it, naming the sky, as do a multiband energy balance and a leaf transport
        whose request gives no sky of its own; so is a negative radiance there (ValueError
        "uniform sky radiance in the spectral table must be finite and >= 0 ..."), by the same
        runs.)doc";

// The value for band b, row k and column j is at offset + 512 * b + 32 * k + j. For band 1, row 3
// and column 8 that is offset + 616, the sky at zenith 18 degrees and azimuth 90 degrees, which is
// the +x direction. Three bands take 1536 values. The 32 columns cover the full circle without
// repeating the first: column 31 is at 348.75 degrees.
inline constexpr const char* kSetDirectionalSkyDoc = R"doc(Select a tabulated sky: radiance on a grid of zenith and azimuth angles per band.

Per band 512 values (16 rows x 32 columns, row-major): row k at zenith k * 6 degrees (row 15 at
the horizon), column j at azimuth j * 11.25 degrees, measured from -y towards +x. Radiance in the
table's units (e.g. W m-2 sr-1 nm-1); where the interpolation gives a negative radiance the sky
is dark. It wins over a uniform or Hosek-Wilkie sky.
Args:
    spectral_offset: index in the spectral table of band 0's table; band b starts 512 * b later;
        negative for none.
Raises:
    IndexError: not raised here: an offset whose blocks, at the scene's band count, reach past
        the spectral table is taken, and the next image, BRF, forward or flux simulation
        refuses it, naming the sky, as do a multiband energy balance and a leaf transport
        that light with the scene's sky (their call gives none).)doc";

// Value p_i of band b is at offset + 10 * b + i, so the zenith radiance of band 2 is at offset +
// 29. The sun direction given here shapes the sky alone; to keep sky and sun together, a change of
// sun position takes this call as well as set_emitter or update_emitter_direction.
inline constexpr const char* kSetHwSkyDoc = R"doc(Select the analytic Hosek-Wilkie sky, normalised to a zenith radiance per band.

Per band 10 values p0..p9: p0 to p8 shape the sky, p9 is its zenith radiance (e.g.
W m-2 sr-1 nm-1; a band with p9 <= 0 is dark, and so is a direction whose radiance comes out
negative). Replaces a uniform or directional sky.
Args:
    spectral_offset: index in the spectral table of band 0's block; band b starts 10 * b later;
        negative for none.
    sun_x, sun_y, sun_z: the direction towards the sun (z up) that shapes the sky, finite and
        non-zero, stored as its unit vector (the sun itself is set with set_emitter).
Raises:
    ValueError: a zero or non-finite sun direction.
    IndexError: not raised here: an offset whose blocks, at the scene's band count, reach past
        the spectral table is taken, and the next image, BRF, forward or flux simulation
        refuses it, naming the sky, as do a multiband energy balance and a leaf transport
        that light with the scene's sky (their call gives none).)doc";

// A result of 1 shows that a build has copied a sun, not that set_emitter was called, so it cannot
// be used to detect a forgotten sun. On a scene reused for new materials it goes from 1 to 0 at
// clear_for_reuse() and back to 1 at build_reuse_geometry().
inline constexpr const char* kNumEmittersDoc = R"doc(The number of suns on the device: 1 once build() has copied the sun to it, else 0.

Every build() and build_reuse_geometry() copies the sun of set_emitter to the device, also on a
scene without set_emitter (then the sun of a new scene, of direction (0, 0, 0)): this counts
copies, not suns set. 0 before the first build and after clear_for_reuse(), then 1.
Returns:
    int, 0 or 1.)doc";

}  // namespace tarn::bindings::docs
