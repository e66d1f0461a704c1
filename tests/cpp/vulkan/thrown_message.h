#pragma once
// The message of the `Error` that `f` throws, or "no error".

#include <string>

namespace vulkan_test {

template <class Error, class F>
std::string thrown_message(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace vulkan_test
