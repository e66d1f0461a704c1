#pragma once
// Tables of validator cases compare the message of the first broken rule.

#include <functional>
#include <stdexcept>
#include <string>

namespace tarn::test {

// The message `check` fails with, "" when it passes. Overflow errors read
// "overflow: " + message, so a table tells them from invalid arguments.
inline std::string failure(const std::function<void()>& check) {
    try {
        check();
    } catch (const std::invalid_argument& e) {
        return e.what();
    } catch (const std::overflow_error& e) {
        return std::string("overflow: ") + e.what();
    }
    return "";
}

// The message of a runtime error `f` throws, "" when it throws none.
inline std::string runtime_failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace tarn::test
