#pragma once
// Every process function of a unit has the same Python signature: a scene of
// the module's own class (None refused) and a request dict, both named, no
// defaults; any other argument fails overload resolution with TypeError. The
// interpreter lock is held on entry; a body may release it for its work
// (released_render.h). `doc` is the function's docstring.

#include <pybind11/pybind11.h>

#include <string>

namespace tarn::bindings {

template <class SceneRef>
void def_process_function(pybind11::module_& m, const char* name,
                          pybind11::dict (*body)(SceneRef, const pybind11::dict&), const std::string& doc) {
    m.def(name, body, pybind11::arg("scene").none(false), pybind11::arg("request"), doc.c_str());
}

}  // namespace tarn::bindings
