#pragma once
// Stand-ins for the front end's dialog and level routines that the message box and the
// pause step call: start a level, close and open a dialog, and the pause toggle. Each does
// what those steps rely on, and each has a check that runs against whatever function stands
// at its address (the stand-in here, or the real translation once it exists).
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace draw_testing {

inline constexpr uint32_t kStartLevel = 0x80056CEC, kCloseDialog = 0x8005BA70, kOpenDialog = 0x8005BC54;
inline constexpr uint32_t kPauseToggle = 0x8005C960;

class DialogFakes {
public:
    struct Level {
        uint32_t level, mode;
        bool operator==(const Level&) const = default;
    };

    // Registers the four stand-ins; the pause toggle opens `pause_dialog`.
    explicit DialogFakes(uint32_t pause_dialog = 0x8009DB9C);

    std::vector<Level> levels;          // levels started
    std::vector<uint32_t> closes;       // a0 of each close
    std::vector<uint32_t> opens;        // the dialog of each open
    std::vector<uint8_t> toggle_player; // the dialog player byte at each pause toggle

private:
    uint32_t pause_dialog_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// Each check expects a fresh memory image and reports through GoogleTest.
void start_level_contract(uint8_t* rdram, MipsContext& ctx);  // func_80056CEC
void close_dialog_contract(uint8_t* rdram, MipsContext& ctx); // func_8005BA70
void open_dialog_contract(uint8_t* rdram, MipsContext& ctx);  // func_8005BC54
void pause_toggle_contract(uint8_t* rdram, MipsContext& ctx); // func_8005C960

} // namespace draw_testing
