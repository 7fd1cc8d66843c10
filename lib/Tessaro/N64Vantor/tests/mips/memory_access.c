/* Loads and stores at every byte offset, as gcc compiles them for the console's CPU:
   unaligned words through lwl/lwr and swl/swr, halfwords and signed bytes. */
struct __attribute__((packed)) unaligned_word {
    unsigned value;
};

static unsigned char buffer[16];

static void fill(void) {
    for (int i = 0; i < 16; i++) {
        buffer[i] = (unsigned char)(0x81 + 0x11 * i);
    }
}

unsigned load_unaligned(unsigned offset) {
    fill();
    return ((struct unaligned_word*)(buffer + offset))->value;
}

unsigned store_unaligned(unsigned offset, unsigned value, unsigned word_index) {
    for (int i = 0; i < 16; i++) {
        buffer[i] = 0;
    }
    ((struct unaligned_word*)(buffer + offset))->value = value;
    return ((unsigned*)buffer)[word_index];
}

int load_signed_byte(unsigned offset) {
    fill();
    return (signed char)buffer[offset];
}

int load_signed_half(unsigned offset) {
    fill();
    return *(short*)(buffer + offset);
}
