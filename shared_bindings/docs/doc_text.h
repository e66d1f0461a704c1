#pragma once
// A docstring put together from the pieces that the modules share: the
// binding layer copies the text when it registers a function, so the joined
// string only has to live through the registration. The last line break
// is dropped, as help() adds its own.

#include <initializer_list>
#include <string>

namespace tarn::bindings {

inline std::string doc_text(std::initializer_list<const char*> pieces) {
    std::string text;
    for (const char* piece : pieces) text += piece;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace tarn::bindings
