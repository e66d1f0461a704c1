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
