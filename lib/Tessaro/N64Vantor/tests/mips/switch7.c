/* A switch of seven cases that gcc -O2 compiles to a jump table, and a few functions
   that touch the mod's own data. */
static const int weights[4] = {3, 5, 7, 11};
int counter;

int switch7(int selector, int value) {
    switch (selector) {
    case 0: return value + 1;
    case 1: return value * 3;
    case 2: return value - 7;
    case 3: return value ^ 0x55;
    case 4: return value << 2;
    case 5: return weights[value & 3];
    case 6: counter += value; return counter;
    default: return -1;
    }
}

unsigned long long multiply_wide(unsigned a, unsigned b) {
    return (unsigned long long)a * b;
}
