/* Float code as gcc compiles it for the console's CPU: single and double arithmetic,
   square roots, conversions both ways, compares that steer branches, constants from
   the mod's data, and conversions in a rounding mode the function writes itself. */
float add_f(float a, float b) { return a + b; }
float sub_f(float a, float b) { return a - b; }
float mul_f(float a, float b) { return a * b; }
float div_f(float a, float b) { return a / b; }
double add_d(double a, double b) { return a + b; }
double sub_d(double a, double b) { return a - b; }
double mul_d(double a, double b) { return a * b; }
double div_d(double a, double b) { return a / b; }

/* The instruction itself: the C library's sqrtf is not part of a mod. */
float sqrt_f(float a) {
    float r;
    __asm__("sqrt.s %0, %1" : "=f"(r) : "f"(a));
    return r;
}
double sqrt_d(double a) {
    double r;
    __asm__("sqrt.d %0, %1" : "=f"(r) : "f"(a));
    return r;
}

float float_of_int(int v) { return (float)v; }
double double_of_int(int v) { return (double)v; }
int int_of_float(float v) { return (int)v; }
int int_of_double(double v) { return (int)v; }
double widen(float v) { return v; }
float narrow(double v) { return (float)v; }

/* Ordered compares with the branch inverted, as gcc writes them. */
int less_f(float a, float b) { return a < b ? 10 : 20; }
int not_at_least_f(float a, float b) { return !(a >= b) ? 1 : 2; }
int equal_f(float a, float b) { return a == b ? 5 : 6; }
int at_most_d(double a, double b) {
    if (a <= b) {
        return 3;
    }
    return 4;
}

float polynomial(float x) { return ((x * 0.5f + 1.25f) * x - 3.0f) * x + 0.125f; }
double mean_of_squares(double a, double b) { return (a * a + b * b) / 2.0; }

/* A loop whose float condition steers the branch back. */
int steps_to_reach(float start, float limit) {
    int steps = 0;
    while (start < limit && steps < 1000) {
        start = start * 1.5f + 0.25f;
        steps++;
    }
    return steps;
}

static void write_mode(unsigned mode) { __asm__ volatile("ctc1 %0, $31" : : "r"(mode)); }

int convert_in_mode(float v, unsigned mode) {
    int out;
    write_mode(mode);
    __asm__ volatile("cvt.w.s $f0, %1\n\tmfc1 %0, $f0" : "=r"(out) : "f"(v) : "$f0");
    return out;
}

int truncate_in_mode(float v, unsigned mode) {
    int out;
    write_mode(mode);
    __asm__ volatile("trunc.w.s $f0, %1\n\tmfc1 %0, $f0" : "=r"(out) : "f"(v) : "$f0");
    return out;
}

int convert_double_in_mode(double v, unsigned mode) {
    int out;
    write_mode(mode);
    __asm__ volatile("cvt.w.d $f0, %1\n\tmfc1 %0, $f0" : "=r"(out) : "f"(v) : "$f0", "$f1");
    return out;
}
