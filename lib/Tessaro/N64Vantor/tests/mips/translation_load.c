/* A mod of a few thousand instructions for the translation benchmark: the same handful
   of shapes (loops, a switch, calls, byte loads, division) in many variants. */
#define VARIANT(n)                                                                      \
    int mix_##n(int a, int b) {                                                         \
        int s = 0;                                                                      \
        for (int i = 0; i < b; i++) {                                                   \
            s += (a ^ i) * (n + 3);                                                     \
            if (s > 1000 * n) {                                                         \
                s >>= 1;                                                                \
            }                                                                           \
        }                                                                               \
        return s;                                                                       \
    }                                                                                   \
    int pick_##n(int k, int v) {                                                        \
        switch (k) {                                                                    \
        case 0: return v + n;                                                           \
        case 1: return v * (n + 2);                                                     \
        case 2: return v - n;                                                           \
        case 3: return v ^ (n * 77);                                                    \
        case 4: return v << (n & 7);                                                    \
        case 5: return mix_##n(v, n);                                                   \
        case 6: return v / (k + n);                                                     \
        default: return -n;                                                             \
        }                                                                               \
    }                                                                                   \
    unsigned walk_##n(const unsigned char* p, unsigned len) {                           \
        unsigned h = n;                                                                 \
        for (unsigned i = 0; i < len; i++) {                                            \
            h = h * 31 + p[i] + (unsigned)pick_##n((int)(i & 7), (int)h);               \
        }                                                                               \
        return h;                                                                       \
    }

/* Pastes m before each digit: TEN(1) gives VARIANT(10) through VARIANT(19). Each variant defines
   mix, pick and walk, so each TEN adds 30 functions. The constants follow n: for n = 10, mix
   multiplies by 13 and halves once s passes 10000, and pick's case 6 divides by k + 10. */
#define TEN(m) VARIANT(m##0) VARIANT(m##1) VARIANT(m##2) VARIANT(m##3) VARIANT(m##4) \
               VARIANT(m##5) VARIANT(m##6) VARIANT(m##7) VARIANT(m##8) VARIANT(m##9)

/* Three groups give n from 10 to 39, which is 90 functions. walk calls pick with i & 7, so all
   eight branches of its switch are reached, including the default for 7. Case 5 calls mix, so the
   mod also holds calls between functions, as well as byte loads and a division in every variant. */
TEN(1)
TEN(2)
TEN(3)
