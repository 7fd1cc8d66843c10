#pragma once
// Builders of the game data that the progress, message and mode-switch routines read:
// message tables with their texts, the level list and level table, the greeting table
// and the button sequences. Each writes only what it is given.
#include <cstdint>
#include <string>
#include <vector>

namespace game::logic::testing {

// A message table at `table` (12-byte entries) whose texts are stored from `texts` on;
// `use` points the message-table word at it.
class MessageTable {
public:
    MessageTable(uint8_t* rdram, uint32_t table = 0x80310000, uint32_t texts = 0x80312000);
    // Message `number` with `text` ('|' stands for the line break 0xFF) and style halfword.
    uint32_t add(uint32_t number, const std::string& text, uint16_t style = 0);
    // The text of message `number` as it is now in memory, breaks shown as '|'.
    std::string text(uint32_t number) const;
    void use() const;
    uint32_t table() const { return table_; }

private:
    uint8_t* rdram_;
    uint32_t table_;
    uint32_t next_;
};

struct LevelEntry {
    int32_t game_state;
    int32_t pickup_set = 0;
    int32_t rule = 0; // 1 collection bits, 2 completed level, else open
    int32_t value = 0;
};
// The level list (game state per index) and the level table, in index order.
void write_levels(uint8_t* rdram, const std::vector<LevelEntry>& levels);

// Greeting entry of a game state (7..37).
void write_greeting(uint8_t* rdram, int32_t game_state, int16_t first_message, uint16_t sound);

// Button sequence `entry` (0..8): its halfwords followed by 0xFFFF, stored at `where`.
void write_sequence(uint8_t* rdram, uint32_t entry, const std::vector<uint16_t>& buttons, uint32_t where);

// A progress record at `record`, named by the progress word.
void place_progress_record(uint8_t* rdram, uint32_t record = 0x80320000);

} // namespace game::logic::testing
