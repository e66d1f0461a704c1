#pragma once
// A feature this backend does not offer for the request at hand. The binding
// raises it as the host's BackendFeatureUnavailableError; no backend falls
// back to another computation.

#include <stdexcept>
#include <string>
#include <utility>

namespace tarn::backend {

class FeatureUnavailable : public std::runtime_error {
public:
    FeatureUnavailable(std::string backend, std::string feature, const std::string& message)
        : std::runtime_error(message), backend_(std::move(backend)), feature_(std::move(feature)) {}
    const std::string& backend() const noexcept { return backend_; }
    const std::string& feature() const noexcept { return feature_; }

private:
    std::string backend_;
    std::string feature_;
};

}  // namespace tarn::backend
