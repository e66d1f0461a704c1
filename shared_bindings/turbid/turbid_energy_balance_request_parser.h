#pragma once
// The request dictionary of the turbid energy balance process into its owned
// record, read by the rules of turbid_process_request_reading.h.

#include <pybind11/pybind11.h>

#include "common/process/turbid_energy_balance_request.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::bindings {

// Fills `record`, fresh from its constructor in the caller's frame (it never
// moves, so its view stays valid), then validates it against the resident's
// description. After a failure the partly filled record is only discarded.
void parse_turbid_energy_balance_request(const pybind11::dict& request,
                                         const backend::TurbidDomainStorage::Resident& resident,
                                         backend::OwnedTurbidEnergyBalanceRequest& record);

}  // namespace tarn::bindings
