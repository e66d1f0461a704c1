#pragma once
// A minimal complex number for the microwave models. std::complex is avoided
// so that the same code can later run in device kernels; only the operations
// the models need are provided, each written out so float stays float.

#include <cmath>

#include "common/device/host_device.h"

namespace tarn::microwave {

template <class T>
struct Complex {
    T re = T(0);
    T im = T(0);

    constexpr Complex() = default;
    constexpr Complex(T r, T i = T(0)) : re(r), im(i) {}

    template <class U>
    constexpr explicit Complex(const Complex<U>& o) : re(static_cast<T>(o.re)), im(static_cast<T>(o.im)) {}
};

template <class T>
constexpr Complex<T> operator+(Complex<T> a, Complex<T> b) {
    return {a.re + b.re, a.im + b.im};
}
template <class T>
constexpr Complex<T> operator-(Complex<T> a, Complex<T> b) {
    return {a.re - b.re, a.im - b.im};
}
template <class T>
constexpr Complex<T> operator-(Complex<T> a) {
    return {-a.re, -a.im};
}
template <class T>
constexpr Complex<T> operator*(Complex<T> a, Complex<T> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class T>
constexpr Complex<T> operator*(T s, Complex<T> a) {
    return {s * a.re, s * a.im};
}
template <class T>
constexpr Complex<T> operator*(Complex<T> a, T s) {
    return {s * a.re, s * a.im};
}
template <class T>
constexpr Complex<T> operator/(Complex<T> a, T s) {
    return {a.re / s, a.im / s};
}
// Plain textbook division: the models never come near the range where
// Smith's scaling would matter, and this keeps the rounding predictable.
template <class T>
constexpr Complex<T> operator/(Complex<T> a, Complex<T> b) {
    const T d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

template <class T>
constexpr T norm2(Complex<T> a) {
    return a.re * a.re + a.im * a.im;
}
template <class T>
TARN_HOST_DEVICE inline T abs(Complex<T> a) {
    return std::sqrt(a.re * a.re + a.im * a.im);
}
template <class T>
constexpr Complex<T> conj(Complex<T> a) {
    return {a.re, -a.im};
}
// Multiplication by j.
template <class T>
constexpr Complex<T> times_j(Complex<T> a) {
    return {-a.im, a.re};
}

// Principal square root: non-negative real part, imaginary part with the sign
// of the argument's imaginary part (so -0 maps to the lower half plane).
template <class T>
TARN_HOST_DEVICE inline Complex<T> principal_sqrt(Complex<T> z) {
    const T r = std::sqrt(z.re * z.re + z.im * z.im);
    const T a = std::sqrt((r + z.re) / T(2));
    const T b = std::sqrt((r - z.re) / T(2));
    return {a, std::copysign(b, z.im)};
}

using Complexf = Complex<float>;
using Complexd = Complex<double>;

// A relative permittivity (eps', eps''). Lossy media carry eps'' >= 0 under
// the eps = eps' - j eps'' convention; the Fresnel and cylinder routines
// accept either sign.
using Permittivity = Complexf;

}  // namespace tarn::microwave
