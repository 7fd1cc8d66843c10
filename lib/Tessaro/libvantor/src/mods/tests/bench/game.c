/* The test game's functions F and G as the cartridge holds them: the game's host code
   stands for them, and hooks make the mod system translate G again from these bytes.
   Both are leaves without absolute addresses, so they run wherever the section lies.
   G starts 0x40 bytes into the section (the mods' descriptions name it there). */
int game_f(int x) {
    return 2 * x + 1;
}

__attribute__((aligned(64))) int game_g(int a, int b) {
    int r = 0;
    while (b > 0) {
        r += a ^ b;
        b >>= 1;
    }
    return r - a;
}
