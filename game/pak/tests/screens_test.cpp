// Screen routines: name codes, the checksum, questions, the prompt, choice lines, the
// note list, the cursor and the note test.
#include "screen_fixture.h"

namespace screens_test {

namespace {

using namespace pak_test;

class Screens : public ScreenTest {
protected:
    // Note records are kNoteSize bytes from kNotes, holding name and extension text. The parallel
    // status table uses 32 bytes per note: a word at 0, the game code at +4 and the company
    // half-word at +8.
    void set_note(uint32_t i, bool exists, uint32_t game_code = kSaveGame, uint32_t company = kSaveCompany,
                  const std::string& name = "SAVE", const std::string& ext = "A") {
        vantor::mem_bu(rdram, kNotes + kNoteSize * i) = exists ? 1 : 0;
        put_text(kNotes + kNoteSize * i + kNoteName, name);
        put_text(kNotes + kNoteSize * i + kNoteExt, ext);
        vantor::mem_wu(rdram, kNoteStatus + 32 * i + 4) = game_code;
        vantor::mem_hu(rdram, kNoteStatus + 32 * i + 8) = uint16_t(company);
        vantor::mem_wu(rdram, kNoteStatus + 32 * i) = 512;
    }
};

TEST_F(Screens, ChecksumIsTheX25CrcWithItsBytesSwapped) {
    put_text(kBuf, "123456789");
    // The test expects 0x6E90 for the nine ASCII digits. This is the well-known X-25 check value
    // 0x906E with its two bytes swapped.
    EXPECT_EQ(call(func_8002D5D0, {kBuf, 9}).v0_32(), 0x6E90u);
    // A zero length gives 0.
    EXPECT_EQ(call(func_8002D5D0, {kBuf, 0}).v0_32(), 0u);
}

TEST_F(Screens, NameCodesAndText) {
    const std::vector<uint8_t> codes = {0x1A, 0x1B, 70, 0x10, 0, 0x1C}; // A B (bad) 0 end C
    vantor::copy_to_game(rdram, kBuf, codes.data(), uint32_t(codes.size()));
    // With all six codes, including 70 and the end code, the call answers 1; with only the first
    // two, both letters, it answers 0.
    EXPECT_EQ(call(func_8002AE28, {kOut, kBuf, 6}).v0_32(), 1u);
    EXPECT_EQ(read_text(kOut), "AB 0  ") << "a code of 66 or more is a space; code 0 ends, spaces follow";
    EXPECT_EQ(call(func_8002AE28, {kOut, kBuf, 2}).v0_32(), 0u);
    EXPECT_EQ(read_text(kOut), "AB");

    // The invalid case returns the fixture formatter's 9 and formats kInvalidNameFormat with text
    // entry 0x110, which reads "t110".
    EXPECT_EQ(call(func_8002AEA4, {kOut, kBuf, 6}).v0_32(), 9u);
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].format, kInvalidNameFormat);
    EXPECT_EQ(read_text(formats[0].args[0]), "t110");
    EXPECT_EQ(call(func_8002AEA4, {kOut, kBuf, 2}).v0_32(), 0u);
    EXPECT_EQ(read_text(kOut), "AB");

    put_text(kName, "A B~");
    // The 0xEE guard bytes show that exactly six codes are written and the seventh byte is left
    // alone.
    for (uint32_t i = 0; i < 8; i++) vantor::mem_bu(rdram, kOut + i) = 0xEE;
    // "A B~" becomes 0x1A, 15, 0x1B, 15, and the remaining two of the six slots are padded with
    // 15.
    call(func_8002AF70, {kOut, kName, 6});
    std::vector<uint8_t> out(7);
    vantor::copy_from_game(out.data(), rdram, kOut, 7);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x1A, 15, 0x1B, 15, 15, 15, 0xEE})) << "space, unknown and padding are 15";
}

TEST_F(Screens, QuestionsAndStart) {
    struct Case {
        uint32_t buttons;
        int32_t two, three;
    };
    // Buttons are pressed on port 2, the driving port. The first two cases show that A outranks B
    // and B outranks Z; Z alone counts only for the three-way question, as 2.
    for (const Case c :
         {Case{kButtonA | kButtonB, 0, 0}, Case{kButtonB | kButtonZ, 1, 1}, Case{kButtonZ, -1, 2}, Case{0, -1, -1}}) {
        press(c.buttons, 2);
        vantor::mem_bu(rdram, kDrivingPort) = 2;
        EXPECT_EQ(call(func_8002ADA4).v0_s32(), c.two) << c.buttons;
        EXPECT_EQ(call(func_8002ADE0).v0_s32(), c.three) << c.buttons;
    }
    press(kButtonStart, 2);
    // Start on a port whose connected byte is 0 is ignored.
    EXPECT_EQ(call(func_8002AC64).v0_32(), 0u) << "port 2 is not connected";
    vantor::mem_bu(rdram, kConnected + 2) = 1;
    EXPECT_EQ(call(func_8002AC64).v0_32(), 1u);
    vantor::mem_bu(rdram, kStartDrivingOnly) = 1;
    vantor::mem_bu(rdram, kDrivingPort) = 0;
    EXPECT_EQ(call(func_8002AC64).v0_32(), 0u) << "only the driving port counts";

    // The answer is 1 while kTwoPlayerMode holds its initial value, and 0 once it is 2.
    EXPECT_EQ(call(func_8005B454).v0_32(), 1u);
    vantor::mem_bu(rdram, kTwoPlayerMode) = 2;
    EXPECT_EQ(call(func_8005B454).v0_32(), 0u);
}

TEST_F(Screens, ConfirmationPrompt) {
    // run presses each frame's buttons before calling the machine, so it sees B on its third call
    // and Start on its fourth, and finishes on its fifth. It plays sound 3 once and leaves the
    // prompt state at 0.
    EXPECT_EQ(run(func_8002ACD8, {0, 0, kButtonB, kButtonStart}), 5);
    EXPECT_EQ(line_texts(), (std::vector<std::string>{"t64", "t74"}));
    EXPECT_EQ(sounds, std::vector<uint32_t>{3});
    EXPECT_EQ(vantor::mem_bu(rdram, kPromptState), 0);
}

TEST_F(Screens, NoteListHighlightsTheCursor) {
    set_note(0, true, kSaveGame, kSaveCompany, "SAVE", "A");
    set_note(1, false);
    vantor::mem_wu(rdram, kCursor) = 1;
    call(func_8002B0E4);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], (Line{"t64", 0, 255}));
    EXPECT_EQ(lines[1], (Line{"t4C", 0, 20}));
    for (size_t i = 2; i < 18; i++) EXPECT_EQ(lines[i], (Line{"t78", i == 3 ? 2u : 1u, 20})) << i;
    EXPECT_EQ(w(kChoiceCount), 16u);
    // Formats: the note line, its choice, the empty line, its choice, ...
    EXPECT_EQ(formats[0].format, kNoteFormat);
    // Notes are numbered from 1. Name and extension are passed separately, with '.' as a character
    // argument between them.
    EXPECT_EQ(formats[0].args[0], 1u);
    EXPECT_EQ(read_text(formats[0].args[1]), "SAVE");
    EXPECT_EQ(formats[0].args[2], uint32_t('.'));
    EXPECT_EQ(formats[0].args[3], uint32_t('A'));
    EXPECT_EQ(formats[0].args[4], 2u);
    EXPECT_EQ(formats[1].format, kChoiceFormat);
    EXPECT_EQ(formats[2].format, kEmptyNoteFormat);
    // An empty note keeps its number, 2, and shows text entry 0x70.
    EXPECT_EQ(formats[2].args[0], 2u);
    EXPECT_EQ(read_text(formats[2].args[1]), "t70");
}

TEST_F(Screens, CursorSkipsNotesItMayNotLandOn) {
    put_text(kSaveName, "SAVE");
    put_text(kDefaultExt, "A");
    set_note(0, true);
    set_note(1, true, 0x11111111); // another game's note
    set_note(2, false);
    set_note(3, true);
    for (uint32_t i = 4; i < 16; i++) set_note(i, false);
    // The choice count is 18, so the cursor may range over 0 to 17.
    vantor::mem_wu(rdram, kChoiceCount) = 18;
    vantor::mem_wu(rdram, kCursor) = 0;
    // The arguments are a step and a mode: 1 steps down, 0xFF steps up. The call answers 1 when
    // the cursor moved.
    EXPECT_EQ(call(func_8002D1F0, {1, 0}).v0_32(), 1u);
    EXPECT_EQ(w(kCursor), 3u) << "mode 0 skips other games' notes and empty ones";
    // Stepping up from 3, empty note 2 is skipped and note 1, from another game, is accepted in
    // mode 1.
    EXPECT_EQ(call(func_8002D1F0, {0xFF, 1}).v0_32(), 1u);
    EXPECT_EQ(w(kCursor), 1u) << "mode 1 takes any existing note";
    EXPECT_EQ(call(func_8002D1F0, {0xFF, 1}).v0_32(), 1u);
    // From 0, a further step up fails with 0 and the cursor stays put.
    EXPECT_EQ(call(func_8002D1F0, {0xFF, 1}).v0_32(), 0u);
    EXPECT_EQ(w(kCursor), 0u) << "never below 0";
    vantor::mem_wu(rdram, kCursor) = 17;
    EXPECT_EQ(call(func_8002D1F0, {1, 0}).v0_32(), 0u) << "never at or beyond the choice counter";
    EXPECT_EQ(call(func_8002D1F0, {0xFF, 3}).v0_32(), 0u) << "mode 3 accepts nothing";

    // Note 0 matches kSaveName and kDefaultExt, so the test accepts it; renaming it "OTHER" makes
    // the test fail it.
    EXPECT_EQ(call(func_8002CFD8, {0}).v0_32(), 1u);
    put_text(kNotes + kNoteName, "OTHER");
    EXPECT_EQ(call(func_8002CFD8, {0}).v0_32(), 0u);
    vantor::mem_bu(rdram, kLetterMode) = 1;
    EXPECT_EQ(call(func_8002CFD8, {0}).v0_32(), 1u) << "letter mode takes any name";
}

} // namespace

} // namespace screens_test
