#pragma once
// Publication of the per-primitive fluorescence state (slots 1 to 5 of the
// process state field adapter) as one unit: all slots or none.

#include <cstdint>
#include <string>
#include <vector>

#include "common/state_fields/process_state_field_adapter.h"
#include "common/state_fields/state_field_metadata.h"

namespace tarn {

// Banded arrays are band-major: primitive p of band b at b * primitive_count + p.
struct PrimitiveFluorescenceStatePublication {
    std::int32_t primitive_count = 0;
    std::int32_t n_apar_bands = 0;
    std::int32_t n_sif_bands = 0;
    std::int32_t matrix_set_id = -1;
    std::vector<float> apar;                  // n_apar_bands x primitive_count
    std::vector<float> absorption_partition;  // n_apar_bands x primitive_count
    std::vector<float> fluorescence_yield;    // primitive_count
    std::vector<float> normal_face;           // n_sif_bands x primitive_count
    std::vector<float> reverse_face;          // n_sif_bands x primitive_count
};

// The publication of a scene's primitives from the host's arrays.
PrimitiveFluorescenceStatePublication fluorescence_state_publication(
    std::int32_t primitive_count, const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
    std::int32_t n_sif_bands, const std::vector<float>& apar, std::int32_t n_apar_bands,
    const std::vector<float>& absorption_partition, const std::vector<float>& fluorescence_yield,
    std::int32_t matrix_set_id);

// Ready-made spectra of both faces, bands x primitive_count each.
// std::invalid_argument "<backend> SIF band count must be positive" or
// "<backend> sided primitive SIF spectra must each equal bands * n_primitives()".
void check_sided_sif_spectra(const std::vector<float>& normal_face, const std::vector<float>& reverse_face,
                             std::int32_t bands, std::int32_t primitive_count, const std::string& backend);
// One spectrum for both faces, bands x primitive_count values: the same,
// the sided text followed by kOneArrayForBothFaces, which names this call.
inline constexpr const char* kOneArrayForBothFaces =
    ": set_primitive_sif_spectra gives its one array to both faces, so it must hold bands * n_primitives() values";
void check_sif_spectra(const std::vector<float>& spectra, std::int32_t bands, std::int32_t primitive_count,
                       const std::string& backend);

// Metadata of one host-resident primitive fluorescence field derived from the
// APAR values (upstream role 1) and the matrix set (role 2). Both upstream
// identities must be non-zero (std::logic_error otherwise).
StateFieldMetadata make_primitive_state_field_metadata(std::uint64_t state_revision, std::int32_t primitive_count,
                                                       std::uint64_t upstream_hash_1, std::uint64_t upstream_hash_2,
                                                       FieldValueType value_type, FieldQuantity quantity,
                                                       std::int32_t band_count, StateFieldLayout layout);

// Publishes slots 1 to 5 from the publication, or changes nothing and throws
// std::invalid_argument.
void publish_primitive_fluorescence_state(ProcessStateFieldAdapter& adapter,
                                          PrimitiveFluorescenceStatePublication publication,
                                          std::uint64_t state_revision);

// Publishes ready-made SIF spectra of both faces into slots 4 and 5, or
// changes nothing and throws std::invalid_argument. Slots 1 to 3 are kept.
void publish_preassembled_primitive_fluorescence_sources(ProcessStateFieldAdapter& adapter,
                                                         std::int32_t primitive_count, std::int32_t band_count,
                                                         std::vector<float> normal_face,
                                                         std::vector<float> reverse_face, std::uint64_t state_revision);

}  // namespace tarn
