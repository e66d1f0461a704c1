#pragma once
// The request and result forms of the process functions that more than one
// module binds, for process_unit_function: a form reads the request dict
// into its parsed request (with .view) and packs the result into its payload.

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

template <auto Read, auto Pack>
struct ProcessUnitForm {
    static auto read(const pybind11::dict& request) { return Read(request); }
    template <class Result>
    static pybind11::dict pack(const Result& result) {
        return Pack(result);
    }
};

using PhysiologyForm = ProcessUnitForm<&read_physiology_request, &physiology_payload>;
using AbsorbedParForm = ProcessUnitForm<&read_absorbed_par_request, &absorbed_par_payload>;
using PhotosynthesisProcessForm =
    ProcessUnitForm<&read_photosynthesis_process_request, &photosynthesis_process_payload>;
using DynamicPhotosynthesisForm =
    ProcessUnitForm<&read_dynamic_photosynthesis_request, &dynamic_photosynthesis_payload>;
using EnergyBalanceProcessForm = ProcessUnitForm<&read_energy_balance_process_request, &energy_balance_process_payload>;
using SifProcessForm = ProcessUnitForm<&read_sif_process_request, &sif_process_payload>;
using SifSourceAssemblyForm = ProcessUnitForm<&read_sif_source_assembly_request, &sif_source_assembly_payload>;
using MeshSifSourceAssemblyForm =
    ProcessUnitForm<&read_mesh_sif_source_assembly_request, &mesh_sif_source_assembly_payload>;

}  // namespace tarn::bindings
