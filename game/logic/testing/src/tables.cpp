/*
 * Writes message, level, greeting, button-sequence and progress tables into emulated RDRAM for
 * tests. MessageTable places NUL-terminated texts one after another from a start address and fills
 * 12-byte entries with the style and text pointer. use() then points the game's message table word
 * at it. The free functions write their tables at fixed addresses.
 */
#include <game/logic/testing/tables.h>

#include <game/kit.h>
#include <game/logic/routines.h>

namespace game::logic::testing {

using namespace game::routines;

MessageTable::MessageTable(uint8_t* rdram, uint32_t table, uint32_t texts)
    : rdram_(rdram), table_(table), next_(texts) {}

uint32_t MessageTable::add(uint32_t number, const std::string& text, uint16_t style) {
    uint8_t* rdram = rdram_;
    const uint32_t at = next_;
    // The loop runs one past the end to write the closing 0. '|' is stored as 0xFF, the byte the
    // message layout uses for a line break, and text() maps it back.
    for (uint32_t i = 0; i <= text.size(); i++) {
        const uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        MEM_BU(at + i) = c == '|' ? 0xFF : c;
    }
    // The next text starts at the next 4-byte boundary after the terminator: a 5-character text at
    // 0x100 ends at 0x105, and the next starts at 0x108.
    next_ = (at + static_cast<uint32_t>(text.size()) + 4) & ~3u;
    // Adding the same number twice overwrites the entry; the earlier text stays in memory
    // unreferenced.
    MEM_HU(table_ + 12 * number) = style;
    MEM_WU(table_ + 12 * number + 4) = at;
    return at;
}

std::string MessageTable::text(uint32_t number) const {
    uint8_t* rdram = rdram_;
    std::string out;
    for (uint32_t at = MEM_WU(table_ + 12 * number + 4); MEM_BU(at) != 0; at++) {
        out += MEM_BU(at) == 0xFF ? '|' : static_cast<char>(MEM_BU(at));
    }
    return out;
}

void MessageTable::use() const {
    uint8_t* rdram = rdram_;
    MEM_WU(kMessageTableWord) = table_;
}

void write_levels(uint8_t* rdram, const std::vector<LevelEntry>& levels) {
    for (uint32_t i = 0; i < levels.size(); i++) {
        MEM_W(kLevelList + 4 * i) = levels[i].game_state;
        const uint32_t entry = kLevelTable + 16 * i;
        MEM_W(entry) = levels[i].pickup_set;
        MEM_W(entry + 4) = levels[i].rule;
        MEM_W(entry + 8) = levels[i].value;
    }
}

void write_greeting(uint8_t* rdram, int32_t game_state, int16_t first_message, uint16_t sound) {
    // Entries start at game state 7: state 7 uses the first 4-byte entry, and state 9 uses the
    // third.
    const uint32_t entry = kGreetingTable + 4 * static_cast<uint32_t>(game_state - 7);
    MEM_H(entry) = first_message;
    MEM_HU(entry + 2) = sound;
}

void write_sequence(uint8_t* rdram, uint32_t entry, const std::vector<uint16_t>& buttons, uint32_t where) {
    for (uint32_t i = 0; i < buttons.size(); i++) MEM_HU(where + 2 * i) = buttons[i];
    // The button list ends with 0xFFFF right after its last entry. The 12-byte sequence record
    // points at it, and its other halfword and word start at 0.
    MEM_HU(where + 2 * static_cast<uint32_t>(buttons.size())) = 0xFFFF;
    const uint32_t record = kSequences + 12 * entry;
    MEM_WU(record) = where;
    MEM_HU(record + 4) = 0;
    MEM_WU(record + 8) = 0;
}

void place_progress_record(uint8_t* rdram, uint32_t record) {
    MEM_WU(kProgressWord) = record;
}

} // namespace game::logic::testing
