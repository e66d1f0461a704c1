// sin and cos of the turbid sampler, the port of sampling_sin_cos
// (common/turbid/sampling/turbid_sampling_trig.h): the same double
// operations in the same order, so the same bits. Its atan2 and acos are
// those of double_math.glsl, which the processor's header follows.

void sampling_sin_cos(float angle, out float sine, out float cosine) {
    const double kHalfPi1 = 1.5707963267341256lf;
    const double kHalfPi2 = 6.077100506303966e-11lf;
    const double kHalfPi3 = 2.0222662487959506e-21lf;
    precise double x = double(angle);
    precise double k = floor(x * 0.63661977236758134308lf + 0.5lf);
    precise double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    precise double r2 = r * r;
    precise double s = 1.0lf;
    precise double c = 1.0lf;
    for (int n = 17; n >= 3; n -= 2) s = 1.0lf - s * r2 / double(n * (n - 1));
    for (int n = 18; n >= 2; n -= 2) c = 1.0lf - c * r2 / double(n * (n - 1));
    s = r * s;
    const int quadrant = int(k) & 3;
    const double sin_x = quadrant == 0 ? s : quadrant == 1 ? c : quadrant == 2 ? -s : -c;
    const double cos_x = quadrant == 0 ? c : quadrant == 1 ? -s : quadrant == 2 ? -c : s;
    sine = float(sin_x);
    cosine = float(cos_x);
}
