#pragma once
// The request and result forms of the process functions that more than one
// module binds, for process_unit_function.

#include <pybind11/pybind11.h>

#include "shared_bindings/process/energy_balance_process_request.h"
#include "shared_bindings/process/mesh_sif_source_assembly_request.h"
#include "shared_bindings/process/sif_process_request.h"
#include "shared_bindings/process/sif_source_assembly_request.h"

namespace tarn::bindings {

struct EnergyBalanceProcessForm {
    static EnergyBalanceProcessRequest read(const pybind11::dict& r) { return read_energy_balance_process_request(r); }
    static pybind11::dict pack(const backend::EnergyBalanceProcessResult& r) { return energy_balance_process_payload(r); }
};

struct SifProcessForm {
    static SifProcessRequest read(const pybind11::dict& r) { return read_sif_process_request(r); }
    static pybind11::dict pack(const backend::SifProcessResult& r) { return sif_process_payload(r); }
};

struct SifSourceAssemblyForm {
    static SifSourceAssemblyRequest read(const pybind11::dict& r) { return read_sif_source_assembly_request(r); }
    static pybind11::dict pack(const backend::SifSourceAssemblyResult& r) { return sif_source_assembly_payload(r); }
};

struct MeshSifSourceAssemblyForm {
    static MeshSifSourceAssemblyRequest read(const pybind11::dict& r) {
        return read_mesh_sif_source_assembly_request(r);
    }
    static pybind11::dict pack(const backend::MeshSifSourceAssemblyResult& r) {
        return mesh_sif_source_assembly_payload(r);
    }
};

}  // namespace tarn::bindings
