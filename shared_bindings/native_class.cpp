/*
 * Words the refusal of unconstructed objects and reorders a module's names.
 */
#include "shared_bindings/native_class.h"

#include <string>

namespace tarn::bindings::native_class_detail {

void refuse_unconstructed(const std::type_info& type) {
    // The lookup gives null for a type that is not registered, hence the fallback to the C++ type
    // name.
    const pybind11::detail::type_info* info = pybind11::detail::get_type_info(type);
    // tp_name of a class the binding layer made is "<module>.<Class>".
    const std::string name = info != nullptr ? info->type->tp_name : type.name();
    throw pybind11::type_error(name + " object was not constructed: its __init__ did not run or raised");
}

}  // namespace tarn::bindings::native_class_detail

namespace tarn::bindings {

void place_in_module(pybind11::module_& m, const pybind11::handle& cls) {
    const std::string name = pybind11::str(cls.attr("__name__"));
    // Setting an existing name would keep its old position, so it is deleted first; the name must
    // exist or this throws.
    pybind11::delattr(m, name.c_str());
    pybind11::setattr(m, name.c_str(), cls);
}

}  // namespace tarn::bindings
