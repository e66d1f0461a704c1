// Per-instance SIF source fields of a host scene: every check before the
// fields are replaced, so a refused call leaves the scene as it was.
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "common/scene/host_scene.h"
#include "common/validation/request_validators.h"

namespace tarn {

void HostScene::set_instance_sif_source_fields(const InstanceSifSourceFields& fields, int32_t n_sif_bands) {
    const int64_t b = n_sif_bands, s = fields.spatial_cell_stride, t = fields.orientation_theta_bins,
                  f = fields.orientation_phi_bins;
    if (b < 1 || s < 1 || t < 1 || f < 1)
        throw std::invalid_argument(std::string(backend_name_) + " instance SIF source fields: dimensions must be positive");
    const auto n = static_cast<uint64_t>(num_instances());
    // Products of four caller sizes: checked, since they can pass 64 bits.
    const std::string name = std::string(backend_name_) + " instance SIF source fields";
    const auto product = [n, &name](std::initializer_list<int64_t> extents) {
        uint64_t e[5] = {n, 1, 1, 1, 1};
        std::size_t k = 1;
        for (const int64_t x : extents) e[k++] = static_cast<uint64_t>(x);
        return backend::checked_element_count(e, k, name.c_str());
    };
    const uint64_t lengths[7] = {product({b, s}),       product({b, t, f}), product({b, s, t, f}),
                                 product({b, s, t, f}), 3 * n,              3 * n,
                                 3 * n};
    const std::size_t actual[7] = {fields.spatial_spectra.size(),      fields.orientation_spectra.size(),
                                   fields.joint_spectra.size(),        fields.direct_joint_spectra.size(),
                                   fields.bounds_min.size(),           fields.bounds_max.size(),
                                   fields.grid_dims.size()};
    for (int k = 0; k < 7; ++k)
        if (actual[k] != lengths[k])
            throw std::invalid_argument(name + ": array length mismatch");
    check_instance_sif_source_values(fields, backend_name_);
    state_.instance_sif_sources = fields;
    // Keep the band count the arrays were validated with.
    state_.instance_sif_sources.instance_count = num_instances();
    state_.instance_sif_sources.band_count = n_sif_bands;
    ++state_changes_;
}

}  // namespace tarn
