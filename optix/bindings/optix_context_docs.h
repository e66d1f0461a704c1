/*
 * Supplies the Python help texts for opening a GPU and querying it, as constants with no logic of
 * their own. Being inline constexpr, they can sit in a header included by several sources without
 * duplicate definitions. The texts state units, defaults and exceptions as a promise to Python
 * callers, so a change in the bound code's behaviour has to be carried over here by hand.
 */
#pragma once
// Docstrings of OptiXContext, its methods and device_info.

namespace tarn::bindings {

// The raw literal needs its doc delimiter: the text holds a closing parenthesis followed by a
// quote, after "(code ...", which would end a plain raw string there. Line breaks and indentation
// reach help() exactly as typed.
inline constexpr const char* kOptixContextDoc =
    R"doc(One NVIDIA GPU opened for OptiX: CUDA device, CUDA stream and OptiX device context.

Make it first and pass it to SceneManager and Simulator, which keep a reference to it. The
OptiX disk cache keeps compiled OptiX modules between processes.

Args:
    device_id: int, CUDA device index (default 0); it becomes the calling thread's current
        CUDA device.
    cache_location: str, directory of the OptiX disk cache, which is then enabled; "" (the
        default) leaves the cache as the driver has it. A location OptiX refuses is no error:
        one line is printed on standard error and cache_enabled() reports the actual state.
Raises:
    RuntimeError: the device cannot be selected ("Failed to set CUDA device: ..."; on a machine
        without an NVIDIA GPU or driver "Failed to set CUDA device: no NVIDIA GPU or driver was
        found that CUDA 13 can use ..." with the CUDA runtime's reason), the CUDA
        stream or the OptiX device context cannot be made, or OptiX cannot be loaded ("Failed
        to initialize OptiX (code ...)").
    ValueError: cache_location contains a NUL character.
    TypeError: an argument of the wrong type (a float for device_id).)doc";

inline constexpr const char* kOptixContextInitDoc =
    "Open the device; the arguments are described in the class docstring.";

inline constexpr const char* kOptixDeviceNameDoc = "The CUDA device's name (str).";

inline constexpr const char* kOptixTotalVramDoc = "The device's total memory in whole MiB (int).";

inline constexpr const char* kOptixFreeVramDoc =
    "The device's free memory in whole MiB, queried at each call (int).";

// The constructor only prints a line when a cache location is refused, so a caller who depends on
// the cache has to ask here.
inline constexpr const char* kOptixCacheEnabledDoc =
    "True when the OptiX disk cache is enabled (bool).\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: the OptiX query fails.";

inline constexpr const char* kOptixCacheLocationDoc =
    "The directory of the OptiX disk cache as OptiX reports it (str).\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: the OptiX query fails.";

inline constexpr const char* kOptixCacheDatabaseSizesDoc =
    "The OptiX disk cache's size limits: (low water mark, high water mark), in bytes.\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: the OptiX query fails.";

// The capability is text, so compare its parts as numbers: as strings, "10.0" sorts before "8.6".
inline constexpr const char* kOptixDeviceInfoDoc =
    R"doc(Name, memory and compute capability of a CUDA device, read through a temporary context.

Args:
    device_id: int, CUDA device index (default 0). The disk cache is not touched.
Returns:
    dict:
        name: str, device name.
        total_vram_mb: int, total memory in whole MiB.
        free_vram_mb: int, free memory now, in whole MiB.
        compute_capability: str, "major.minor", e.g. "8.6".
Raises:
    RuntimeError: as OptiXContext (e.g. "Failed to set CUDA device: ..." for a device index
        that does not exist).)doc";

}  // namespace tarn::bindings
