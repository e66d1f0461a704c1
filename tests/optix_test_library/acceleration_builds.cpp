// Acceleration structure builds: buffer sizes that follow the primitive
// count, builds that check the caller's buffers against them, and a handle
// per build (kept by an update of the same output buffer).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tests/optix_test_library/test_library_state.h"

namespace tarn_test_optix {
namespace {

// What the size query and the build both derive from their arguments. shape_of adds to the
// primitive count and the text, so each call has to start from a fresh one.
struct BuildShape {
    OptixBuildInputType type = OPTIX_BUILD_INPUT_TYPE_TRIANGLES;
    uint64_t primitives = 0;
    bool updatable = false;
    std::string text;
};

// Sizes grow linearly from a fixed part, so even an empty build needs buffers. For 12 updatable
// triangles the output is 256 + 768 = 1024 bytes, the build's temporary buffer 128 + 384 = 512 and
// the update's 64 + 192 = 256.
OptixAccelBufferSizes sizes_of(const BuildShape& shape) {
    OptixAccelBufferSizes sizes{};
    sizes.outputSizeInBytes = 256 + 64 * shape.primitives;
    sizes.tempSizeInBytes = 128 + 32 * shape.primitives;
    sizes.tempUpdateSizeInBytes = shape.updatable ? 64 + 16 * shape.primitives : 0;
    return sizes;
}

// Reads the first entry of the flags without a check, so shape_of calls it only after refusing
// null flags. Further records' flags do not show in the text.
std::string describe_triangles(const OptixBuildInputTriangleArray& t) {
    return "triangles vertices=" + std::to_string(t.numVertices) + " stride=" +
           std::to_string(t.vertexStrideInBytes) + " triplets=" + std::to_string(t.numIndexTriplets) +
           " stride=" + std::to_string(t.indexStrideInBytes) + " records=" + std::to_string(t.numSbtRecords) +
           " flags=" + std::to_string(t.flags[0]) + " offsets=" + (t.sbtIndexOffsetBuffer != 0 ? "yes" : "no") +
           " pretransform=" + (t.preTransform != 0 ? "yes" : "no") +
           " first=" + std::to_string(t.primitiveIndexOffset);
}

// The shape of a build, or the reason it is refused.
std::string shape_of(const OptixAccelBuildOptions* options, const OptixBuildInput* inputs, unsigned int count,
                     BuildShape& shape) {
    // An empty result means accepted. On a refusal the shape may be half filled, so callers look
    // at the reason first. Refusing a zero count here also protects the read of inputs[0] below.
    if (options == nullptr || inputs == nullptr || count == 0) return "no options or build inputs";
    const unsigned int known = OPTIX_BUILD_FLAG_ALLOW_UPDATE | OPTIX_BUILD_FLAG_PREFER_FAST_TRACE;
    // Only the two flags above pass. Others that the enum defines, such as ALLOW_COMPACTION, are
    // refused too.
    if ((options->buildFlags & ~known) != 0) return "unknown build flags";
    const bool update = options->operation == OPTIX_BUILD_OPERATION_UPDATE;
    if (!update && options->operation != OPTIX_BUILD_OPERATION_BUILD) return "unknown build operation";
    shape.updatable = (options->buildFlags & OPTIX_BUILD_FLAG_ALLOW_UPDATE) != 0;
    std::string flags;
    if (shape.updatable) flags = "update";
    if ((options->buildFlags & OPTIX_BUILD_FLAG_PREFER_FAST_TRACE) != 0) flags += flags.empty() ? "fast_trace" : "|fast_trace";
    shape.text = std::string(update ? "update" : "build") + " flags=" + (flags.empty() ? "none" : flags);
    // The first input sets the type for the whole build, and the loop refuses any input that
    // differs.
    shape.type = inputs[0].type;
    for (unsigned int i = 0; i < count; ++i) {
        const OptixBuildInput& input = inputs[i];
        if (input.type != shape.type) return "build inputs of different types";
        if (input.type == OPTIX_BUILD_INPUT_TYPE_TRIANGLES) {
            const OptixBuildInputTriangleArray& t = input.triangleArray;
            if (t.vertexBuffers == nullptr || t.vertexBuffers[0] == 0) return "no vertex buffer";
            if (t.vertexFormat != OPTIX_VERTEX_FORMAT_FLOAT3) return "unknown vertex format";
            // A stride of zero passes because it means tightly packed. Twelve bytes is one vertex
            // of three floats, so a smaller stride would make vertices overlap.
            if (t.vertexStrideInBytes != 0 && t.vertexStrideInBytes < 12) return "vertex stride below 12 bytes";
            if (t.indexFormat == OPTIX_INDICES_FORMAT_UNSIGNED_INT3) {
                if (t.indexBuffer == 0) return "no index buffer";
                if (t.indexStrideInBytes != 0 && t.indexStrideInBytes < 12) return "index stride below 12 bytes";
                shape.primitives += t.numIndexTriplets;
            } else if (t.indexFormat == OPTIX_INDICES_FORMAT_NONE) {
                // Without an index buffer every three vertices in a row form a triangle. Eight
                // vertices count as two triangles, and the last two are left over.
                shape.primitives += t.numVertices / 3;
            } else {
                return "unknown index format";
            }
            // Has to come before the description, which reads flags[0], as record_inputs does
            // later.
            if (t.numSbtRecords == 0 || t.flags == nullptr) return "no shader binding table records or flags";
            shape.text += " " + describe_triangles(t);
        } else if (input.type == OPTIX_BUILD_INPUT_TYPE_INSTANCES) {
            const OptixBuildInputInstanceArray& a = input.instanceArray;
            // An empty instance array needs no address and adds no primitives.
            if (a.numInstances > 0 && a.instances == 0) return "no instance array";
            shape.primitives += a.numInstances;
            shape.text += " instances count=" + std::to_string(a.numInstances);
        } else {
            return "unknown build input type";
        }
    }
    return "";
}

// Copies what the build reads out of the caller's buffers (host memory on
// the emulated device).
void record_inputs(AccelStructure& built, const OptixAccelBuildOptions& options, const OptixBuildInput* inputs,
                   unsigned int count, uint64_t generation) {
    // An update refills the entry of an earlier build, so without these clears the new inputs
    // would be appended to the old ones.
    built.triangles.clear();
    built.triangle_views.clear();
    built.instances.clear();
    for (unsigned int i = 0; i < count; ++i) {
        if (inputs[i].type == OPTIX_BUILD_INPUT_TYPE_TRIANGLES) {
            const OptixBuildInputTriangleArray& t = inputs[i].triangleArray;
            // Each input gets its own allocation, so it stays at one address while the list of
            // inputs grows.
            auto made = std::make_unique<RecordedTriangles>();
            const std::size_t vertex_stride = t.vertexStrideInBytes != 0 ? t.vertexStrideInBytes : 12;
            const auto* vertex_bytes = reinterpret_cast<const unsigned char*>(t.vertexBuffers[0]);
            // Widened before the multiplication, as three times a large 32-bit count could wrap.
            made->vertices.resize(std::size_t{t.numVertices} * 3);
            for (unsigned int v = 0; v < t.numVertices; ++v) {
                // Packs the vertices by dropping whatever the stride leaves between them. With a
                // stride of 32, vertex 2 is read from byte 64 and lands in elements 6 to 8.
                std::memcpy(&made->vertices[std::size_t{v} * 3], vertex_bytes + v * vertex_stride, 12);
            }
            if (t.indexFormat == OPTIX_INDICES_FORMAT_UNSIGNED_INT3) {
                const std::size_t index_stride = t.indexStrideInBytes != 0 ? t.indexStrideInBytes : 12;
                const auto* index_bytes = reinterpret_cast<const unsigned char*>(t.indexBuffer);
                made->indices.resize(std::size_t{t.numIndexTriplets} * 3);
                for (unsigned int k = 0; k < t.numIndexTriplets; ++k) {
                    std::memcpy(&made->indices[std::size_t{k} * 3], index_bytes + k * index_stride, 12);
                }
            } else {
                // Writes out the implied indices, so readers of the view need no case for
                // unindexed input. Dividing first rounds down as shape_of does: 8 vertices give
                // the indices 0 to 5.
                made->indices.resize((t.numVertices / 3) * 3);
                for (std::size_t k = 0; k < made->indices.size(); ++k) made->indices[k] = static_cast<unsigned int>(k);
            }
            // The view points into the vectors, so it is made only once both have their final
            // size.
            made->view = {made->vertices.data(), t.numVertices, made->indices.data(),
                          static_cast<unsigned int>(made->indices.size() / 3), t.flags[0], t.primitiveIndexOffset};
            built.triangle_views.push_back(made->view);
            built.triangles.push_back(std::move(made));
        } else {
            // Can only be instances, since shape_of has refused every other type before this runs.
            const OptixBuildInputInstanceArray& a = inputs[i].instanceArray;
            const auto* records = reinterpret_cast<const OptixInstance*>(a.instances);
            built.instances.insert(built.instances.end(), records, records + a.numInstances);
        }
    }
    // Filled last, because the list pointers below would go stale if a later push_back or insert
    // moved the storage.
    built.view.generation = generation;
    built.view.type = built.type;
    built.view.build_flags = options.buildFlags;
    built.view.triangle_input_count = static_cast<unsigned int>(built.triangle_views.size());
    built.view.triangle_inputs = built.triangle_views.data();
    built.view.instance_count = static_cast<unsigned int>(built.instances.size());
    built.view.instances = built.instances.data();
}

}  // namespace

// A null stream is CUDA's default stream. Any other is named by its address, which tells streams
// apart within a run but is not stable between runs.
std::string stream_text(CUstream stream) {
    if (stream == nullptr) return "default";
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<void*>(stream));
    return text;
}

// Refusals come first, then the record of the call, then the result from armed. The sizes are
// written only on success, so after any failure the caller's struct is unchanged.
OptixResult accel_compute_memory_usage(OptixDeviceContext context, const OptixAccelBuildOptions* options,
                                       const OptixBuildInput* inputs, unsigned int input_count,
                                       OptixAccelBufferSizes* sizes) {
    const char* name = "optixAccelComputeMemoryUsage";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!live_context(s, context)) return refuse(s, name, "no live device context");
    if (sizes == nullptr) return refuse(s, name, "no sizes to return");
    BuildShape shape;
    const std::string reason = shape_of(options, inputs, input_count, shape);
    if (!reason.empty()) return refuse(s, name, reason);
    record(s, name, shape.text);
    const OptixResult result = armed(s, name);
    if (result == OPTIX_SUCCESS) *sizes = sizes_of(shape);
    return result;
}

// Runs the same shape_of and sizes_of as the size query, so the two agree on what a build needs.
// Nothing in accel_outputs changes until all checks and the armed result have passed, so a failed
// call leaves earlier structures and the caller's handle alone.
OptixResult accel_build(OptixDeviceContext context, CUstream stream, const OptixAccelBuildOptions* options,
                        const OptixBuildInput* inputs, unsigned int input_count, CUdeviceptr temp,
                        std::size_t temp_size, CUdeviceptr output, std::size_t output_size,
                        OptixTraversableHandle* handle, const OptixAccelEmitDesc*, unsigned int emitted_count) {
    const char* name = "optixAccelBuild";
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!live_context(s, context)) return refuse(s, name, "no live device context");
    if (handle == nullptr) return refuse(s, name, "no handle to return");
    if (emitted_count != 0) return refuse(s, name, "emitted properties are not supported");
    BuildShape shape;
    std::string reason = shape_of(options, inputs, input_count, shape);
    if (!reason.empty()) return refuse(s, name, reason);
    const OptixAccelBufferSizes needed = sizes_of(shape);
    const bool update = options->operation == OPTIX_BUILD_OPERATION_UPDATE;
    // An update is held to its own, smaller figure: 256 bytes instead of 512 for 12 triangles.
    const std::size_t temp_needed = update ? needed.tempUpdateSizeInBytes : needed.tempSizeInBytes;
    if (temp == 0 || temp_size < temp_needed) return refuse(s, name, "temporary buffer below its size");
    if (output == 0 || output_size < needed.outputSizeInBytes) return refuse(s, name, "output buffer below its size");
    // Structures are kept by output address, which is how an update finds the build it continues.
    const auto built = s.accel_outputs.find(output);
    // The test for a missing entry has to stay first, as the others dereference it. An update can
    // change the contents but not the input type or the number of primitives.
    if (update && (built == s.accel_outputs.end() || !built->second.updatable || built->second.type != shape.type ||
                   built->second.primitives != shape.primitives)) {
        return refuse(s, name, "an update of no updatable build of the same inputs");
    }
    record(s, name, shape.text + " temp=" + std::to_string(temp_size) + " output=" + std::to_string(output_size) +
                        " stream=" + stream_text(stream));
    const OptixResult result = armed(s, name);
    if (result != OPTIX_SUCCESS) return result;
    if (update) {
        // The generation rises while the handle stays, which lets a test see that a structure with
        // a known handle was updated.
        record_inputs(built->second, *options, inputs, input_count, ++s.build_generation);
        *handle = built->second.handle;
        return OPTIX_SUCCESS;
    }
    AccelStructure& made = s.accel_outputs[output];
    // The address may hold an earlier build. Resetting the entry drops its recorded inputs, and
    // with the new serial below the old handle no longer finds anything.
    made = AccelStructure{};
    made.handle = ++s.accel_serial;
    made.type = shape.type;
    made.updatable = shape.updatable;
    made.primitives = shape.primitives;
    record_inputs(made, *options, inputs, input_count, ++s.build_generation);
    *handle = made.handle;
    return OPTIX_SUCCESS;
}

}  // namespace tarn_test_optix

// Exports the function under its plain C name, even if the library is compiled with hidden
// visibility.
#define TARN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace tarn_test_optix;

// Searches all entries because they are keyed by output address, not by handle, and gives null for
// an unknown handle. The result points into the library's own state, so it should be read before
// another build or update of the same output buffer replaces the contents.
TARN_TEST_EXPORT const TarnTestOptixBuild* tarn_test_optix_recorded_build(unsigned long long handle) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& [output, built] : s.accel_outputs) {
        if (built.handle == handle) return &built.view;
    }
    return nullptr;
}

// Builds and updates share this counter, and refused or failed calls do not move it. The
// difference between two readings is the number of successful ones in between.
TARN_TEST_EXPORT unsigned long long tarn_test_optix_build_generation() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.build_generation;
}
