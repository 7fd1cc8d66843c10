/* Bench mod A of the game-start load: exports add3 and declares the event tick. */
void tick(unsigned value); /* an event of this mod (load_a.desc) */

unsigned add3(unsigned x) {
    return x + 3;
}

void fire_tick(unsigned value) {
    tick(value);
}
