// The Python class Simulator of the OptiX module: constructed from a context
// and the directory of the module files, reading nothing until init() or the
// first simulation; it keeps its context object alive.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

#include "optix/bindings/optix_bindings.h"
#include "optix/context/optix_context.h"
#include "optix/device/cuda_device.h"
#include "optix/simulator/simulator.h"
#include "shared_bindings/native_class.h"

namespace py = pybind11;

namespace tarn::bindings {
namespace {

// Adjacent literals are joined without a separator, so each line needs its own newline. The
// promise of one call at a time is kept by the SimulatorUse guard that init takes below.
constexpr const char* kSimulatorDoc =
    "Runs the OptiX simulations on the scenes made on one OptiXContext.\n"
    "\n"
    "Simulator(context, ptx_path), both positional:\n"
    "    context: the OptiXContext whose device runs the simulations; the simulator keeps it alive.\n"
    "    ptx_path: the directory of the module's OptiX program files (optical_hit.ptx, ...), built\n"
    "        beside the module: normally os.path.dirname(_trace_optix.__file__).\n"
    "Construction reads nothing. init() loads the shared programs; every simulation does it\n"
    "itself when it has not happened yet, and makes its own pipeline on first use.\n"
    "\n"
    "The simulation methods take the scene (a built SceneManager of the same context) first. A\n"
    "simulator runs one call at a time: a call while another runs is refused with RuntimeError.";

// The quoted error message repeats text produced by the loading code, so the two have to be
// changed together.
constexpr const char* kInitDoc =
    "Load the program files shared by every simulation (optical_hit and optical_miss) and build\n"
    "their program groups. Later calls do nothing; it may be retried after a failure. Optional:\n"
    "it only moves the loading to a moment of your choice.\n"
    "\n"
    "Raises:\n"
    "    RuntimeError: a program file missing in ptx_path (\"Cannot open PTX file: <path>\") or\n"
    "        refused by OptiX.";

}  // namespace

// Creates the type without methods, as for the scene class; the constructor and init are added by
// bind_optix_simulator_class.
OptixSimulatorClass make_optix_simulator_class(py::module_& m) {
    return native_class<optix::Simulator>(m, "Simulator", kSimulatorDoc);
}

void bind_optix_simulator_class(OptixSimulatorClass& cls) {
    // Positional only. The native simulator shares the context without
    // owning it; keep_alive ties the context object's life to this one.
    cls.def(py::init([](OptiXContext& context, const std::string& ptx_path) {
                // The deleter does nothing, so dropping the last native copy of this pointer
                // leaves the context alone. With the default deleter the context would be
                // destroyed here and again by the Python object that owns it.
                return std::make_unique<optix::Simulator>(
                    std::shared_ptr<OptiXContext>(&context, [](OptiXContext*) {}), ptx_path);
            }),
            py::arg("context"), py::arg("ptx_path"), py::pos_only(), py::keep_alive<1, 2>());
    cls.def(
        "init",
        [](optix::Simulator& simulator) {
            // Held until init has returned, so loading cannot overlap another call on the same
            // simulator.
            const optix::SimulatorUse use(simulator);
            simulator.init();
        },
        kInitDoc);
    // The twin only: small scenes then cut their work into several launches.
    if (cuda::emulated()) {
        // The condition is evaluated once, while the module is being set up. On a real device the
        // method is never registered, so a test can look for the attribute to tell the two apart.
        cls.def(
            "_set_launch_limits_for_test",
            [](optix::Simulator& simulator, std::int64_t paths_per_launch, std::int32_t photon_width,
               std::int64_t photons_per_batch, std::int64_t items_per_batch) {
                // All values are checked before the guard is taken and before the first setter, so
                // a refused call changes no limit. The photon width and batch must be both zero or
                // both positive: (0, 0) and (64, 1000) pass, while (64, 0) is refused.
                if (paths_per_launch < 0 || photon_width < 0 || photons_per_batch < 0 || items_per_batch < 0 ||
                    (photon_width > 0) != (photons_per_batch > 0)) {
                    throw py::value_error("launch limits must be 0 (the drivers' own) or positive");
                }
                const optix::SimulatorUse use(simulator);
                simulator.set_path_budget_for_test(paths_per_launch);
                simulator.set_photon_batch_for_test(photon_width, photons_per_batch);
                // The setter takes an unsigned count. The check above matters here, as -1 would
                // otherwise turn into 18446744073709551615. Leaving items_per_batch out passes 0
                // and so resets any earlier value.
                simulator.set_launch_batch_items_for_test(static_cast<std::uint64_t>(items_per_batch));
            },
            py::arg("paths_per_launch"), py::arg("photon_width"), py::arg("photons_per_batch"),
            py::arg("items_per_batch") = 0);
    }
}

}  // namespace tarn::bindings
