/* Bench mod B of the game-start load: imports A's add3 and a configuration export,
   listens to A's tick and reads a word of the game's data. */
unsigned add3(unsigned x);
unsigned vantor_get_config_u32(const char* option);
extern unsigned game_word; /* a word of the game's main section (load_b.desc) */

static unsigned last_tick;

unsigned add3_twice_plus_level(unsigned x) {
    return add3(add3(x)) + vantor_get_config_u32("level");
}

unsigned read_game_word(void) {
    return game_word;
}

void on_tick(unsigned value) {
    last_tick = value;
}

unsigned last_tick_value(void) {
    return last_tick;
}
