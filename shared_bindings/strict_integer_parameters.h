#pragma once
// Functions bound with their integer parameters read by the strict integer
// reader: a value outside the parameter's C++ type is an OverflowError naming
// the parameter and the range, a float a TypeError naming it, where the
// binding layer's own conversion would report only that no signature
// matched. The Python signature stays as declared (names, defaults, types).
//
//   def_strict(scope, "name", function, py::arg("n"), ...)
//
// binds like scope.def for a module (every parameter is an argument) or a
// class (the first parameter is the object, "self").

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared_bindings/integer_arguments.h"

namespace tarn::bindings {

// An integer parameter of type T as the Python object passed for it.
template <class T>
struct PassedInteger {
    pybind11::object value;
};

namespace strict_parameters {

template <class A>
using Bare = std::remove_cv_t<std::remove_reference_t<A>>;

// Integers taken by value or const reference; bool and characters keep
// their own conversions.
template <class A>
constexpr bool is_integer_v = std::is_integral_v<Bare<A>> && !std::is_same_v<Bare<A>, bool> &&
                              !std::is_same_v<Bare<A>, char> &&
                              (!std::is_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>);

template <class A>
using Parameter = std::conditional_t<is_integer_v<A>, PassedInteger<Bare<A>>, A>;

template <class A, class P>
decltype(auto) unwrap(P&& passed, const std::string& name) {
    if constexpr (is_integer_v<A>) {
        return integer_argument<Bare<A>>(passed.value, name.c_str());
    } else {
        return std::forward<P>(passed);
    }
}

// The name of each parameter as Python shows it: the py::arg names in order
// after the object of a method, "argN" where none is given.
template <class... Extra>
std::vector<std::string> parameter_names(std::size_t count, bool method, const Extra&... extra) {
    std::vector<std::string> given;
    (
        [&] {
            if constexpr (std::is_base_of_v<pybind11::arg, Extra>) given.emplace_back(extra.name);
        }(),
        ...);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        if (method && i == 0) {
            names.emplace_back("self");
            continue;
        }
        const std::size_t k = method ? i - 1 : i;
        names.push_back(k < given.size() ? given[k] : "arg" + std::to_string(k));
    }
    return names;
}

template <class F, class R, class... A, std::size_t... I>
auto adapt(F f, std::vector<std::string> names, R (*)(A...), std::index_sequence<I...>) {
    return [f = std::move(f), names = std::move(names)](Parameter<A>... a) -> R {
        return f(unwrap<A>(std::forward<Parameter<A>>(a), names[I])...);
    };
}

template <class Scope, class F, class R, class... A, class... Extra>
Scope& def_adapted(Scope& scope, const char* name, F f, R (*tag)(A...), const Extra&... extra) {
    constexpr bool method = !std::is_base_of_v<pybind11::module_, Scope>;
    auto names = parameter_names(sizeof...(A), method, extra...);
    scope.def(name, adapt(std::move(f), std::move(names), tag, std::index_sequence_for<A...>{}), extra...);
    return scope;
}

}  // namespace strict_parameters

template <class Scope, class F, class... Extra>
Scope& def_strict(Scope& scope, const char* name, F f, const Extra&... extra) {
    using Signature = pybind11::detail::function_signature_t<F>;
    return strict_parameters::def_adapted(scope, name, std::move(f), static_cast<Signature*>(nullptr), extra...);
}

}  // namespace tarn::bindings

namespace pybind11::detail {

// Takes any number (an int, an object with __index__, a float to be refused
// by name); anything else fails the match as an int parameter would.
template <class T>
struct type_caster<tarn::bindings::PassedInteger<T>> {
    PYBIND11_TYPE_CASTER(tarn::bindings::PassedInteger<T>, make_caster<T>::name);

    bool load(handle src, bool /*convert*/) {
        if (!src || PyNumber_Check(src.ptr()) == 0) return false;
        value.value = reinterpret_borrow<object>(src);
        return true;
    }

    static handle cast(const tarn::bindings::PassedInteger<T>& v, return_value_policy, handle) {
        return v.value.inc_ref();
    }
};

}  // namespace pybind11::detail
