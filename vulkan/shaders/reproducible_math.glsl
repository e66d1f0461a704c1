// The processor's exp, log and pow of floats (common/device/reproducible_math.h)
// rule for rule: computed in double by the same IEEE operations, every one
// `precise`, with the exponent fields read and written as bits, and rounded
// once to float, so the device gives the processor's bits. The polynomial
// coefficients are constant quotients, which the compiler folds as the
// processor's compiler does (both round the exact quotient), and the decimal
// constants read back to the same doubles. No tables: a driver may compile a
// dynamically indexed constant array into every call, which made the
// physiology pipelines a second slower to create on the test device. A device that
// flushes subnormal floats to zero differs where an argument or a result is
// one (exp below -87.3, log of a subnormal).

// A float widened to double, kept at float precision: the compiler may take
// a float that was rounded from a double (a quotient, an exponential) as the
// double it came from when it is widened again, so the value is rounded to 24
// bits here (Veltkamp's split; no rounding of these values is a tie). A value
// already at float precision passes unchanged, an infinite one too (which the
// split would make NaN).
double reproducible_widened(float x) {
    precise double v = double(x);
    if ((floatBitsToUint(x) & 0x7fffffffu) == 0x7f800000u) return v;
    precise double c = v * 536870913.0lf;
    precise double h = c - (c - v);
    return h;
}

bool reproducible_is_nan(float x) { return (floatBitsToUint(x) & 0x7fffffffu) > 0x7f800000u; }
bool reproducible_is_infinite(float x) { return (floatBitsToUint(x) & 0x7fffffffu) == 0x7f800000u; }
bool reproducible_sign_bit(float x) { return (floatBitsToUint(x) >> 31) != 0u; }

float reproducible_infinity() { return uintBitsToFloat(0x7f800000u); }
float reproducible_nan() { return uintBitsToFloat(0x7fc00000u); }
const double kReproducibleFloatMax = 340282346638528859811704183484516925440.0lf;
const double kReproducibleHalfPastFloatMax = 340282356779733661637539395458142568448.0lf;  // 0x1.ffffffp127

const double kReproducibleLog2e = 1.4426950408889634lf;
const double kReproducibleLn2Hi = 6.93147180369123816490e-01lf;
const double kReproducibleLn2Lo = 1.90821492927058770002e-10lf;
const double kReproducibleShifter = 6755399441055744.0lf;  // 1.5 * 2^52

// 1 / n! for exp's polynomial, 1 / (2n + 1) for log's series.
const double kReproducibleInvFactorial2 = 1.0lf / 2.0lf;
const double kReproducibleInvFactorial3 = 1.0lf / 6.0lf;
const double kReproducibleInvFactorial4 = 1.0lf / 24.0lf;
const double kReproducibleInvFactorial5 = 1.0lf / 120.0lf;
const double kReproducibleInvFactorial6 = 1.0lf / 720.0lf;
const double kReproducibleInvFactorial7 = 1.0lf / 5040.0lf;
const double kReproducibleInvFactorial8 = 1.0lf / 40320.0lf;
const double kReproducibleInvFactorial9 = 1.0lf / 362880.0lf;
const double kReproducibleInvFactorial10 = 1.0lf / 3628800.0lf;
const double kReproducibleInvFactorial11 = 1.0lf / 39916800.0lf;
const double kReproducibleInvFactorial12 = 1.0lf / 479001600.0lf;
const double kReproducibleInvFactorial13 = 1.0lf / 6227020800.0lf;
const double kReproducibleInvOdd3 = 1.0lf / 3.0lf;
const double kReproducibleInvOdd5 = 1.0lf / 5.0lf;
const double kReproducibleInvOdd7 = 1.0lf / 7.0lf;
const double kReproducibleInvOdd9 = 1.0lf / 9.0lf;
const double kReproducibleInvOdd11 = 1.0lf / 11.0lf;
const double kReproducibleInvOdd13 = 1.0lf / 13.0lf;
const double kReproducibleInvOdd15 = 1.0lf / 15.0lf;
const double kReproducibleInvOdd17 = 1.0lf / 17.0lf;
const double kReproducibleInvOdd19 = 1.0lf / 19.0lf;
const double kReproducibleInvOdd21 = 1.0lf / 21.0lf;

// 2^k for k within the exponents of normal doubles.
double reproducible_power_of_two(int k) { return packDouble2x32(uvec2(0u, uint(k + 1023) << 20)); }

// exp(x) for -110 <= x <= 110: k the nearest integer to x / ln 2, then the
// Taylor polynomial of degree 13 of the rest by Estrin's scheme.
double reproducible_exp_moderate(double x) {
    precise double k = (x * kReproducibleLog2e + kReproducibleShifter) - kReproducibleShifter;
    precise double r = (x - k * kReproducibleLn2Hi) - k * kReproducibleLn2Lo;
    precise double r2 = r * r;
    precise double r4 = r2 * r2;
    precise double r8 = r4 * r4;
    precise double a0 = 1.0lf + r;
    precise double a1 = kReproducibleInvFactorial2 + kReproducibleInvFactorial3 * r;
    precise double a2 = kReproducibleInvFactorial4 + kReproducibleInvFactorial5 * r;
    precise double a3 = kReproducibleInvFactorial6 + kReproducibleInvFactorial7 * r;
    precise double a4 = kReproducibleInvFactorial8 + kReproducibleInvFactorial9 * r;
    precise double a5 = kReproducibleInvFactorial10 + kReproducibleInvFactorial11 * r;
    precise double a6 = kReproducibleInvFactorial12 + kReproducibleInvFactorial13 * r;
    precise double b0 = a0 + a1 * r2;
    precise double b1 = a2 + a3 * r2;
    precise double b2 = a4 + a5 * r2;
    precise double c0 = b0 + b1 * r4;
    precise double c1 = b2 + a6 * r4;
    precise double e = (c0 + c1 * r8) * reproducible_power_of_two(int(k));
    return e;
}

// log(x) for a positive normal finite x: m 2^e with m in [sqrt(1/2),
// sqrt(2)) from the bits, then 2 atanh((m - 1) / (m + 1)) to s^21, plus e ln 2.
double reproducible_log_positive(double x) {
    const uvec2 w = unpackDouble2x32(x);
    const uint fraction_high = w.y & 0xfffffu;
    // Past sqrt(2) (0x6a09e667f3bcd of the fraction) the mantissa is halved.
    const uint halved = (fraction_high > 0x6a09eu || (fraction_high == 0x6a09eu && w.x > 0x667f3bcdu)) ? 1u : 0u;
    const int e = int(w.y >> 20) - 1023 + int(halved);
    const double m = packDouble2x32(uvec2(w.x, fraction_high | ((1023u - halved) << 20)));
    precise double s = (m - 1.0lf) / (m + 1.0lf);
    precise double z = s * s;
    precise double z2 = z * z;
    precise double z4 = z2 * z2;
    precise double z8 = z4 * z4;
    precise double a0 = 1.0lf + kReproducibleInvOdd3 * z;
    precise double a1 = kReproducibleInvOdd5 + kReproducibleInvOdd7 * z;
    precise double a2 = kReproducibleInvOdd9 + kReproducibleInvOdd11 * z;
    precise double a3 = kReproducibleInvOdd13 + kReproducibleInvOdd15 * z;
    precise double a4 = kReproducibleInvOdd17 + kReproducibleInvOdd19 * z;
    precise double b0 = a0 + a1 * z2;
    precise double b1 = a2 + a3 * z2;
    precise double b2 = a4 + kReproducibleInvOdd21 * z2;
    precise double series = (b0 + b1 * z4) + b2 * z8;
    const double de = double(e);
    precise double l = de * kReproducibleLn2Hi + ((2.0lf * s) * series + de * kReproducibleLn2Lo);
    return l;
}

// A double result of at most 2^129 rounded to float, infinite from half a
// unit past the largest float on.
float reproducible_rounded_to_float(double d) {
    if (d >= kReproducibleHalfPastFloatMax) return reproducible_infinity();
    return float(d > kReproducibleFloatMax ? kReproducibleFloatMax : d);
}

float reproducible_exp_to_float(double x) {
    if (x > 89.0lf) return reproducible_infinity();
    if (x < -104.0lf) return 0.0;
    return reproducible_rounded_to_float(reproducible_exp_moderate(x));
}

float reproducible_expf(float x) {
    if (reproducible_is_nan(x)) return x;
    return reproducible_exp_to_float(reproducible_widened(x));
}

float reproducible_logf(float x) {
    if (!(x > 0.0)) return x == 0.0 ? -reproducible_infinity() : reproducible_nan();
    if (reproducible_is_infinite(x)) return x;
    return float(reproducible_log_positive(reproducible_widened(x)));
}

// x^y with powf's special values (C99 Annex F).
float reproducible_powf(float x, float y) {
    if (y == 0.0 || x == 1.0) return 1.0;
    if (reproducible_is_nan(x) || reproducible_is_nan(y)) return reproducible_nan();
    const float ax = abs(x);
    if (reproducible_is_infinite(y)) {
        if (ax == 1.0) return 1.0;  // (-1)^+-inf
        return (ax > 1.0) == (y > 0.0) ? reproducible_infinity() : 0.0;
    }
    // Finite floats from 2^24 on are even integers.
    const float ay = abs(y);
    const bool y_integer = ay >= 16777216.0 || float(int(y)) == y;
    const bool y_odd = ay < 16777216.0 && y_integer && (int(y) & 1) != 0;
    const bool negative = reproducible_sign_bit(x) && y_odd;
    float magnitude;
    if (ax == 0.0) {
        magnitude = y > 0.0 ? 0.0 : reproducible_infinity();
    } else if (reproducible_is_infinite(ax)) {
        magnitude = y > 0.0 ? reproducible_infinity() : 0.0;
    } else if (x < 0.0 && !y_integer) {
        return reproducible_nan();
    } else {
        precise double t = reproducible_widened(y) * reproducible_log_positive(reproducible_widened(ax));
        magnitude = reproducible_exp_to_float(t);
    }
    return negative ? -magnitude : magnitude;
}
