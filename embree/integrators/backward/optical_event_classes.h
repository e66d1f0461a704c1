#pragma once
// The event classes of the optical image products, in plane order.

#include "common/transport/optical_event_classes.h"

namespace tarn::embree::product {

using transport::EventClass;
using transport::kEventClassCount;
using transport::kEventEmission;
using transport::kEventEnvironment;
using transport::kEventMedium;
using transport::kEventSurface;

}  // namespace tarn::embree::product
