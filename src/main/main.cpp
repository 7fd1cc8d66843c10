#include "shell.h"
#include "tamsel_entry.h"

int main(int argc, char** argv) {
    shell::ShellSetup setup;
    setup.games.push_back(shell::tamsel_game_entry());
    return shell::run(argc, argv, setup);
}
