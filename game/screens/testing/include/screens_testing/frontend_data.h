#pragma once
// Builds the front end's game data in the memory image: strings, menus with their entries
// and string tables, dialog definitions, the screens' string tables, the glyph tables and the
// scene kinds. Each piece is written where the game keeps it (or in a bump area for records
// reached through pointers), with every text set sharing one string table.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <vantor/memory.h>

namespace screens_testing {

class FrontendData {
public:
    struct Entry {
        std::string text;
        uint16_t kind = 0;       // 0 selectable, 1 heading, 2 dim
        uint32_t action = 0;     // game function on confirm (after each value change)
        uint32_t submenu = 0;    // for the submenu action
        uint32_t values = 0;     // menu record of the values, 0 = none
        uint32_t value_byte = 0; // address of the value byte
        uint32_t pre_action = 0;
        uint16_t flags = 0x2; // centred
        int16_t x = -1;
    };

    explicit FrontendData(uint8_t* rdram, uint32_t area = 0x80600000) : rdram_(rdram), next_(area) {}

    uint32_t string(const std::string& s) {
        const uint32_t at = take(static_cast<uint32_t>(s.size()) + 1);
        for (size_t i = 0; i < s.size(); i++) vantor::mem_bu(rdram_, at + uint32_t(i)) = uint8_t(s[i]);
        vantor::mem_bu(rdram_, at + uint32_t(s.size())) = 0;
        return at;
    }

    // A table of string addresses; returns its address.
    uint32_t strings(const std::vector<std::string>& texts) {
        const uint32_t table = take(4 * static_cast<uint32_t>(texts.size() + 1));
        for (size_t i = 0; i < texts.size(); i++) vantor::mem_wu(rdram_, table + 4 * uint32_t(i)) = string(texts[i]);
        vantor::mem_wu(rdram_, table + 4 * uint32_t(texts.size())) = 0;
        return table;
    }

    // A menu record at `at` (0: in the bump area) with its entries, strings for every text set
    // and a cursor byte holding `cursor`.
    uint32_t menu(uint32_t at, const std::vector<Entry>& entries, int16_t first_row = 40, uint8_t cursor = 0) {
        const uint32_t record = at != 0 ? at : take(0x28);
        const uint32_t array = take(28 * static_cast<uint32_t>(entries.size()));
        std::vector<std::string> texts;
        for (size_t i = 0; i < entries.size(); i++) {
            const Entry& e = entries[i];
            const uint32_t a = array + 28 * uint32_t(i);
            vantor::mem_hu(rdram_, a + 0x00) = e.flags;
            vantor::mem_hu(rdram_, a + 0x02) = uint16_t(e.x);
            vantor::mem_hu(rdram_, a + 0x04) = e.kind;
            vantor::mem_wu(rdram_, a + 0x08) = e.action;
            vantor::mem_wu(rdram_, a + 0x0C) = e.submenu;
            vantor::mem_wu(rdram_, a + 0x10) = e.values;
            vantor::mem_wu(rdram_, a + 0x14) = e.value_byte;
            vantor::mem_wu(rdram_, a + 0x18) = e.pre_action;
            texts.push_back(e.text);
        }
        const uint32_t table = strings(texts);
        vantor::mem_hu(rdram_, record + 0x00) = uint16_t(entries.size());
        vantor::mem_wu(rdram_, record + 0x04) = array;
        for (uint32_t t = 0; t < 6; t++) vantor::mem_wu(rdram_, record + 0x08 + 4 * t) = table;
        vantor::mem_hu(rdram_, record + 0x20) = uint16_t(first_row);
        const uint32_t cursor_byte = take(4);
        vantor::mem_bu(rdram_, cursor_byte) = cursor;
        vantor::mem_wu(rdram_, record + 0x24) = cursor_byte;
        return record;
    }

    // A list of values for a value entry.
    uint32_t values(const std::vector<std::string>& texts) {
        std::vector<Entry> entries;
        for (const std::string& t : texts) entries.push_back({.text = t});
        return menu(0, entries);
    }

    // A dialog definition at `at` with its actions, back dialog and the n + 1 strings (the
    // title first) for every text set.
    void dialog(uint32_t at, const std::vector<uint32_t>& actions, uint32_t back,
                const std::vector<std::string>& texts) {
        vantor::mem_bu(rdram_, at) = uint8_t(actions.size());
        const uint32_t list = take(4 * static_cast<uint32_t>(actions.size()) + 4);
        for (size_t i = 0; i < actions.size(); i++) vantor::mem_wu(rdram_, list + 4 * uint32_t(i)) = actions[i];
        vantor::mem_wu(rdram_, at + 4) = list;
        vantor::mem_wu(rdram_, at + 8) = back;
        const uint32_t table = strings(texts);
        for (uint32_t t = 0; t < 6; t++) vantor::mem_wu(rdram_, at + 0x0C + 4 * t) = table;
    }

    // A string table of the screens (hints and messages) for every text set at `tables`
    // (0x8009CC90 for the screens' own); returns the table.
    uint32_t screen_strings(const std::vector<std::string>& texts, uint32_t tables = 0x8009CC90) {
        const uint32_t table = strings(texts);
        for (uint32_t t = 0; t < 6; t++) vantor::mem_wu(rdram_, tables + 4 * t) = table;
        return table;
    }

    // The character list with each glyph's advance width and model (-1 for a blank).
    void glyphs(const std::string& characters, const std::vector<int8_t>& widths, const std::vector<int8_t>& models) {
        for (size_t g = 0; g < characters.size(); g++) {
            vantor::mem_bu(rdram_, 0x8009CA88 + uint32_t(g)) = uint8_t(characters[g]);
            vantor::mem_b(rdram_, 0x8009CBB4 + uint32_t(g)) = widths[g];
            vantor::mem_b(rdram_, 0x8009CB20 + uint32_t(g)) = models[g];
        }
        vantor::mem_bu(rdram_, 0x8009CA88 + uint32_t(characters.size())) = 0;
    }

    void scene_kinds(std::initializer_list<int8_t> kinds) {
        uint32_t i = 0;
        for (int8_t k : kinds) vantor::mem_b(rdram_, 0x8009AD40 + i++) = k;
    }

private:
    uint32_t take(uint32_t size) {
        const uint32_t at = next_;
        next_ += (size + 7) & ~7u;
        return at;
    }

    uint8_t* rdram_;
    uint32_t next_;
};

} // namespace screens_testing
