/*
 * Checks the arrays describing a scene's turbid media and packs them into one record per medium; a
 * second function turns a finished record homogeneous. Validation fills a fresh result in order:
 * array lengths, then each medium's values and projection row, then the material map, which also
 * writes a link from each medium back to a material. Any fault throws before the result is
 * returned.
 */
#include "common/media/optical_turbid_medium.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/media/leaf_angle_projection.h"
#include "common/scene/table_entry.h"

namespace tarn {

ValidatedTurbidMedia validate_optical_turbid_media(const std::vector<float>& leaf_area_density,
                                                   const std::vector<int32_t>& leaf_angle_types,
                                                   const std::vector<int32_t>& orientations,
                                                   const std::vector<float>& leaf_characteristic_lengths,
                                                   const std::vector<int32_t>& material_medium_ids,
                                                   std::size_t material_count) {
    const std::size_t n = leaf_area_density.size();
    if (leaf_angle_types.size() != n || orientations.size() != n || leaf_characteristic_lengths.size() != n)
        throw std::invalid_argument("Optical turbid-medium parameter arrays must have equal length.");
    if (material_medium_ids.size() != material_count)
        throw std::invalid_argument("material_medium_ids length must equal the material count.");
    // The records start from their defaults, so medium_kind is 0, vegetation, until
    // make_homogeneous changes it. The material map is copied here before its entries are checked,
    // which is harmless because a bad entry throws below.
    ValidatedTurbidMedia out{std::vector<OpticalTurbidMediumData>(n), material_medium_ids};
    // The first call in a process pays for computing this table, even when n is 0.
    const LeafProjectionTables& tables = optical_lad_projection_tables();
    for (std::size_t j = 0; j < n; ++j) {
        const float lad = leaf_area_density[j];
        const float length = leaf_characteristic_lengths[j];
        if (!std::isfinite(lad) || lad < 0.0f)
            throw std::invalid_argument("Optical turbid-medium leaf area density must be finite and >= 0.");
        if (!std::isfinite(length) || length < 0.0f)
            throw std::invalid_argument("Optical turbid-medium leaf characteristic length must be finite and >= 0.");
        // Must precede the row lookup below, which uses the type as an index without a check of
        // its own.
        if (!table_has_entry(leaf_angle_types[j], kLeafAngleTypeCount))
            throw std::invalid_argument("Optical turbid-medium leaf angle type must be in [0, 5].");
        if (orientations[j] != -1 && orientations[j] != 1)
            throw std::invalid_argument("Optical turbid-medium orientation must be -1 or 1.");
        OpticalTurbidMediumData& m = out.media[j];
        m.leaf_area_density = lad;
        m.leaf_characteristic_length = length;
        m.leaf_angle_type = leaf_angle_types[j];
        m.orientation = orientations[j];
        // Stays -1 for a medium that no material maps to; otherwise the second loop overwrites it.
        m.material_id = -1;
        const auto& row = tables[static_cast<std::size_t>(m.leaf_angle_type)];
        // The byte count comes from the destination, 91 floats, so projection_g must never be
        // longer than a table row.
        std::memcpy(m.projection_g, row.data(), sizeof(m.projection_g));
    }
    for (std::size_t i = 0; i < material_medium_ids.size(); ++i) {
        const int32_t k = material_medium_ids[i];
        if (k != -1 && !table_has_entry(k, n))
            throw std::invalid_argument("material_medium_ids contains an invalid medium index: entry " +
                                        std::to_string(i) + " is " + std::to_string(k) + ", outside [0, " +
                                        std::to_string(n) + ") of the media given; -1 is no medium.");
        // Rising i lets the last material win: with ids 0, 1, 0, medium 0 ends up with material 2
        // and medium 1 with material 1.
        if (k != -1) out.media[static_cast<std::size_t>(k)].material_id = static_cast<int32_t>(i);
    }
    return out;
}

void make_homogeneous(OpticalTurbidMediumData& medium, int32_t spectral_offset, float temperature,
                      float extinction_majorant, float maximum_scattering) {
    // Every value is judged before the first write, which is how a refused call leaves the record
    // unchanged. Scattering is one part of extinction, so its maximum may equal the majorant but
    // not exceed it: 0.5 against 0.5 passes, 0.6 does not.
    const bool ok = spectral_offset >= 0 && std::isfinite(temperature) && temperature >= 0.0f &&
                    std::isfinite(extinction_majorant) && extinction_majorant >= 0.0f &&
                    std::isfinite(maximum_scattering) && maximum_scattering >= 0.0f &&
                    maximum_scattering <= extinction_majorant;
    if (!ok) throw std::invalid_argument("Invalid homogeneous medium descriptor");
    // Fields not assigned here, such as orientation, material_id and projection_g, keep their
    // values, so the record still belongs to the same material and boundary. Converting a
    // homogeneous record again simply replaces its numbers.
    medium.medium_kind = kHomogeneousMediumKind;
    medium.homogeneous_spectral_offset = spectral_offset;
    medium.leaf_area_density = 0.0f;
    medium.leaf_characteristic_length = 0.0f;
    medium.homogeneous_temperature = temperature;
    medium.extinction_majorant = extinction_majorant;
    medium.maximum_scattering = maximum_scattering;
}

}  // namespace tarn
