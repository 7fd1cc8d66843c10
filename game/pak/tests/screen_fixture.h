#pragma once
// Screens on the real pak: a text table whose entry +N reads "tN" (hex), a message list
// that records its lines, a formatter that records its calls, a sound recorder, the
// stand-in service step and a frame runner with buttons per frame.
#include "pak_fixture.h"

#include <game/pak/screens.h>
#include <game/pak/test_service.h>

#include <cstdio>
#include <string>

namespace pak_test {

class ScreenTest : public PakTest {
protected:
    static constexpr uint32_t kTable = 0x80300000;
    static constexpr uint32_t kTexts = 0x80301000;

    struct Line {
        std::string text;
        uint32_t kind, level;
        bool operator==(const Line&) const = default;
    };
    struct Format {
        uint32_t buffer, format;
        std::vector<uint32_t> args;
    };

    void SetUp() override {
        PakTest::SetUp();
        for (uint32_t entry = 0; entry < 0x120; entry += 4) {
            char name[16];
            std::snprintf(name, sizeof(name), "t%X", entry);
            put_text(kTexts + 4 * entry, name);
            vantor::mem_wu(rdram, kTable + entry) = kTexts + 4 * entry;
        }
        vantor::mem_wu(rdram, kTextTableWord) = kTable;
        vantor::mem_wu(rdram, 0x800911F0) = kTable; // the language table the service step copies it from
        // Code table: code c is the character "0123456789ABCDEF..." order of the pak.
        const std::string codes =
            std::string("\0", 1) + "               0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@";
        for (uint32_t c = 0; c < kCodeCount; c++) vantor::mem_bu(rdram, kCodeTable + c) = uint8_t(codes[c]);
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kAppendFading, [this](uint8_t*, MipsContext* c) {
            lines.push_back({read_text(game::reg32(c, 4)), game::reg32(c, 5), 20});
        }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kAppendAtOnce, [this](uint8_t*, MipsContext* c) {
            lines.push_back({read_text(game::reg32(c, 4)), game::reg32(c, 5), 255});
        }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kFormat, [this](uint8_t* r, MipsContext* c) {
            Format f{game::reg32(c, 4), game::reg32(c, 5), {game::reg32(c, 6), game::reg32(c, 7)}};
            for (uint32_t i = 0; i < 4; i++) f.args.push_back(vantor::mem_wu(r, game::reg32(c, 29) + 0x10 + 4 * i));
            formats.push_back(f);
            // The test formats hold no conversions: formatting copies them.
            const std::string format = read_text(f.format);
            put_text(f.buffer, format.empty() ? "formatted" : format);
            game::set_reg32(c, 2, 9);
        }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            kPlaySound, [this](uint8_t*, MipsContext* c) { sounds.push_back(game::reg32(c, 4)); }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kServiceStep, &game::pak::testing::service_step));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            kInitRumblePak, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 11); }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            kSetRumble, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 5); }));
        vantor::mem_bu(rdram, kConnected) = 1;
    }

    void put_text(uint32_t addr, const std::string& s) {
        for (size_t i = 0; i <= s.size(); i++)
            vantor::mem_bu(rdram, addr + uint32_t(i)) = i < s.size() ? uint8_t(s[i]) : 0;
    }
    std::string read_text(uint32_t addr) {
        std::string s;
        for (uint8_t c; (c = vantor::mem_bu(rdram, addr + uint32_t(s.size()))) != 0;) s.push_back(char(c));
        return s;
    }
    std::vector<std::string> line_texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines) out.push_back(l.text);
        return out;
    }
    void press(uint32_t buttons, uint32_t port = 0) { vantor::mem_hu(rdram, kPressed + 8 * port) = uint16_t(buttons); }

    // One frame: the service step, then the machine with this frame's buttons. Returns the
    // frame on which the machine finished, -1 when it did not within `limit` frames.
    int run(MipsFunction* machine, const std::vector<uint32_t>& buttons = {}, int limit = 200) {
        for (int frame = 0; frame < limit; frame++) {
            game::call_function(rdram, &ctx, kServiceStep);
            press(size_t(frame) < buttons.size() ? buttons[size_t(frame)] : 0);
            if (call(machine).v0_32() == 1) return frame + 1;
        }
        return -1;
    }

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    std::vector<Line> lines;
    std::vector<Format> formats;
    std::vector<uint32_t> sounds;
};

} // namespace pak_test
