/*
 * Reads the parameters of one compiled row from the field tables and hands them to the maker for
 * its closure kind. The switch decides which handles are read, a missing value ends the
 * evaluation, and the makers do the range and energy checks. Nothing is kept between calls, so the
 * result follows from the tables, the row and the context alone.
 */
#pragma once
// One compiled optical property row evaluated through the field tables.

#include "common/closures/optical_closure.h"
#include "common/closures/optical_closure_building.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_evaluation.h"
#include "common/fields/field_table_view.h"
#include "common/materials/material_records.h"

namespace tarn {

// Evaluates the handles the row's closure kind needs at the context's band
// and wavelength; any value missing or out of its range gives the invalid
// closure.
TARN_HOST_DEVICE inline OpticalClosure evaluate_optical_closure(const FieldTableView& view, const CompiledOpticalProperty& property,
                                        const FieldContext& context) {
    auto field = [&](FieldHandle handle, FieldQuantity quantity) {
        return evaluate_spectral_field(view, handle, context, quantity);
    };
    // Handles of the other kinds are never looked at and may be unset.
    // optical_row_reads_constants_only lists the same handles per kind: one added here must be
    // added there too, or the weight cache could freeze a row that varies from point to point.
    switch (property.closure_kind) {
        case kClosureDiffuse: {
            const FieldValue r = field(property.reflectance, FieldQuantity::Reflectance);
            const FieldValue rb = field(property.back_reflectance, FieldQuantity::BackReflectance);
            const FieldValue t = field(property.transmittance, FieldQuantity::Transmittance);
            // Tested before any value is used, so an absent field refuses the row instead of
            // passing for a real parameter.
            if (!r.found || !rb.found || !t.found) return invalid_optical_closure();
            // The diffuse kind alone takes the side that was hit; RPV and water closures come out
            // the same for both sides.
            return make_diffuse_closure(r.value, rb.value, t.value, property.energy_policy, context.is_back_face);
        }
        case kClosureRpv: {
            const FieldValue rho0 = field(property.rpv_rho0, FieldQuantity::RpvRho0);
            const FieldValue k = field(property.rpv_k, FieldQuantity::RpvK);
            const FieldValue theta = field(property.rpv_theta, FieldQuantity::RpvTheta);
            const FieldValue rho_c = field(property.rpv_rho_c, FieldQuantity::RpvRhoC);
            if (!rho0.found || !k.found || !theta.found || !rho_c.found) return invalid_optical_closure();
            return make_rpv_closure(rho0.value, k.value, theta.value, rho_c.value);
        }
        case kClosureWater: {
            const FieldValue d = field(property.water_diffuse_reflectance, FieldQuantity::WaterDiffuseReflectance);
            const FieldValue su = field(property.water_slope_variance_upwind, FieldQuantity::WaterSlopeVarianceUpwind);
            const FieldValue sc =
                field(property.water_slope_variance_crosswind, FieldQuantity::WaterSlopeVarianceCrosswind);
            const FieldValue az = field(property.water_wind_azimuth, FieldQuantity::WaterWindAzimuth);
            const FieldValue n = field(property.water_refractive_index, FieldQuantity::WaterRefractiveIndex);
            if (!d.found || !su.found || !sc.found || !az.found || !n.found) return invalid_optical_closure();
            // The order must follow the members of WaterSurfaceParameters. All five are floats, so
            // a swapped pair would still compile.
            return make_water_closure({d.value, su.value, sc.value, az.value, n.value});
        }
        // A kind without a case here is refused, not treated as diffuse.
        default:
            return invalid_optical_closure();
    }
}

}  // namespace tarn
