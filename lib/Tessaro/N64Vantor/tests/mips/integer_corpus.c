/* Integer code as gcc compiles it for the console's CPU: division, variable shifts,
   loops, recursion, calls between functions and through a table of pointers, data of
   the mod's own sections. */
typedef unsigned long long u64;

/* The quotient in the high word of the result, the remainder in the low word. */
u64 divide(int a, int b) {
    return ((u64)(unsigned)(a / b) << 32) | (unsigned)(a % b);
}

u64 divide_unsigned(unsigned a, unsigned b) {
    return ((u64)(a / b) << 32) | (a % b);
}

u64 multiply_signed(int a, int b) {
    return (u64)((long long)a * b);
}

/* Shift counts past 31 are taken modulo 32 by the CPU. */
unsigned shift_left(unsigned value, unsigned count) {
    return value << count;
}

int shift_right_arithmetic(int value, unsigned count) {
    return value >> count;
}

unsigned shift_right_logical(unsigned value, unsigned count) {
    return value >> count;
}

unsigned sum_of_squares(unsigned n) {
    unsigned sum = 0;
    for (unsigned i = 1; i <= n; i++) {
        sum += i * i;
    }
    return sum;
}

int count_bits(unsigned value) {
    int count = 0;
    while (value != 0) {
        count += value & 1;
        value >>= 1;
    }
    return count;
}

/* Finds the first element equal to key, from the end. */
static const short samples[12] = {5, -3, 9, 120, -32768, 32767, 0, 7, 7, -1, 44, 2};
int find_last(int key) {
    int i = 12;
    while (--i >= 0 && samples[i] != key) {
    }
    return i;
}

__attribute__((noinline)) unsigned fibonacci(unsigned n) {
    return n < 2 ? n : fibonacci(n - 1) + fibonacci(n - 2);
}

__attribute__((noinline)) static int add_three(int v) {
    return v + 3;
}
__attribute__((noinline)) static int twice(int v) {
    return v * 2;
}
__attribute__((noinline)) static int negate(int v) {
    return -v;
}
__attribute__((noinline)) static int square(int v) {
    return v * v;
}

typedef int (*operation)(int);
static operation const operations[4] = {add_three, twice, negate, square};

/* Not a tail call: an indirect jump through an indexed table of addresses outside the
   function reads as a switch whose table cannot be sized, and is not translated. */
int apply(unsigned which, int value) {
    return operations[which & 3](value) + 1;
}

int apply_all(int value, unsigned rounds) {
    for (unsigned r = 0; r < rounds; r++) {
        for (int i = 0; i < 4; i++) {
            value = operations[i](value) ^ (int)r;
        }
    }
    return value;
}

int compose(int value) {
    return twice(add_three(value)) - negate(value);
}

int compare(int a, int b) {
    return (a < b) - (a > b);
}

int compare_unsigned(unsigned a, unsigned b) {
    return (a < b) - (a > b);
}

/* Bytes written to the mod's zero-filled data and read back as a checksum. */
static unsigned char scratch[32];
unsigned checksum(unsigned seed, unsigned length) {
    for (unsigned i = 0; i < length && i < sizeof(scratch); i++) {
        scratch[i] = (unsigned char)(seed >> (i & 7)) ^ (unsigned char)i;
    }
    unsigned sum = 0;
    for (unsigned i = 0; i < length && i < sizeof(scratch); i++) {
        sum = (sum << 5) + (sum >> 27) + (signed char)scratch[i];
    }
    return sum;
}
