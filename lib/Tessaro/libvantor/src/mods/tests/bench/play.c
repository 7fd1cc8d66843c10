/* The playing mod: replaces the game's F, hooks G at entry and at return, exports
   play_twice, triggers the event scored and reads its configured level. Hooks and the
   replacement write into a log in game memory: a count, then the words. */
unsigned vantor_get_config_u32(const char* option);
int vantorhook_get_return_s32(void);
void scored(int value, int level); /* this mod's event */
extern volatile unsigned hook_log[];

static void log_word(unsigned w) {
    unsigned n = hook_log[0];
    hook_log[1 + n] = w;
    hook_log[0] = n + 1;
}

int play_f(int x) {
    int level = (int)vantor_get_config_u32("level");
    scored(x, level);
    return x * 10 + level;
}

int play_twice(int x) {
    return 2 * x;
}

void play_g_enter(int a, int b) {
    (void)b;
    log_word(0xA1000000u | ((unsigned)a & 0xFFFFu));
}

void play_g_leave(void) {
    log_word(0xA2000000u);
    log_word((unsigned)vantorhook_get_return_s32());
}
