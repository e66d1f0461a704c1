#pragma once
// The request and result forms of the process functions that more than one
// module binds, for process_unit_function.

#include <pybind11/pybind11.h>

#include "shared_bindings/process/absorbed_par_request.h"
#include "shared_bindings/process/dynamic_photosynthesis_request.h"
#include "shared_bindings/process/energy_balance_process_request.h"
#include "shared_bindings/process/mesh_sif_source_assembly_request.h"
#include "shared_bindings/process/photosynthesis_process_request.h"
#include "shared_bindings/process/physiology_request.h"
#include "shared_bindings/process/sif_process_request.h"
#include "shared_bindings/process/sif_source_assembly_request.h"

namespace tarn::bindings {

struct PhysiologyForm {
    static PhysiologyRequest read(const pybind11::dict& r) { return read_physiology_request(r); }
    static pybind11::dict pack(const backend::PhysiologyResult& r) { return physiology_payload(r); }
};

struct AbsorbedParForm {
    static AbsorbedParRequest read(const pybind11::dict& r) { return read_absorbed_par_request(r); }
    static pybind11::dict pack(const backend::AbsorbedParResult& r) { return absorbed_par_payload(r); }
};

struct PhotosynthesisProcessForm {
    static PhotosynthesisProcessRequest read(const pybind11::dict& r) { return read_photosynthesis_process_request(r); }
    static pybind11::dict pack(const backend::PhotosynthesisProcessResult& r) {
        return photosynthesis_process_payload(r);
    }
};

struct DynamicPhotosynthesisForm {
    static DynamicPhotosynthesisRequest read(const pybind11::dict& r) { return read_dynamic_photosynthesis_request(r); }
    static pybind11::dict pack(const backend::DynamicPhotosynthesisProcessResult& r) {
        return dynamic_photosynthesis_payload(r);
    }
};

struct EnergyBalanceProcessForm {
    static EnergyBalanceProcessRequest read(const pybind11::dict& r) { return read_energy_balance_process_request(r); }
    static pybind11::dict pack(const backend::EnergyBalanceProcessResult& r) {
        return energy_balance_process_payload(r);
    }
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
