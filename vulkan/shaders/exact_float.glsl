// Float quotients and roots as the processor's IEEE operations give them:
// taken in double and rounded once to float, which is exact for both (a
// device's own float division and root may be a few units in the last place
// off).
float divide_float(float a, float b) {
    precise double q = double(a) / double(b);
    return float(q);
}

float sqrt_float(float a) {
    precise double r = sqrt(double(a));
    return float(r);
}
