/*
 * Runs the shell with one game entry and its code sections.
 */
#include "shell.h"
#include "tamsel_entry.h"

int main(int argc, char** argv) {
    shell::ShellSetup setup;
    setup.games.push_back(shell::tamsel_game_entry());
    setup.code_sections = shell::tamsel_code_sections();
    return shell::run(argc, argv, setup);
}
