#pragma once
// The game shell's start-up: prepares the process, registers the games and hands
// everything the runtime needs to the runtime start.
#include <vector>

#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/start.h>

namespace shell {

inline constexpr const char* kProgramId = "TamselVantored";
inline constexpr const char* kProgramVersion = "0.1.0";
inline constexpr const char* kLogFileName = "tamsel-log.txt";
inline constexpr const char* kControllerDatabase = "vantorcontrollerdb.txt";

// What a program built on the shell brings: its games, and changes to the callback
// sets (test programs replace the message box, for example).
struct ShellSetup {
    std::vector<vantor::GameEntry> games;
    void (*adjust)(vantor::StartParameters& params) = nullptr;
};

// The program's main: returns its exit status.
int run(int argc, char** argv, const ShellSetup& setup);

// The start parameters with the shell's callback sets.
vantor::StartParameters make_start_parameters(int argc, char** argv, const vantor::Version& version);

} // namespace shell
