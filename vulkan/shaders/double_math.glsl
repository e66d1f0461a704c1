// Float functions computed in double and rounded once to float by the
// caller. acos and atan2 port the processor's own
// (common/device/reproducible_math.h), so they give its bits; exp and expm1
// stand in for the processor's library functions (which are within one unit
// in the last place of exact) and so rounded agree with them far more
// closely than a device's own float versions, whose error may be thousands of
// units. Arguments are doubles holding float values.

const double kPiD = 3.14159265358979323846lf;
const double kHalfPiD = 1.57079632679489661923lf;
const double kQuarterPiD = 0.78539816339744830962lf;

// atan of t >= 0 (infinity included): reduced to |h| < 0.2 by the quarter
// turn and one halving, then a series whose terms fall below 1e-18.
double atan_nonnegative(double t) {
    if (isinf(t)) return kHalfPiD;
    const bool inverted = t > 1.0lf;
    precise double u = inverted ? 1.0lf / t : t;
    const bool shifted = u > 0.41421356237309504880lf;
    if (shifted) u = (u - 1.0lf) / (u + 1.0lf);
    precise double h = u / (1.0lf + sqrt(1.0lf + u * u));
    precise double h2 = h * h;
    precise double series = 0.0lf;
    for (int k = 13; k >= 0; --k) series = series * h2 + ((k % 2 == 0) ? 1.0lf : -1.0lf) / double(2 * k + 1);
    precise double a = 2.0lf * h * series;
    if (shifted) a += kQuarterPiD;
    if (inverted) a = kHalfPiD - a;
    return a;
}

bool sign_bit(float x) { return (floatBitsToUint(x) >> 31) != 0u; }

// atan2 of y >= 0 and x, not both zero.
double atan2_upper(double y, double x) {
    if (x == 0.0lf) return kHalfPiD;
    if (y == 0.0lf) return x > 0.0lf ? 0.0lf : kPiD;
    precise double ratio = y / abs(x);
    const double a = atan_nonnegative(ratio);
    return x > 0.0lf ? a : kPiD - a;
}

bool infinite_float(float x) { return (floatBitsToUint(x) & 0x7fffffffu) == 0x7f800000u; }
bool nan_float(float x) { return (floatBitsToUint(x) & 0x7fffffffu) > 0x7f800000u; }

// atan2 of two float values with the C library's special values (the port of
// reproducible_atan2f): NaN for NaN; atan2(+-0, x) is +-0 for x > 0 or
// x = +0 and +-pi for x < 0 or x = -0; two infinities give +-pi/4 or +-3pi/4.
double atan2_of_floats(float y, float x) {
    if (nan_float(x) || nan_float(y)) return packDouble2x32(uvec2(0u, 0x7ff80000u));
    double a;
    if (y == 0.0)
        a = sign_bit(x) ? kPiD : 0.0lf;
    else if (infinite_float(y) && infinite_float(x))
        a = x > 0.0 ? kQuarterPiD : kPiD - kQuarterPiD;
    else
        a = atan2_upper(abs(double(y)), double(x));
    return sign_bit(y) ? -a : a;
}

// acos of a float in [-1, 1] (the port of reproducible_acosf): the angle of
// (z, sqrt(1 - z^2)), the square taken exactly.
double acos_of_float(float z) {
    precise double s = sqrt((1.0lf - double(z)) * (1.0lf + double(z)));
    return atan2_upper(s, double(z));
}

// exp: Cody-Waite reduction by ln 2 to |r| <= 0.35, then the series to
// r^14 / 14!.
double exp_of_double(double x) {
    if (isnan(x)) return x;
    if (x < -746.0lf) return 0.0lf;
    if (x > 710.0lf) return 1.0lf / 0.0lf;
    const double kLn2Hi = 6.93147180369123816490e-01lf;
    const double kLn2Lo = 1.90821492927058770002e-10lf;
    const double k = floor(x * 1.44269504088896340736lf + 0.5lf);
    precise double r = (x - k * kLn2Hi) - k * kLn2Lo;
    precise double p = 1.0lf;
    for (int n = 14; n >= 1; --n) p = 1.0lf + p * r / double(n);
    return ldexp(p, int(k));
}

double exp_of_float(float x) { return exp_of_double(double(x)); }

// exp(x) - 1, without the cancellation near 0 (where the series starts at x).
double expm1_of_double(double x) {
    if (!(abs(x) < 0.35lf)) return exp_of_double(x) - 1.0lf;
    precise double p = 1.0lf;
    for (int n = 15; n >= 2; --n) p = 1.0lf + p * x / double(n);
    return x * p;
}

// std::min and std::max of the processor, which return their first argument
// when the comparison fails (NaN included); GLSL's min and max need not.
float std_min(float a, float b) { return b < a ? b : a; }
float std_max(float a, float b) { return a < b ? b : a; }
