/* What load_b's other imports are under qemu (load_a.c gives add3): the configured
   level of the game-start test (40), the game's word, and an event that does nothing. */
unsigned vantor_get_config_u32(const char* option) {
    (void)option;
    return 40;
}

unsigned game_word = 0xCAFEF00D;

void tick(unsigned value) {
    (void)value;
}
