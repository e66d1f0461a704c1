/*
 * Builds an absorbed PAR request by filling the arrays, checking their shapes and pointing the
 * view at them, and packs the result columns for Python.
 */
#include "shared_bindings/process/absorbed_par_request.h"

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

AbsorbedParRequest read_absorbed_par_request(const py::dict& request) {
    AbsorbedParRequest out;
    read_leading_spectra_keys(request, out.arrays);
    read_driver_and_partition_keys(request, out.arrays);
    const bool partition = check_spectra_shapes(out.arrays);
    // Runs only after the shape check, whose answer says whether the optional selected spectra
    // take part; the view refers to out.arrays, so both are returned together.
    point_at_spectra(out.view, out.arrays, partition);
    out.view.validate();
    return out;
}

py::dict absorbed_par_payload(const backend::AbsorbedParResult& result) {
    py::dict payload;
    payload["apar"] = to_numpy(result.apar);
    payload["apar_total"] = to_numpy(result.apar_total);
    payload["apar_sunlit"] = to_numpy(result.apar_sunlit);
    payload["apar_shaded"] = to_numpy(result.apar_shaded);
    payload["apar_total_sunlit"] = to_numpy(result.apar_total_sunlit);
    payload["apar_total_shaded"] = to_numpy(result.apar_total_shaded);
    return payload;
}

}  // namespace tarn::bindings
