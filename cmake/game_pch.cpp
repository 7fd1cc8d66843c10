// Carries the precompiled header of the game's kit that every game-code target reuses.
