// The Python class Simulator of the OptiX module: constructed from a context
// and the directory of the module files, reading nothing until init() or the
// first simulation; it keeps its context object alive.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "optix/bindings/optix_bindings.h"
#include "optix/context/optix_context.h"
#include "optix/simulator/simulator.h"

namespace py = pybind11;

namespace tarn::bindings {

py::class_<optix::Simulator> bind_optix_simulator_class(py::module_& m) {
    py::class_<optix::Simulator> cls(m, "Simulator");
    // Positional only. The native simulator shares the context without
    // owning it; keep_alive ties the context object's life to this one.
    cls.def(py::init([](OptiXContext& context, const std::string& ptx_path) {
                return std::make_unique<optix::Simulator>(
                    std::shared_ptr<OptiXContext>(&context, [](OptiXContext*) {}), ptx_path);
            }),
            py::keep_alive<1, 2>());
    cls.def("init", &optix::Simulator::init);
    return cls;
}

}  // namespace tarn::bindings
