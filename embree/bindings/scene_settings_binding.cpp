// Settings methods of the CPU scene class whose arguments need conversion.
#include <pybind11/stl.h>

#include "embree/bindings/scene_method_wrappers.h"
#include "shared_bindings/scene/spectral_table_arguments.h"

namespace tarn::bindings {

void py_upload_spectral_params(EmbreeSceneManager& s, const py::object& values) {
    s.upload_spectral_params(spectral_table_values(values, /*one_dimensional=*/true));
}

}  // namespace tarn::bindings
