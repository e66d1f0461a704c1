#pragma once
// Shader binding table records: a 32-byte header that OptiX packs for the
// record's program group, then the record's data. The device programs read
// records at these sizes and strides.

#include <cstddef>
#include <cstdint>

#if defined(TARN_OPTIX_SDK)
#include <optix_types.h>
#endif

namespace tarn::optix {

constexpr std::size_t kSbtHeaderBytes = 32;
#if defined(TARN_OPTIX_SDK)
// The header optixSbtRecordPackHeader writes, as the SDK declares it.
static_assert(kSbtHeaderBytes == OPTIX_SBT_RECORD_HEADER_SIZE);
#endif
constexpr std::size_t kHitGroupDataBytes = 40;

template <class T>
struct alignas(16) SbtRecord {
    alignas(16) unsigned char header[kSbtHeaderBytes];
    T data;
};

struct EmptyRecordData {
    unsigned char zero[16];
};

// The cosmic background brightness temperature a microwave ray that leaves
// the scene sees, in kelvin, three times, then four zero bytes.
struct MicrowaveMissData {
    float background[3];
    std::uint32_t zero;
};

// A mesh's hit-group data as the scene hands it over: 40 opaque bytes.
struct alignas(8) HitGroupBytes {
    unsigned char bytes[kHitGroupDataBytes];
};

using RaygenRecord = SbtRecord<EmptyRecordData>;
using MissRecord = SbtRecord<EmptyRecordData>;
using MicrowaveMissRecord = SbtRecord<MicrowaveMissData>;
using HitGroupRecord = SbtRecord<HitGroupBytes>;

static_assert(sizeof(RaygenRecord) == 48);
static_assert(sizeof(MicrowaveMissRecord) == 48);
static_assert(sizeof(HitGroupRecord) == 80);
static_assert(offsetof(HitGroupRecord, data) == kSbtHeaderBytes);
static_assert(offsetof(MicrowaveMissRecord, data) == kSbtHeaderBytes);

}  // namespace tarn::optix
