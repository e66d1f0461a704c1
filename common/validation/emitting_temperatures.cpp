#include "common/validation/emitting_temperatures.h"

#include <cstdio>
#include <stdexcept>

namespace tarn::validation {

void refuse_hotter_than_emits(const std::string& what, float temperature) {
    // Nine digits tell any float from the hottest (1000000064 is the next one).
    char text[96];
    std::snprintf(text, sizeof text, " is %.9g K, above %g K, the hottest temperature that emits",
                  static_cast<double>(temperature), static_cast<double>(kHottestEmittingTemperature));
    throw std::invalid_argument(what + text);
}

}  // namespace tarn::validation
