// Shader binding tables: records packed from the pipelines' program groups
// and the scene's per-mesh hit-group data, one allocation per record kind.
// A build first forgets its tables, so a failed build leaves null tables
// (never addresses of freed records) until the next build repairs them.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scene/table_entry.h"
#include "optix/simulator/simulator.h"

namespace tarn::optix {
namespace {

// The 32-byte header plus 16 bytes of data, the size of RaygenRecord and of both miss record
// types; it is also the stride between miss records.
constexpr unsigned kRecordBytes = 48;
// This is 80, not 32 + 40 = 72: the record is aligned to 16 bytes, so 8 bytes of padding follow
// the data. Offsets and strides must use this size, not the sum.
constexpr unsigned kHitRecordBytes = sizeof(HitGroupRecord);

// Clears the caller's own pointer through the reference, so releasing the same field twice does
// nothing the second time.
void release(void*& pointer) {
    if (pointer != nullptr) cuda::release(pointer);
    pointer = nullptr;
}

// Uploads host bytes to a new device buffer (none for 0 bytes).
void* upload(const std::vector<unsigned char>& bytes, const char* allocation_step, const char* upload_step) {
    if (bytes.empty()) return nullptr;
    void* device = nullptr;
    // The caller gets the buffer only on return. A failure here throws with the allocation's step
    // name, before anything has been copied.
    check_cuda(cuda::allocate(&device, bytes.size()), allocation_step);
    const cuda::Status copied = cuda::copy_to_device(device, bytes.data(), bytes.size());
    if (copied != cuda::kSuccess) {
        // No caller holds this buffer yet, so it has to be released before check_cuda reports the
        // failed copy, or it would leak.
        cuda::release(device);
        check_cuda(copied, upload_step);
    }
    return device;
}

// A header OptiX did not write would leave the record zero and its launch
// without a program: a failed pack throws "OptiX: <step> (<code>)".
void pack(unsigned char* record, OptixProgramGroup group, const void* data, std::size_t data_bytes,
          const char* step) {
    check_optix(optixSbtRecordPackHeader(group, record), step);
    // With no data the bytes after the header stay as the caller made them, which is zero, since
    // each record buffer here starts zero-filled.
    if (data_bytes > 0) std::memcpy(record + kSbtHeaderBytes, data, data_bytes);
}

// Lays out two records per mesh, the first group's at index 2k and the second's at 2k + 1, both
// with the same mesh data. For mesh 1 they start at bytes 160 and 240. With pairs 0 the result is
// empty, and upload then makes no buffer.
std::vector<unsigned char> hit_records(OptixProgramGroup first, OptixProgramGroup second,
                                       const HitGroupDataList& meshes, std::size_t pairs, const char* step) {
    std::vector<unsigned char> bytes(pairs * 2 * kHitRecordBytes, 0);
    for (std::size_t k = 0; k < pairs; ++k) {
        // The number of pairs can exceed the number of meshes, as build_family_table asks for one
        // pair in an empty scene. Such a pair gets its headers but no data, and the mesh pointer,
        // which may then be null, is not read.
        const bool real = table_has_entry(k, meshes.count);
        const void* data = real ? static_cast<const unsigned char*>(meshes.meshes) + k * kHitGroupDataBytes : nullptr;
        pack(bytes.data() + (2 * k) * kHitRecordBytes, first, data, real ? kHitGroupDataBytes : 0, step);
        pack(bytes.data() + (2 * k + 1) * kHitRecordBytes, second, data, real ? kHitGroupDataBytes : 0, step);
    }
    return bytes;
}

// Callers run this before they release anything, so asking for a table too early leaves the
// existing tables as they were.
void require_group(OptixProgramGroup group, const char* family) {
    if (group == nullptr) {
        throw std::runtime_error(std::string("OptiX: the ") + family +
                                 " shader binding table needs its pipeline first");
    }
}

// A null pointer is accepted with a count of 0, which is how a scene without meshes may arrive.
void require_list(const HitGroupDataList& meshes) {
    if (meshes.count > 0 && meshes.meshes == nullptr) throw std::invalid_argument("meshes: no hit-group data");
}

// A table that points at another family's miss and hit records follows
// their rebuild, so it never keeps the address of a freed record.
void share_records(OptixShaderBindingTable& dependent, const OptixShaderBindingTable& base) {
    // The six miss and hit fields are copied and raygenRecord is left alone, because the dependent
    // table keeps its own ray-generation record. Passing an empty table as the base clears the six
    // fields.
    dependent.missRecordBase = base.missRecordBase;
    dependent.missRecordStrideInBytes = base.missRecordStrideInBytes;
    dependent.missRecordCount = base.missRecordCount;
    dependent.hitgroupRecordBase = base.hitgroupRecordBase;
    dependent.hitgroupRecordStrideInBytes = base.hitgroupRecordStrideInBytes;
    dependent.hitgroupRecordCount = base.hitgroupRecordCount;
}

// Indexed by the same number as tables_ and slots_, so the names follow the first ten
// PipelineVariant enumerators: index 3 is backward_sif_state and gives "sbt rg state sif".
const char* const kBackwardRaygenSteps[kBackwardVariantCount] = {
    "sbt rg sampled",     "sbt rg optical sampled", "sbt rg optical reconstructed", "sbt rg state sif",
    "sbt rg thermal",     "sbt rg thermal sampled", "sbt rg dynamic",               "sbt rg dynamic turbid",
    "sbt rg dynamic turbid diffuse", "sbt rg dynamic diffuse",
};

}  // namespace

// Overwrites out.raygen without releasing it, so the caller must release the old record first. A
// failed pack throws before out is touched.
void Simulator::pack_raygen(BindingTable& out, OptixProgramGroup group, const char* step, const char* upload_step) {
    std::vector<unsigned char> record(kRecordBytes, 0);
    pack(record.data(), group, nullptr, 0, step);
    out.raygen = upload(record, step, upload_step);
    out.table.raygenRecord = reinterpret_cast<CUdeviceptr>(out.raygen);
}

// Builds one set of miss and hit records in optical_template_ and points all ten backward tables
// at it; only the ray-generation records are separate. The old buffers go first, then the new ones
// are uploaded, and the tables are joined to them last.
void Simulator::build_sbt(const HitGroupDataList& meshes) {
    require_list(meshes);
    // build_pipeline makes the shadow hit group last and throws on a failure before it, so this
    // one handle being present means the other three optical groups are too.
    require_group(optical_.hit[1], "optical");
    for (std::size_t i = 0; i < kBackwardVariantCount; ++i) {
        release(tables_[i].raygen);
        tables_[i].table = {};
    }
    release(optical_template_.miss);
    release(optical_template_.hit);
    optical_template_.table = {};

    for (std::size_t i = 0; i < kBackwardVariantCount; ++i) {
        // A backward variant whose pipeline has not been asked for yet has no group to pack. Its
        // raygenRecord stays 0, so the table must be built again once that pipeline exists.
        if (slots_[i].raygen[0] != nullptr) {
            pack_raygen(tables_[i], slots_[i].raygen[0], kBackwardRaygenSteps[i], kBackwardRaygenSteps[i]);
        }
    }
    // Radiance is record 0 and shadow is record 1, at byte 48. The hit records keep the same
    // order, radiance before shadow, within each mesh's pair.
    std::vector<unsigned char> miss(2 * kRecordBytes, 0);
    pack(miss.data(), optical_.miss[0], nullptr, 0, "sbt miss");
    pack(miss.data() + kRecordBytes, optical_.miss[1], nullptr, 0, "sbt miss");
    optical_template_.miss = upload(miss, "sbt miss", "sbt miss");
    // Unlike build_family_table this adds no stand-by pair: a scene without meshes gets a null hit
    // base and a count of 0.
    optical_template_.hit = upload(hit_records(optical_.hit[0], optical_.hit[1], meshes, meshes.count, "sbt hg"),
                                   "sbt hg", "sbt hg");

    OptixShaderBindingTable& t = optical_template_.table;
    t.missRecordBase = reinterpret_cast<CUdeviceptr>(optical_template_.miss);
    t.missRecordStrideInBytes = kRecordBytes;
    t.missRecordCount = 2;
    t.hitgroupRecordBase = reinterpret_cast<CUdeviceptr>(optical_template_.hit);
    t.hitgroupRecordStrideInBytes = kHitRecordBytes;
    // Counts records, not meshes: 3 meshes give 6.
    t.hitgroupRecordCount = static_cast<unsigned>(2 * meshes.count);
    for (std::size_t i = 0; i < kBackwardVariantCount; ++i) {
        // The assignment below replaces the whole table, including the address pack_raygen stored,
        // so that address is saved and put back.
        const CUdeviceptr raygen = tables_[i].table.raygenRecord;
        tables_[i].table = t;
        tables_[i].table.raygenRecord = raygen;
    }
}

// Rebuilds a table that owns all three of its buffers. The steps are failure names in pairs, for
// ray generation, miss and hit in turn: the first of a pair covers packing and allocation, the
// second the upload.
void Simulator::build_family_table(BindingTable& out, OptixProgramGroup raygen, OptixProgramGroup miss,
                                   OptixProgramGroup hit, const HitGroupDataList& meshes, bool microwave,
                                   const char* const steps[6]) {
    release(out.raygen);
    release(out.miss);
    release(out.hit);
    out.table = {};
    pack_raygen(out, raygen, steps[0], steps[1]);
    std::vector<unsigned char> miss_record(kRecordBytes, 0);
    if (microwave) {
        // Three 4-byte floats and a 4-byte zero make 16 bytes, which fill the record exactly after
        // its header.
        const MicrowaveMissData background{{2.725f, 2.725f, 2.725f}, 0};
        pack(miss_record.data(), miss, &background, sizeof(background), steps[2]);
    } else {
        pack(miss_record.data(), miss, nullptr, 0, steps[2]);
    }
    out.miss = upload(miss_record, steps[2], steps[3]);
    // A scene without meshes still gets one pair of records, with zero data.
    const std::size_t pairs = meshes.count > 0 ? meshes.count : 1;
    // The same group goes in both records of a pair. That keeps the layout at two records per
    // mesh, as in the optical table, though the family has only one hit group.
    out.hit = upload(hit_records(hit, hit, meshes, pairs, steps[4]), steps[4], steps[5]);
    OptixShaderBindingTable& t = out.table;
    t.missRecordBase = reinterpret_cast<CUdeviceptr>(out.miss);
    t.missRecordStrideInBytes = kRecordBytes;
    t.missRecordCount = 1;
    t.hitgroupRecordBase = reinterpret_cast<CUdeviceptr>(out.hit);
    t.hitgroupRecordStrideInBytes = kHitRecordBytes;
    t.hitgroupRecordCount = static_cast<unsigned>(2 * pairs);
}

void Simulator::build_sbt_mw(const HitGroupDataList& meshes) {
    require_list(meshes);
    const VariantSlot& s = slot(PipelineVariant::passive_microwave);
    require_group(s.raygen[0], "passive microwave");
    static const char* const steps[6] = {"sbt rg mw",   "sbt rg mw up",   "sbt miss mw",
                                         "sbt miss mw up", "sbt hg mw", "sbt hg mw up"};
    // The active table borrows the passive table's miss and hit records, which are about to be
    // freed. Its addresses are cleared first, so if the rebuild throws the active table holds
    // nulls and not stale addresses.
    BindingTable& active = tables_[index(PipelineVariant::active_microwave)];
    share_records(active.table, {});
    build_family_table(tables_[index(PipelineVariant::passive_microwave)], s.raygen[0], microwave_.miss[0],
                       microwave_.hit[0], meshes, true, steps);
    // Joined again only if the active table has been built; otherwise it stays empty until
    // build_sbt_mw_active fills it.
    if (active.raygen != nullptr) share_records(active.table, tables_[index(PipelineVariant::passive_microwave)].table);
}

void Simulator::build_sbt_mw_active(const HitGroupDataList& meshes) {
    require_list(meshes);
    const VariantSlot& s = slot(PipelineVariant::active_microwave);
    require_group(s.raygen[0], "active microwave");
    const BindingTable& passive = tables_[index(PipelineVariant::passive_microwave)];
    if (passive.miss == nullptr) {
        throw std::runtime_error("OptiX: the active microwave shader binding table needs the passive one first");
    }
    BindingTable& out = tables_[index(PipelineVariant::active_microwave)];
    // Only the ray-generation record belongs to this table. The miss and hit buffers are the
    // passive table's, so they are neither released here nor stored in out.miss and out.hit.
    release(out.raygen);
    out.table = {};
    pack_raygen(out, s.raygen[0], "sbt rg mw active", "sbt rg mw active up");
    OptixShaderBindingTable& t = out.table;
    t.missRecordBase = passive.table.missRecordBase;
    t.missRecordStrideInBytes = kRecordBytes;
    t.missRecordCount = 1;
    t.hitgroupRecordBase = passive.table.hitgroupRecordBase;
    t.hitgroupRecordStrideInBytes = kHitRecordBytes;
    // The count comes from this call's list while the records come from the passive build, so both
    // calls must be given the same meshes. An empty scene gives 2, matching the single pair
    // build_family_table made.
    t.hitgroupRecordCount = static_cast<unsigned>(2 * (meshes.count > 0 ? meshes.count : 1));
}

void Simulator::build_sbt_eb(const HitGroupDataList& meshes) {
    require_list(meshes);
    const VariantSlot& s = slot(PipelineVariant::energy_balance);
    require_group(s.raygen[0], "energy balance");
    static const char* const steps[6] = {"sbt rg eb",   "sbt rg eb up",   "sbt miss eb",
                                         "sbt miss eb up", "sbt hg eb", "sbt hg eb up"};
    // The multiband and turbid leaf tables borrow these records, so they let go of them before the
    // rebuild frees them and, if they have a ray-generation record, take the new addresses
    // afterwards.
    for (PipelineVariant v : {PipelineVariant::energy_balance_multiband, PipelineVariant::turbid_leaf}) {
        share_records(tables_[index(v)].table, {});
    }
    build_family_table(tables_[index(PipelineVariant::energy_balance)], s.raygen[0], energy_balance_.miss[0],
                       energy_balance_.hit[0], meshes, false, steps);
    for (PipelineVariant v : {PipelineVariant::energy_balance_multiband, PipelineVariant::turbid_leaf}) {
        if (tables_[index(v)].raygen != nullptr) {
            share_records(tables_[index(v)].table, tables_[index(PipelineVariant::energy_balance)].table);
        }
    }
}

// Rebuilds the energy-balance table and then makes this variant's table a copy of it with its own
// ray-generation record. The other borrowing variant is updated on the way, inside build_sbt_eb.
void Simulator::build_sbt_on_energy_balance(PipelineVariant variant, const char* label, const char* step,
                                            const char* upload_step, const HitGroupDataList& meshes) {
    const VariantSlot& s = slot(variant);
    require_group(s.raygen[0], label);
    BindingTable& out = tables_[index(variant)];
    release(out.raygen);
    out.table = {};
    // At this point out.raygen is null, so build_sbt_eb skips this variant when it joins the
    // borrowers again; the copy below does that work once the new record exists.
    build_sbt_eb(meshes);
    pack_raygen(out, s.raygen[0], step, upload_step);
    const CUdeviceptr raygen = out.table.raygenRecord;
    out.table = tables_[index(PipelineVariant::energy_balance)].table;
    out.table.raygenRecord = raygen;
}

void Simulator::build_sbt_eb_mb(const HitGroupDataList& meshes) {
    build_sbt_on_energy_balance(PipelineVariant::energy_balance_multiband, "multiband energy balance", "sbt rg eb_mb",
                                "sbt rg eb_mb up", meshes);
}

void Simulator::build_sbt_tvl(const HitGroupDataList& meshes) {
    build_sbt_on_energy_balance(PipelineVariant::turbid_leaf, "turbid leaf", "sbt rg tvl", "sbt rg tvl up", meshes);
}

void Simulator::build_sbt_eb_mb_mesh(const HitGroupDataList& meshes, bool constant) {
    require_list(meshes);
    const PipelineVariant variant =
        constant ? PipelineVariant::energy_balance_mesh_constant : PipelineVariant::energy_balance_mesh;
    const VariantSlot& s = slot(variant);
    require_group(s.raygen[0], "mesh multiband energy balance");
    static const char* const steps[6] = {"sbt rg eb_mb_mesh",   "sbt rg eb_mb_mesh up", "sbt miss eb_mb_mesh",
                                         "sbt miss eb_mb_mesh up", "sbt hg eb_mb_mesh", "sbt hg eb_mb_mesh up"};
    // The mesh variants keep miss and hit groups in their own slots, so each table owns its
    // records and does not depend on the energy-balance build.
    build_family_table(tables_[index(variant)], s.raygen[0], s.miss, s.hit, meshes, false, steps);
}

// The caller passes the group because a slot can hold two ray-generation groups. The returned
// reference is to the stored table, which the next call for the same variant overwrites after
// freeing its record. The miss and hit addresses are those of the last build_sbt, so that must run
// first and the table must be fetched again after it.
const OptixShaderBindingTable& Simulator::optical_table_for(PipelineVariant variant, OptixProgramGroup group,
                                                           const char* alloc_step, const char* upload_step) {
    require_group(group, "photon");
    BindingTable& out = tables_[index(variant)];
    release(out.raygen);
    out.table = {};
    pack_raygen(out, group, alloc_step, upload_step);
    const CUdeviceptr raygen = out.table.raygenRecord;
    out.table = optical_template_.table;
    out.table.raygenRecord = raygen;
    return out.table;
}

void Simulator::free_tables() {
    for (BindingTable* t : {&optical_template_}) {
        release(t->raygen);
        release(t->miss);
        release(t->hit);
        t->table = {};
    }
    // Borrowed records appear only as addresses inside table; the miss and hit pointers are set
    // just in the entry that uploaded them. Each buffer is therefore released once, whatever the
    // order of this loop.
    for (BindingTable& t : tables_) {
        release(t.raygen);
        release(t.miss);
        release(t.hit);
        t.table = {};
    }
}

}  // namespace tarn::optix
