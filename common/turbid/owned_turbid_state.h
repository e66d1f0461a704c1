#pragma once
// One stored turbid state and the checks that it still belongs to its domain
// exactly as the domain is now resident: same domain, revisions and accepted
// samples in the same order, and contents that obey the value rules.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_accepted_samples.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_radiation_spectrum.h"
#include "common/turbid/turbid_span.h"
#include "common/turbid/turbid_state_fields.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct TurbidStateCandidate;

inline constexpr uint32_t kTurbidStateContentsContractRevision = 3;

// A host state seen sample by sample; owns nothing.
struct TurbidStateContentsView {
    uint32_t contract_revision = kTurbidStateContentsContractRevision;
    turbid::TurbidStateToken token;
    turbid::TurbidSpan<uint64_t> sample_ids;
    turbid::TurbidSpan<float> p_sun;
    turbid::TurbidSpan<TurbidStateSampleValues> sunlit;
    turbid::TurbidSpan<TurbidStateSampleValues> shaded;
};

struct OwnedTurbidState {
    uint64_t domain_id = 0;  // equal to the token's
    turbid::TurbidStateToken token;
    // Per accepted sample of the domain, in the resident's order, when the
    // state was stored.
    std::vector<uint64_t> sample_ids;
    std::vector<float> sample_weights;
    std::vector<float> p_sun;  // probability that the sample's leaf is sunlit
    TurbidStateFieldValues sunlit;
    TurbidStateFieldValues shaded;
    TurbidRadiationSpectrum spectrum;  // complete for radiation states, empty otherwise
    std::vector<uint8_t> owner_formulations;  // one per owner for static-physiology states
    // The values live in device buffers of a GPU backend; the host keeps the
    // sample identifiers and weights only.
    bool device_resident = false;

    // All three throw std::invalid_argument at the first broken rule.
    static void validate_resident_identity(const OwnedTurbidState& state, const TurbidDomainStorage::Resident& resident);
    static void validate_contents(const TurbidStateContentsView& contents);
    static void validate_against_domain(const TurbidStateContentsView& contents,
                                        const turbid::TurbidAcceptedSamples& samples,
                                        const turbid::TurbidDomainDescription& description,
                                        const turbid::TurbidStateToken& token);

    // Whether the candidate would give a state with the same values; sample
    // identifiers and weights are not compared (both come from the resident).
    static bool same_contents(const OwnedTurbidState& stored, const TurbidStateCandidate& candidate);
};

// A host state's branches as per-sample records, with the contents view over
// them. The view points into this object, which therefore neither copies nor
// moves.
class TurbidHostStateContents {
public:
    explicit TurbidHostStateContents(const OwnedTurbidState& state);
    TurbidHostStateContents(const TurbidHostStateContents&) = delete;
    TurbidHostStateContents& operator=(const TurbidHostStateContents&) = delete;

    const TurbidStateContentsView& view() const noexcept { return view_; }

private:
    std::vector<TurbidStateSampleValues> sunlit_;
    std::vector<TurbidStateSampleValues> shaded_;
    TurbidStateContentsView view_;
};

}  // namespace tarn::backend
