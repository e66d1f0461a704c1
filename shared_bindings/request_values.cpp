#include "shared_bindings/request_values.h"

#include <pybind11/eval.h>

namespace tarn::bindings {

py::object request_value(const py::dict& request, const char* key) {
    PyObject* item = PyDict_GetItemString(request.ptr(), key);  // borrowed; no error set when absent
    if (item != nullptr) return py::reinterpret_borrow<py::object>(item);
    // A KeyError as the dictionary raises it (its argument the key), and a
    // ValueError as any other bad request is: callers catching either see it.
    static py::object* missing = [] {
        py::dict scope;
        scope["__name__"] = "tarn";
        py::exec(R"(
class MissingRequestKeyError(KeyError, ValueError):
    def __str__(self):
        return f"request key {self.args[0]!r} is missing"
)",
                 scope);
        return new py::object(scope["MissingRequestKeyError"]);
    }();
    PyErr_SetObject(missing->ptr(), py::str(key).ptr());
    throw py::error_already_set();
}

}  // namespace tarn::bindings
