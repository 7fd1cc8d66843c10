/* The listening mod: imports the playing mod's play_twice, listens to its event scored
   and hooks the game's G at entry and at return, writing into the same log. */
int play_twice(int x);
extern volatile unsigned hook_log[];

static void log_word(unsigned w) {
    unsigned n = hook_log[0];
    hook_log[1 + n] = w;
    hook_log[0] = n + 1;
}

void on_scored(int value, int level) {
    log_word(0xC0000000u);
    log_word((unsigned)value);
    log_word((unsigned)level);
    log_word((unsigned)play_twice(value));
}

void listen_g_enter(int a, int b) {
    (void)a;
    log_word(0xB1000000u | ((unsigned)b & 0xFFFFu));
}

void listen_g_leave(void) {
    log_word(0xB2000000u);
}
