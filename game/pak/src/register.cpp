/*
 * Collects the game functions this module provides into one static table and exposes it as a span.
 * Registration hands that table to the game's registry and hooks the save-data replacement
 * callback to forget_cached_page_table, so the cached page table is dropped whenever the save data
 * is replaced.
 */
#include <game/pak/functions.h>
#include <game/pak/service.h>

#include <vantor/save.h>

namespace game::pak {

namespace {
// Static storage, so the span that functions() returns stays valid for the whole run; the list
// holds 33 entries.
const FunctionEntry kFunctions[] = {
    GAME_FUNCTION(80039B80), GAME_FUNCTION(80039C24), GAME_FUNCTION(8003A33C), GAME_FUNCTION(8003A284),
    GAME_FUNCTION(80039640), GAME_FUNCTION(80039910), GAME_FUNCTION(80039838), GAME_FUNCTION(80039F54),
    GAME_FUNCTION(80039C68), GAME_FUNCTION(8003A0B8), GAME_FUNCTION(80041130), GAME_FUNCTION(80041590),
    GAME_FUNCTION(800416E8), GAME_FUNCTION(80039270), GAME_FUNCTION(80038640), GAME_FUNCTION(8003894C),
    GAME_FUNCTION(80038A70), GAME_FUNCTION(80038C1C), GAME_FUNCTION(80038C90), GAME_FUNCTION(800390D0),
    GAME_FUNCTION(80039430), GAME_FUNCTION(80039540), GAME_FUNCTION(8002D644), GAME_FUNCTION(8002AAA0),
    GAME_FUNCTION(8002AB0C), GAME_FUNCTION(8002ABA4), GAME_FUNCTION(8002B234), GAME_FUNCTION(8002B4A4),
    GAME_FUNCTION(8002D790), GAME_FUNCTION(8002D814), GAME_FUNCTION(8002D8C0), GAME_FUNCTION(8002D9A8),
    GAME_FUNCTION(8002E630),
};
} // namespace

// The span's size comes from the array itself, so adding an entry to the table needs no other
// change here.
std::span<const FunctionEntry> functions() {
    return kFunctions;
}

// Both steps happen on each call: the table is registered first, then the callback is installed.
void register_functions() {
    game::register_functions(kFunctions);
    // Another save file brings another pak, whose blank ID block may equal the old one's.
    vantor::set_save_data_replaced_callback(&forget_cached_page_table);
}

} // namespace game::pak
