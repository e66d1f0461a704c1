// The trigonometry of the turbid sampler, the port of
// common/turbid/sampling/turbid_sampling_trig.h: the same operations in the
// same order, so the same bits. Its acos is acos_of_float of
// double_math.glsl, which the processor's header follows. Include after
// exact_float.glsl and double_math.glsl.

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

// The port of sampling_coarse_atan2, the point test's atan2; the quotient as
// the processor's IEEE float division gives it.
float sampling_coarse_atan2(float y, float x) {
    const float kPiF = 3.14159274;
    const float kHalfPiF = 1.57079637;
    const float ax = abs(x), ay = abs(y);
    precise float a;
    if (y == 0.0) {
        a = sign_bit(x) ? kPiF : 0.0;
    } else if (ax == 0.0) {
        a = kHalfPiF;
    } else {
        const bool steep = ay > ax;
        const float r = steep ? divide_float(ax, ay) : divide_float(ay, ax);
        precise float r2 = r * r;
        precise float p = -0.01172120;
        p = p * r2 + 0.05265332;
        p = p * r2 - 0.11643287;
        p = p * r2 + 0.19354346;
        p = p * r2 - 0.33262347;
        p = p * r2 + 0.99997726;
        a = p * r;
        if (steep) a = kHalfPiF - a;
        if (x < 0.0) a = kPiF - a;
    }
    return sign_bit(y) ? -a : a;
}
