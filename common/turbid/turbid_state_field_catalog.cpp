/*
 * Turns a stored turbid state into metadata records, one per field its stage publishes and per
 * sunlit or shaded branch, and keeps an index over them. A publication is checked, its stage
 * selects fields through a bit mask, and each record built goes into a registry whose returned row
 * number is stored in the matching entry. Lookup scans those entries, while the snapshot hash
 * follows them back to the registry for each record's content hash. Registry, entries and the set
 * of published state ids live in one heap object, so copying, moving or clearing a catalog treats
 * them as a unit.
 */
#include "common/turbid/turbid_state_field_catalog.h"

#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"
#include "common/validation/table_growth.h"

namespace tarn::turbid {
namespace {

// Eight ASCII letters, the first in the most significant byte.
constexpr uint64_t kTagSampleSet = 0x5455524249445341ull;  // "TURBIDSA"
// Each kind of hash starts from its own seed, so the same numbers hashed for two purposes do not
// begin from a common value.
constexpr uint64_t kTagDomain = 0x545552424944444Full;     // "TURBIDDO"
constexpr uint64_t kTagWorkflow = 0x5455524249445746ull;   // "TURBIDWF"
constexpr uint64_t kTagSnapshot = 0x5455524249445346ull;   // "TURBIDSF"
// The branch names followed by 0x00 0x01.
constexpr uint64_t kBranchTags[2] = {0x73756E6C69740001ull, 0x7368616465640001ull};

// Zero is kept to mean "no identity", as check_publication treats it, so a hash that happens to be
// 0 becomes 1.
constexpr uint64_t nonzero(uint64_t h) { return h == 0 ? 1 : h; }

// A row's position in kFields is the field index: it is also the bit number in kStageFields and
// the base of the field code. Reordering rows therefore changes the masks' meaning, the codes and
// kTemperatureField.
struct CatalogField {
    uint64_t semantic_id;
    StateFieldUnit unit;
    StateFieldNormalization normalization;
    StateFieldProducer producer;
};

// By TurbidStateField index.
constexpr CatalogField kFields[15] = {
    {0x1CA7B8F52EABC4EBull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::Radiation},
    {0x1080B8388819B9B3ull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::Radiation},
    {0x388572584FB4F871ull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::Radiation},
    {0x8DBBE194EFFE3527ull, StateFieldUnit::PhotonFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::Radiation},
    {0x771698004ACB3E0Full, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::EnergyBalance},
    {0xBFE298F315A9B9A7ull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::EnergyBalance},
    {0x4FA5CD54522EDF2Full, StateFieldUnit::Temperature, StateFieldNormalization::Absolute, StateFieldProducer::EnergyBalance},
    {0xE567D8B9F57DA345ull, StateFieldUnit::Assimilation, StateFieldNormalization::PerLeafArea, StateFieldProducer::Physiology},
    {0xDD114A0E767414ACull, StateFieldUnit::Conductance, StateFieldNormalization::PerLeafArea, StateFieldProducer::Physiology},
    {0xBCA74C7FD98795F6ull, StateFieldUnit::MoleFraction, StateFieldNormalization::Absolute, StateFieldProducer::Physiology},
    {0xEC4FDAC9E4D627EFull, StateFieldUnit::Ratio, StateFieldNormalization::Ratio, StateFieldProducer::Physiology},
    {0x5FC09BC58CD1DE03ull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::EnergyBalance},
    {0xA48D990654A8A8F2ull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::EnergyBalance},
    {0xCF8D15B548014015ull, StateFieldUnit::EnergyFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::EnergyBalance},
    {0x45D77BC82FB84D72ull, StateFieldUnit::PhotonFlux, StateFieldNormalization::PerLeafArea, StateFieldProducer::Radiation},
};
// Must stay the index of the kFields row whose unit is Temperature, since field_metadata overrides
// the producer by this number.
constexpr int kTemperatureField = 6;

// Bit i: field i is published at that stage. Generic: all; radiation: the
// shortwave fields; static physiology: with temperature and physiology;
// energy balance: with longwave, temperature and the heat fluxes.
constexpr uint32_t kStageFields[4] = {0x7FFF, 0x400F, 0x47CF, 0x787F};

constexpr uint8_t kStaticPhysiologyStage = 2;

// Stages 2 and 3 build on an earlier revision of the same state. This choice drives the upstream
// dependency, the convergence kind, the third upstream identity and the revision check in publish,
// which must agree.
bool derived_stage(uint8_t stage) { return stage == 2 || stage == 3; }

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Throws on the first failed check and modifies nothing. Later code relies on it: the stage
// indexes kStageFields, and the sample count is cast to unsigned.
void check_publication(const TurbidStateFieldPublicationV1& p) {
    if (p.catalog_revision != kTurbidStateFieldCatalogRevision) fail("unsupported Turbid StateField catalog revision");
    backend::require_nonzero(p.state_id, "state token id");
    backend::require_nonzero(p.domain_id, "state token domain id");
    // Keeps the stage within 0 to 3, the four entries of kStageFields.
    if (p.stage > 3) fail("reserved Turbid workflow stage");
    const std::pair<uint64_t, const char*> revisions[] = {
        {p.workflow_revision, "workflow revision"},       {p.domain_revision, "domain revision"},
        {p.geometry_revision, "geometry revision"},       {p.transport_revision, "transport revision"},
        {p.property_revision, "property revision"},       {p.illumination_revision, "illumination revision"},
        {p.microclimate_revision, "microclimate revision"}, {p.sampling_revision, "sampling revision"},
        {p.state_revision, "state revision"}};
    // The name only goes into the error, so the caller learns which of the nine revisions was
    // missing.
    for (const auto& [revision, name] : revisions) backend::require_nonzero(revision, name);
    // Only this stage requires a fingerprint. Other stages may leave it 0, and that 0 is still
    // mixed into their workflow identity.
    if (p.stage == kStaticPhysiologyStage && p.scientific_fingerprint == 0) {
        fail("static-physiology state token scientific fingerprint is zero");
    }
    if (p.sample_count <= 0 || p.sample_identity == 0) fail("Turbid StateField sample identity is incomplete");
    if (p.native_backend == StateFieldBackend::None || p.native_residency_id == 0 || p.native_residency_revision == 0) {
        fail("Turbid StateField native residency is incomplete");
    }
}

// Expects a publication that passed check_publication and, for derived stages, a state revision
// above 1. Apart from the content hash, the branch affects only the second axis.
StateFieldMetadata field_metadata(const TurbidStateFieldPublicationV1& p, int field, TurbidConditionalBranchV1 branch) {
    const CatalogField& f = kFields[field];
    const bool derived = derived_stage(p.stage);
    StateFieldMetadata m{};
    // Static physiology publishes a temperature without an energy-balance stage, so there field 6
    // names Physiology as producer; in the other stages that publish it, the table's EnergyBalance
    // stands.
    m.producer = field == kTemperatureField && p.stage == kStaticPhysiologyStage ? StateFieldProducer::Physiology
                                                                                  : f.producer;
    m.producer_revision = 1;
    m.state_revision = p.state_revision;
    m.value_type = FieldValueType::Scalar;
    m.quantity = FieldQuantity::TurbidState;
    m.domain = StateFieldDomain::Turbid;
    m.layout = StateFieldLayout::ElementMajor;
    m.element_count = p.sample_count;
    m.band_count = 1;

    auto dependency = [&](StateFieldDependency slot, uint64_t revision) {
        m.dependency_revisions[static_cast<uint32_t>(slot)] = revision;
    };
    dependency(StateFieldDependency::Geometry, p.geometry_revision);
    dependency(StateFieldDependency::Property, p.property_revision);
    dependency(StateFieldDependency::Illumination, p.illumination_revision);
    dependency(StateFieldDependency::Microclimate, p.microclimate_revision);
    dependency(StateFieldDependency::Sampling, p.sampling_revision);
    dependency(StateFieldDependency::Domain, p.domain_revision);
    dependency(StateFieldDependency::Transport, p.transport_revision);
    dependency(StateFieldDependency::Workflow, p.workflow_revision);
    // The eight set bits match the eight dependencies recorded above, leaving bit 5 clear. A
    // dependency added or removed has to change the calls and both masks together.
    m.dependency_mask = 0x1DF;  // all but the upstream state
    if (derived) {
        // The upstream is the preceding revision: a state at revision 5 depends on revision 4. At
        // revision 1 this would record 0, which publish rules out beforehand.
        dependency(StateFieldDependency::UpstreamState, p.state_revision - 1);
        m.dependency_mask = 0x1FF;
    }

    m.native_resident = true;
    m.native_backend = p.native_backend;
    m.native_residency_id = p.native_residency_id;
    m.native_residency_revision = p.native_residency_revision;

    m.provenance_schema = kStateFieldProvenanceSchema;
    m.semantic_quantity = kSemanticTurbidStateField;
    m.semantic_id = f.semantic_id;
    m.unit = f.unit;
    m.normalization = f.normalization;
    m.topology = StateFieldTopology::TurbidSamples;
    m.axis_count = 2;
    m.axes[0] = {StateFieldAxisKind::Sample, p.sample_count, p.sample_identity};
    // Sunlit and shaded records of a field share semantic id, unit and dependencies; this axis
    // identity is what tells them apart.
    m.axes[1] = {StateFieldAxisKind::ConditionalBranch, 1, kBranchTags[static_cast<uint8_t>(branch)]};
    const auto samples = static_cast<uint64_t>(p.sample_count);
    m.validity = {StateFieldValidityKind::Complete, samples, samples, 0};
    m.convergence = {derived ? StateFieldConvergenceKind::Derived : StateFieldConvergenceKind::NotApplicable, 0, 0.0,
                     0.0};
    m.uncertainty = {StateFieldUncertaintyKind::None, -1, 0, 0.0};

    uint64_t domain_identity = kTagDomain;
    // The state revision is left out, so successive revisions of a state over an unchanged domain,
    // geometry and sampling keep the same domain identity.
    for (uint64_t v : {p.domain_id, p.domain_revision, p.geometry_revision, p.sampling_revision}) {
        domain_identity = hash_combine(domain_identity, v);
    }
    uint64_t workflow_identity = kTagWorkflow;
    // The stage is widened explicitly because a braced list in a range-for needs elements of one
    // type.
    for (uint64_t v : {uint64_t{p.stage}, p.workflow_revision, p.transport_revision, p.scientific_fingerprint}) {
        workflow_identity = hash_combine(workflow_identity, v);
    }
    m.upstream[0] = {nonzero(domain_identity), 1};
    m.upstream[1] = {nonzero(workflow_identity), 2};
    m.upstream_count = 2;
    if (derived) {
        // Combines the unchanged state id with the previous revision, so the upstream is named by
        // the same id, one revision back.
        m.upstream[2] = {nonzero(hash_combine(p.state_id, p.state_revision - 1)), 3};
        m.upstream_count = 3;
    }
    // Has to come last: a member set after this call would not be reflected in the hash.
    m.content_hash = state_field_metadata_content_hash(m);
    return m;
}

}  // namespace

// Entries refer to the registry by row number rather than by pointer, so a memberwise copy stays
// consistent within itself.
struct TurbidStateFieldCatalog::Impl {
    StateFieldRegistry registry;  // resources and metadata only
    std::vector<TurbidStateFieldCatalogEntryV1> entries;
    // Holds ids without revisions, so a second revision of a state is refused as a duplicate
    // within one catalog.
    std::unordered_set<uint64_t> published_states;
};

TurbidStateFieldCatalog::TurbidStateFieldCatalog() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it; the
// header only declares it.
TurbidStateFieldCatalog::~TurbidStateFieldCatalog() = default;
// A copy of a moved-from catalog is a new, empty one.
std::unique_ptr<TurbidStateFieldCatalog::Impl> TurbidStateFieldCatalog::copy_of(const std::unique_ptr<Impl>& impl) {
    return impl ? std::make_unique<Impl>(*impl) : std::make_unique<Impl>();
}
TurbidStateFieldCatalog::TurbidStateFieldCatalog(const TurbidStateFieldCatalog& other) : impl_(copy_of(other.impl_)) {}
TurbidStateFieldCatalog& TurbidStateFieldCatalog::operator=(const TurbidStateFieldCatalog& other) {
    // The copy is finished before the old contents are released, so a failed allocation leaves
    // this catalog as it was.
    if (this != &other) impl_ = copy_of(other.impl_);
    return *this;
}
TurbidStateFieldCatalog::TurbidStateFieldCatalog(TurbidStateFieldCatalog&& other) noexcept = default;
TurbidStateFieldCatalog& TurbidStateFieldCatalog::operator=(TurbidStateFieldCatalog&& other) noexcept = default;

// References obtained from registry() or entries() dangle after this call, as the object holding
// them is replaced.
void TurbidStateFieldCatalog::clear() { impl_ = std::make_unique<Impl>(); }

const StateFieldRegistry& TurbidStateFieldCatalog::registry() const { return impl_->registry; }

const std::vector<TurbidStateFieldCatalogEntryV1>& TurbidStateFieldCatalog::entries() const { return impl_->entries; }

// Linear scan returning a copy. At most one entry can match, because publish refuses a repeated
// state id and the semantic ids in kFields are distinct.
std::optional<TurbidStateFieldCatalogEntryV1> TurbidStateFieldCatalog::find(uint64_t state_id, uint64_t semantic_id,
                                                                            TurbidConditionalBranchV1 branch) const {
    for (const TurbidStateFieldCatalogEntryV1& e : impl_->entries) {
        if (e.state_id == state_id && e.semantic_id == semantic_id && e.branch == branch) return e;
    }
    return std::nullopt;
}

// Walks the entries in publication order, mixing in five values for each, the last being the
// content hash of its metadata row.
uint64_t TurbidStateFieldCatalog::snapshot_hash() const {
    const std::vector<StateFieldMetadata>& metadata = impl_->registry.metadata();
    uint64_t h = kTagSnapshot;
    for (const TurbidStateFieldCatalogEntryV1& e : impl_->entries) {
        h = hash_combine(h, e.state_id);
        h = hash_combine(h, e.semantic_id);
        h = hash_combine(h, static_cast<uint8_t>(e.branch));
        h = hash_combine(h, static_cast<uint64_t>(static_cast<int64_t>(e.field_code)));
        // The row is checked before it is used as an index, so an entry without metadata raises an
        // error instead of reading past the table.
        if (!table_has_entry(e.resource, metadata.size())) {
            throw std::out_of_range("StateField resource id is invalid");
        }
        h = hash_combine(h, metadata[static_cast<std::size_t>(e.resource)].content_hash);
    }
    return nonzero(h);
}

void TurbidStateFieldCatalog::publish(const TurbidStateFieldPublicationV1& p) {
    check_publication(p);
    if (impl_->published_states.count(p.state_id) != 0) fail("duplicate Turbid state publication");
    // Checked before anything is recorded, since field_metadata subtracts 1 from the revision to
    // name the upstream state.
    if (derived_stage(p.stage) && p.state_revision <= 1) fail("derived Turbid state has no upstream state revision");
    // Recorded before the rows are appended, so after a failure further down the same id is
    // refused in this catalog.
    impl_->published_states.insert(p.state_id);
    for (int field = 0; field < 15; ++field) {
        // Stages 0 to 3 publish 15, 5, 10 and 11 fields, giving 30, 10, 20 and 22 entries. For
        // radiation, mask 0x400F lets through fields 0 to 3 and 14.
        if (((kStageFields[p.stage] >> field) & 1u) == 0) continue;
        for (const TurbidConditionalBranchV1 branch : {TurbidConditionalBranchV1::kSunlit, TurbidConditionalBranchV1::kShaded}) {
            const StateFieldMetadata m = field_metadata(p, field, branch);
            reserve_for_append(impl_->entries, 1);  // so the entry goes in once the rows are in
            const int32_t resource = impl_->registry.add_native_state(m);
            // Sunlit codes run from 1 to 15 and shaded ones from 16 to 30, so they never overlap:
            // field 6 gets 7 and 22.
            const int32_t code = field + (branch == TurbidConditionalBranchV1::kSunlit ? 1 : 16);
            impl_->entries.push_back({p.state_id, m.semantic_id, branch, code, resource});
        }
    }
}

uint64_t turbid_sample_coordinate_set_hash(const uint64_t* ids, std::size_t count) {
    if (ids == nullptr || count == 0) throw std::invalid_argument("Turbid sample coordinate set is empty");
    // The count goes in ahead of the identifiers: for {7, 9} the tag is combined with 2, then 7,
    // then 9. Repeated identifiers are accepted and hashed again.
    uint64_t h = hash_combine(kTagSampleSet, count);
    for (std::size_t i = 0; i < count; ++i) {
        if (ids[i] == 0) throw std::invalid_argument("Turbid sample coordinate id is zero");
        h = hash_combine(h, ids[i]);
    }
    return nonzero(h);
}

}  // namespace tarn::turbid
