#include <cstdio>
#include <exception>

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
// the twin's launches then run the device programs. No exception may cross
// the C boundary (it would end the interpreter): 0 on success, else 1 with
// the reason on stderr.
extern "C" __attribute__((visibility("default"))) int tarn_optix_twin_register_programs() {
    try {
        tarn::optix::device::register_twin_programs();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarn_optix_twin_register_programs: %s\n", e.what());
        return 1;
    }
}
