#pragma once
// The Python classes of the modules, registered so that an object whose
// constructor did not run (made by Cls.__new__(Cls), or left behind by an
// __init__ that raised) can never reach native code. Such an object holds no
// native value, and the binding layer would hand a method fresh uninitialised
// storage in its place. Every load of an object of the class (the self of a
// method, an argument of a module function or of another class's
// constructor) that finds no value asks the class's allocation slot for
// that storage, and only such a load does: the slot refuses instead, with a
// TypeError naming the class. A constructed object never reaches the slot,
// so a call pays nothing for the guard.
//
//   auto cls = native_class<Scene>(m, "SceneName", extra...);
//
// A module makes its classes before the functions that take them: the
// binding layer writes a function's signature when the function is
// registered, and names a type it does not know yet by its C++ name.
// place_in_module then lists the class where its binding stands.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <typeinfo>

namespace tarn::bindings {

namespace native_class_detail {

// TypeError "<module>.<Class> object was not constructed: ...".
[[noreturn]] void refuse_unconstructed(const std::type_info& type);

template <class T>
void* unconstructed_storage(std::size_t /*size*/) {
    refuse_unconstructed(typeid(T));
}

}  // namespace native_class_detail

template <class T, class... Options, class... Extra>
pybind11::class_<T, Options...> native_class(pybind11::handle scope, const char* name, const Extra&... extra) {
    pybind11::class_<T, Options...> cls(scope, name, extra...);
    pybind11::detail::get_type_info(typeid(T))->operator_new = &native_class_detail::unconstructed_storage<T>;
    return cls;
}

// Moves `cls` to the end of the module's names, made earlier by
// native_class, so that the module lists it where its methods are bound.
void place_in_module(pybind11::module_& m, const pybind11::handle& cls);

}  // namespace tarn::bindings
