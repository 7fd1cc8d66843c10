#pragma once
// The screen states' routines, the scene start and the game flow, the front-end menu engine,
// the main menu and the player selection, and the dialogs with the pause and menu actions.
#include <span>

#include <game/kit.h>

// The menu actions that go to game state k (0..37), 0x1C bytes apart.
#define SCREENS_GAME_STATE_ACTIONS(X)                                                                                  \
    X(8005BD9C, 0)                                                                                                     \
    X(8005BDB8, 1)                                                                                                     \
    X(8005BDD4, 2)                                                                                                     \
    X(8005BDF0, 3)                                                                                                     \
    X(8005BE0C, 4)                                                                                                     \
    X(8005BE28, 5)                                                                                                     \
    X(8005BE44, 6)                                                                                                     \
    X(8005BE60, 7)                                                                                                     \
    X(8005BE7C, 8)                                                                                                     \
    X(8005BE98, 9)                                                                                                     \
    X(8005BEB4, 10)                                                                                                    \
    X(8005BED0, 11)                                                                                                    \
    X(8005BEEC, 12)                                                                                                    \
    X(8005BF08, 13)                                                                                                    \
    X(8005BF24, 14)                                                                                                    \
    X(8005BF40, 15)                                                                                                    \
    X(8005BF5C, 16)                                                                                                    \
    X(8005BF78, 17)                                                                                                    \
    X(8005BF94, 18)                                                                                                    \
    X(8005BFB0, 19)                                                                                                    \
    X(8005BFCC, 20)                                                                                                    \
    X(8005BFE8, 21)                                                                                                    \
    X(8005C004, 22)                                                                                                    \
    X(8005C020, 23)                                                                                                    \
    X(8005C03C, 24)                                                                                                    \
    X(8005C058, 25)                                                                                                    \
    X(8005C074, 26)                                                                                                    \
    X(8005C090, 27)                                                                                                    \
    X(8005C0AC, 28)                                                                                                    \
    X(8005C0C8, 29)                                                                                                    \
    X(8005C0E4, 30)                                                                                                    \
    X(8005C100, 31)                                                                                                    \
    X(8005C11C, 32)                                                                                                    \
    X(8005C138, 33)                                                                                                    \
    X(8005C154, 34)                                                                                                    \
    X(8005C170, 35)                                                                                                    \
    X(8005C18C, 36)                                                                                                    \
    X(8005C1A8, 37)

extern "C" {
// Scene start, play start and screen entries.
void func_80056CEC(uint8_t* rdram, MipsContext* ctx); // starts scene a0 with flow byte a1
void func_80056CBC(uint8_t* rdram, MipsContext* ctx); // the same through func_80056CA0
void func_80056CA0(uint8_t* rdram, MipsContext* ctx); // mode handler: scene start
void func_80056D1C(uint8_t* rdram, MipsContext* ctx); // mode handler: scene start
void func_80057978(uint8_t* rdram, MipsContext* ctx); // play entry
void func_80057A18(uint8_t* rdram, MipsContext* ctx); // start-up text box
void func_80057A88(uint8_t* rdram, MipsContext* ctx); // new play
void func_80057AB8(uint8_t* rdram, MipsContext* ctx); // continued play after a load
void func_80057AE4(uint8_t* rdram, MipsContext* ctx); // return to play after a save
void func_80057B88(uint8_t* rdram, MipsContext* ctx); // demo play
void func_8006D12C(uint8_t* rdram, MipsContext* ctx); // main menu entry (also state 1)
void func_8006D16C(uint8_t* rdram, MipsContext* ctx); // menu backdrop entry
void func_80059318(uint8_t* rdram, MipsContext* ctx); // screen after the text-set choice
void func_8005A994(uint8_t* rdram, MipsContext* ctx); // scrolling text entry
void func_8005A340(uint8_t* rdram, MipsContext* ctx); // logo sequence entry
void func_8005A6C0(uint8_t* rdram, MipsContext* ctx); // text-set choice entry
void func_80003F94(uint8_t* rdram, MipsContext* ctx); // forgets the pressed buttons
// Dialogs, pause and menu actions.
void func_8005BC54(uint8_t* rdram, MipsContext* ctx); // opens dialog a0
void func_8005BA70(uint8_t* rdram, MipsContext* ctx); // closes the dialog
void func_8005BD20(uint8_t* rdram, MipsContext* ctx); // leaves a menu
void func_8005C564(uint8_t* rdram, MipsContext* ctx); // pause toggle, a0 = which dialog
void func_8005C960(uint8_t* rdram, MipsContext* ctx); // pause request
void func_8005BD68(uint8_t* rdram, MipsContext* ctx); // goes to game state a0
#define SCREENS_DECLARE_ACTION(hex, k) void func_##hex(uint8_t* rdram, MipsContext* ctx);
SCREENS_GAME_STATE_ACTIONS(SCREENS_DECLARE_ACTION)
#undef SCREENS_DECLARE_ACTION
void func_8005C2A4(uint8_t* rdram, MipsContext* ctx); // opens the pause dialog
void func_8005C2C4(uint8_t* rdram, MipsContext* ctx);
void func_8005C2E4(uint8_t* rdram, MipsContext* ctx);
void func_8005C304(uint8_t* rdram, MipsContext* ctx);
void func_8005C324(uint8_t* rdram, MipsContext* ctx);
void func_8005C344(uint8_t* rdram, MipsContext* ctx);
void func_8005C364(uint8_t* rdram, MipsContext* ctx);
void func_8005C424(uint8_t* rdram, MipsContext* ctx);
void func_8005C4A0(uint8_t* rdram, MipsContext* ctx);
void func_8005C4C0(uint8_t* rdram, MipsContext* ctx);
void func_8005C4E0(uint8_t* rdram, MipsContext* ctx);
void func_8005C500(uint8_t* rdram, MipsContext* ctx);
void func_8005C384(uint8_t* rdram, MipsContext* ctx); // scene 0, flow 1
void func_8005C3AC(uint8_t* rdram, MipsContext* ctx); // scene 1, flow 1
void func_8005C3D4(uint8_t* rdram, MipsContext* ctx); // scene 10, flow 1
void func_8005C3FC(uint8_t* rdram, MipsContext* ctx); // scene 11, flow 1
void func_8005C1C4(uint8_t* rdram, MipsContext* ctx); // back to the main menu
void func_8005C20C(uint8_t* rdram, MipsContext* ctx); // leaves the level
void func_8005C284(uint8_t* rdram, MipsContext* ctx); // mode switch to func_8005C1C4
void func_8005C520(uint8_t* rdram, MipsContext* ctx); // mode switch to the save screen
void func_8005C444(uint8_t* rdram, MipsContext* ctx); // option menu
void func_8005C540(uint8_t* rdram, MipsContext* ctx); // leaves the menu, start-up text box
// Menu engine.
void func_80058938(uint8_t* rdram, MipsContext* ctx); // creates a text item
void func_800589C0(uint8_t* rdram, MipsContext* ctx); // builds menu a0, direction a1
void func_80058790(uint8_t* rdram, MipsContext* ctx); // cursor := first selectable from a0
void func_80058C98(uint8_t* rdram, MipsContext* ctx); // frees the text items
void func_80058CC8(uint8_t* rdram, MipsContext* ctx); // sends the items away
void func_80058D18(uint8_t* rdram, MipsContext* ctx); // pushes the current menu
void func_80058D58(uint8_t* rdram, MipsContext* ctx); // enters the submenu
void func_800575E0(uint8_t* rdram, MipsContext* ctx); // action: enter the submenu
void func_80058DC8(uint8_t* rdram, MipsContext* ctx); // back to the previous menu
void func_80057BE0(uint8_t* rdram, MipsContext* ctx); // action: back
void func_80058E54(uint8_t* rdram, MipsContext* ctx); // per-frame movement
void func_80058F18(uint8_t* rdram, MipsContext* ctx); // per-frame input
void func_80057CA0(uint8_t* rdram, MipsContext* ctx); // easing, snaps within 512
void func_80057CE0(uint8_t* rdram, MipsContext* ctx); // easing, snaps within 2
void func_80058758(uint8_t* rdram, MipsContext* ctx); // empty action
void func_80058760(uint8_t* rdram, MipsContext* ctx); // empty action
void func_80058768(uint8_t* rdram, MipsContext* ctx); // option table shows layout byte 1
void func_8005877C(uint8_t* rdram, MipsContext* ctx); // option table shows layout byte 2
// Main menu and shared drawing.
void func_8005857C(uint8_t* rdram, MipsContext* ctx); // update of state 24
void func_80058BA0(uint8_t* rdram, MipsContext* ctx); // main menu set-up
void func_800582E8(uint8_t* rdram, MipsContext* ctx); // draw of state 24
void func_8005AD3C(uint8_t* rdram, MipsContext* ctx); // draw of state 31
void func_8005AE3C(uint8_t* rdram, MipsContext* ctx); // update of state 31 (empty)
void func_800587DC(uint8_t* rdram, MipsContext* ctx); // draws the text items and sparkles
void func_80057F40(uint8_t* rdram, MipsContext* ctx); // highlighted letter-model text
void func_80058148(uint8_t* rdram, MipsContext* ctx); // letter-model text
void func_80057D20(uint8_t* rdram, MipsContext* ctx); // glyph index table
void func_80057D78(uint8_t* rdram, MipsContext* ctx); // frees the sparkles
void func_80057D9C(uint8_t* rdram, MipsContext* ctx); // starts a sparkle
void func_80057ED8(uint8_t* rdram, MipsContext* ctx); // ages the sparkles
void func_80057E00(uint8_t* rdram, MipsContext* ctx); // draws the sparkles
void func_80057C24(uint8_t* rdram, MipsContext* ctx); // model fade opening
void func_80057C50(uint8_t* rdram, MipsContext* ctx); // model fade closing
void func_80057C7C(uint8_t* rdram, MipsContext* ctx); // screen fade-out and model fade closing
void func_800575FC(uint8_t* rdram, MipsContext* ctx); // keeps the menu music playing
// Player selection.
void func_80059C50(uint8_t* rdram, MipsContext* ctx); // action: player selection entry
void func_80059FD4(uint8_t* rdram, MipsContext* ctx); // update of state 27
void func_80059CE4(uint8_t* rdram, MipsContext* ctx); // draw of state 27
// Controller-pak screens and the save block.
void func_8005AE58(uint8_t* rdram, MipsContext* ctx); // appends a message line at x 20
void func_8005AEE4(uint8_t* rdram, MipsContext* ctx); // appends a centred message line
void func_8005B018(uint8_t* rdram, MipsContext* ctx); // draws the message screen
void func_8005B438(uint8_t* rdram, MipsContext* ctx); // draw of state 9
void func_8005B608(uint8_t* rdram, MipsContext* ctx); // draw of state 10
void func_8006CF68(uint8_t* rdram, MipsContext* ctx); // update of state 23
void func_8006D018(uint8_t* rdram, MipsContext* ctx); // update of state 25
void func_8006CFBC(uint8_t* rdram, MipsContext* ctx); // draw of state 25
void func_8005B3B4(uint8_t* rdram, MipsContext* ctx); // action: load screen
void func_8005B47C(uint8_t* rdram, MipsContext* ctx); // update of state 9
void func_8005B55C(uint8_t* rdram, MipsContext* ctx); // mode handler: save screen
void func_8005B624(uint8_t* rdram, MipsContext* ctx); // update of state 10
void func_8005B178(uint8_t* rdram, MipsContext* ctx); // builds the save block
void func_8005B298(uint8_t* rdram, MipsContext* ctx); // applies a loaded save block
void func_80057644(uint8_t* rdram, MipsContext* ctx); // fills the progress record's save fields
void func_8005770C(uint8_t* rdram, MipsContext* ctx); // applies the progress record's save fields
// Logo, text-set choice, scrolling text and the title.
void func_8005A528(uint8_t* rdram, MipsContext* ctx); // update of state 28
void func_8005A3BC(uint8_t* rdram, MipsContext* ctx); // draw of state 28
void func_8005A86C(uint8_t* rdram, MipsContext* ctx); // update of state 30
void func_8005A718(uint8_t* rdram, MipsContext* ctx); // draw of state 30
void func_800B7378(uint8_t* rdram, MipsContext* ctx); // picture fix-up of the state-30 draw
void func_8005AC58(uint8_t* rdram, MipsContext* ctx); // update of state 29
void func_8005AA04(uint8_t* rdram, MipsContext* ctx); // draw of state 29
void func_80059A08(uint8_t* rdram, MipsContext* ctx); // update of state 26
void func_80059400(uint8_t* rdram, MipsContext* ctx); // draw of state 26
// Option menu.
void func_80057070(uint8_t* rdram, MipsContext* ctx); // the option menu, once a frame
void func_80056EB0(uint8_t* rdram, MipsContext* ctx); // resets the root option menu words
void func_80056ECC(uint8_t* rdram, MipsContext* ctx); // applies the option values
}

namespace game::screens {

std::span<const FunctionEntry> functions();
void register_functions();

} // namespace game::screens
