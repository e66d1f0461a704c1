/*
 * Validates a photosynthesis request from the outside in: sizes, buffer lengths, finiteness,
 * scalars, absorbed spectra, then elements and materials one by one. Later steps rely on earlier
 * ones, since the loops index buffers by the element and material counts and the sign tests expect
 * finite values. Checks on spectra, partitions and element references come from shared helpers;
 * the temperature, material and formulation rules are kept here. The first broken rule throws.
 */
#include "common/process/photosynthesis_process_request_view.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/process/absorbed_spectra_checks.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using Buffer = RequestBuffer<float> PhotosynthesisProcessRequestView::*;

// Pairs a buffer with the name its errors carry, so that one loop can check all the float
// parameters of a material.
struct NamedParameter {
    Buffer field;
    const char* name;
};

constexpr NamedParameter kMaterialParameters[] = {
    {&PhotosynthesisProcessRequestView::vcmax25, "vcmax25"},
    {&PhotosynthesisProcessRequestView::jmax25, "jmax25"},
    {&PhotosynthesisProcessRequestView::rd25, "rd25"},
    {&PhotosynthesisProcessRequestView::ball_berry_slope, "ball_berry_slope"},
    {&PhotosynthesisProcessRequestView::ball_berry_intercept, "ball_berry_intercept"},
    {&PhotosynthesisProcessRequestView::quantum_yield, "quantum_yield"},
};

bool finite_positive(float x) { return is_finite_float(x) && x > 0.0f; }

void require_finite_positive(float x, const char* message) {
    if (!finite_positive(x)) throw std::invalid_argument(message);
}

// Holds for inactive materials as well. The bounds are loose here, with zero capacities allowed,
// because require_formulation_consistent sets the stricter ones for active materials.
bool material_in_domain(const PhotosynthesisProcessRequestView& v, uint64_t j) {
    const float q = v.quantum_yield.data[j];
    return v.material_active.data[j] <= 1 && v.material_fluorescent.data[j] <= 1 && v.vcmax25.data[j] >= 0.0f &&
           v.jmax25.data[j] >= 0.0f && v.rd25.data[j] >= 0.0f && v.ball_berry_slope.data[j] >= 0.0f &&
           v.ball_berry_intercept.data[j] >= 0.0f && q >= 0.0f && q <= 1.0f;
}

// An active material must carry what its model reads: the Jmax model an
// electron-transport capacity, the SCOPE-type model none (it derives its own)
// but positive Rubisco and stomatal parameters and an iteration limit within
// what its root search is written for.
void require_formulation_consistent(const PhotosynthesisProcessRequestView& v, uint64_t j) {
    // An inactive material may keep zero capacities or a jmax25 that does not fit its formulation.
    if (v.material_active.data[j] == 0) return;
    if (v.formulation.data[j] == 1) {
        if (!(v.jmax25.data[j] > 0.0f))
            throw std::invalid_argument("photosynthesis formulation capacity is inconsistent");
        return;
    }
    // Only formulation 0 gets this far, since validate() refuses codes above 1 first. A nonzero
    // jmax25 is refused, not ignored.
    if (v.jmax25.data[j] != 0.0f) throw std::invalid_argument("photosynthesis formulation capacity is inconsistent");
    // The iteration limit is a setting of the whole request but is tested only here: 200
    // iterations pass when every active material is of the Jmax type and fail as soon as one is
    // SCOPE-type.
    if (!(v.vcmax25.data[j] > 0.0f && v.ball_berry_slope.data[j] > 0.0f && v.ball_berry_intercept.data[j] > 0.0f &&
          v.max_iterations <= 100))
        throw std::invalid_argument("photosynthesis Scope input is outside its domain");
}

}  // namespace

void PhotosynthesisProcessRequestView::validate() const {
    // Gives the counts that every later length check and loop uses, so it has to come first.
    const SpectrumSizes sizes = require_spectrum_sizes(*this, "photosynthesis");
    const uint64_t elements = sizes.elements;
    const uint64_t materials = sizes.materials;

    require_spectra_buffers(*this, sizes);
    require_buffer(material_fluorescent.data, material_fluorescent.count, materials, "material_fluorescent");
    require_buffer(formulation.data, formulation.count, materials, "formulation");
    require_buffer(absorption_driver_fraction.data, absorption_driver_fraction.count, sizes.drivers,
                   "absorption_driver_fraction");
    require_partition_buffers(*this, sizes);
    require_buffer(element_temperature.data, element_temperature.count, elements, "element_temperature");
    require_buffer(element_temperature_shaded.data, element_temperature_shaded.count, elements,
                   "element_temperature_shaded");
    // Length before finiteness for each parameter, because the finiteness check reads as many
    // values as the buffer claims to hold.
    for (const NamedParameter& p : kMaterialParameters) {
        const RequestBuffer<float>& b = this->*(p.field);
        require_buffer(b.data, b.count, materials, p.name);
        require_finite(b.data, b.count, p.name);
    }
    require_spectra_finite(*this);
    require_finite(element_temperature.data, element_temperature.count, "element_temperature");
    require_finite(element_temperature_shaded.data, element_temperature_shaded.count, "element_temperature_shaded");

    require_finite_positive(pressure, "photosynthesis pressure must be finite and positive");
    require_finite_positive(oxygen, "photosynthesis oxygen must be finite and positive");
    require_finite_positive(vapor_pressure, "photosynthesis vapor_pressure must be finite and positive");
    // The negated range test on relative_humidity also refuses NaN, which fails both comparisons.
    if (!finite_positive(co2) || !(relative_humidity >= 0.0f && relative_humidity <= 1.0f) || max_iterations <= 0 ||
        !finite_positive(tolerance))
        throw std::invalid_argument("photosynthesis scalar input is outside its physical domain");

    require_spectra_non_negative(*this, sizes, "photosynthesis absorbed spectra cannot be negative");
    require_partition_within_totals(*this, sizes,
                                    "photosynthesis selected absorption is outside total absorbed energy");
    require_driver_fractions_in_unit_interval(*this);
    for (uint64_t i = 0; i < elements; ++i) {
        // An empty string means no fault so far. The temperatures are looked at only while it
        // stays empty, so an element reports its first fault alone.
        std::string fault = element_reference_fault(*this, i);
        const std::pair<const char*, float> temperatures[] = {{"temperature_sunlit", element_temperature.data[i]},
                                                              {"temperature_shaded",
                                                               element_temperature_shaded.data[i]}};
        for (const auto& [name, kelvin] : temperatures) {
            // Both temperatures are tested for every element. A shaded value of -5 at element 3
            // adds " (element 3: temperature_shaded -5 K, not above 0)" to the message.
            if (fault.empty() && !(kelvin > 0.0f)) {
                // %g prints at most six significant digits, so a float with its sign and exponent
                // fits easily in 32 characters.
                char value[32];
                std::snprintf(value, sizeof value, "%g", static_cast<double>(kelvin));
                fault = " (element " + std::to_string(i) + ": " + name + " " + value + " K, not above 0)";
            }
        }
        if (!fault.empty()) throw std::invalid_argument("photosynthesis element input is outside its domain" + fault);
    }
    for (uint64_t j = 0; j < materials; ++j) {
        // Must precede require_formulation_consistent, which treats every code other than 1 as the
        // SCOPE type.
        if (formulation.data[j] > 1)
            throw std::invalid_argument("photosynthesis formulation enum is outside its domain");
        if (!material_in_domain(*this, j))
            throw std::invalid_argument("photosynthesis material input is outside its domain");
        require_formulation_consistent(*this, j);
    }
}

}  // namespace tarn::backend
