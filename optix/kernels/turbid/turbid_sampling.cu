// turbidSamplingCandidates, the kernel of "turbid_sampling.ptx": nvcc
// compiles it to the PTX file the module loads through the driver; the host
// compiler to the form the emulation's stand-in driver runs under the same
// entry name.
#include "optix/kernels/turbid/turbid_sampling_candidates.h"

using tarn::optix::kernels::TurbidSamplingFloat4;
using tarn::optix::kernels::TurbidSamplingKernelArguments;

#if defined(__CUDACC__)

extern "C" __global__ void turbidSamplingCandidates(const TurbidSamplingFloat4* triangles, uint32_t triangle_count,
                                                    float min_x, float min_y, float min_z, float max_x, float max_y,
                                                    float max_z, uint32_t stream_key, uint32_t leaf_angle_distribution,
                                                    int32_t orientation, uint32_t first_index, int32_t count,
                                                    TurbidSamplingFloat4* positions, TurbidSamplingFloat4* normals,
                                                    int32_t* ids, int32_t* status) {
    const TurbidSamplingKernelArguments a{triangles,   triangle_count, min_x,      min_y,     min_z,
                                          max_x,       max_y,          max_z,      stream_key, leaf_angle_distribution,
                                          orientation, first_index,    count,      positions, normals,
                                          ids,         status};
    tarn::optix::kernels::turbid_sampling_candidate_slot(blockIdx.x * blockDim.x + threadIdx.x, a);
}

#else

#include <cstring>

#include "optix/device/cuda_emulation.h"

namespace {

template <class T>
T argument(void** arguments, int k) {
    T value;
    std::memcpy(&value, arguments[k], sizeof(T));
    return value;
}

template <class T>
T* device_pointer(void** arguments, int k) {
    return reinterpret_cast<T*>(argument<uint64_t>(arguments, k));
}

void turbid_sampling_candidates_thread(uint32_t thread, void** v) {
    const TurbidSamplingKernelArguments a{device_pointer<const TurbidSamplingFloat4>(v, 0),
                                          argument<uint32_t>(v, 1),
                                          argument<float>(v, 2),
                                          argument<float>(v, 3),
                                          argument<float>(v, 4),
                                          argument<float>(v, 5),
                                          argument<float>(v, 6),
                                          argument<float>(v, 7),
                                          argument<uint32_t>(v, 8),
                                          argument<uint32_t>(v, 9),
                                          argument<int32_t>(v, 10),
                                          argument<uint32_t>(v, 11),
                                          argument<int32_t>(v, 12),
                                          device_pointer<TurbidSamplingFloat4>(v, 13),
                                          device_pointer<TurbidSamplingFloat4>(v, 14),
                                          device_pointer<int32_t>(v, 15),
                                          device_pointer<int32_t>(v, 16)};
    tarn::optix::kernels::turbid_sampling_candidate_slot(thread, a);
}

const tarn::cuda::emulation::FileKernelRegistrar registrar{"turbidSamplingCandidates",
                                                            &turbid_sampling_candidates_thread};

}  // namespace

#endif
