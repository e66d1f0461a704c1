#include "optix/programs/device_api.h"

namespace tarn::optix::device {

ProgramEntry*& program_entries() {
    static ProgramEntry* head = nullptr;
    return head;
}

void register_twin_programs() {
    for (ProgramEntry* e = program_entries(); e != nullptr; e = e->next) twin::register_program(e->entry, e->program);
}

}  // namespace tarn::optix::device

// The same for tests that drive the module's twin from Python through ctypes:
// the twin's launches then run the device programs.
extern "C" __attribute__((visibility("default"))) void tarn_optix_twin_register_programs() {
    tarn::optix::device::register_twin_programs();
}
