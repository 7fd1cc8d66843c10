/*
 * Drives the game's formatting engine, func_8003FF10, and checks the text it hands to an output
 * routine against expected strings. The fixture copies a format string and packed argument words
 * into game memory, then calls the engine with four arguments: the routine, an output buffer, the
 * format and the arguments. It reads back as many output bytes as the returned count says. Tests
 * cover a table of conversions, the width cap, the count conversions, formats cut short inside a
 * conversion, an output routine that stops answering, long padding, and a randomized comparison
 * with the host's snprintf.
 */
#include <game/lib/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/library_data.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace print_test {

namespace {

using test_support::GameMemoryTest;
using namespace mips_reg;

// Fixed game addresses for the output routine, the format, the arguments, string data and the
// output buffer. The data regions are 0x1000 apart, so one region does not overwrite another.
// kFailingRoutine is only reached through a FakeFunction installed at that address.
constexpr uint32_t kOutputRoutine = 0x80036048;
constexpr uint32_t kFormat = 0x80300000;
constexpr uint32_t kArgs = 0x80301000;
constexpr uint32_t kStrings = 0x80302000;
constexpr uint32_t kOut = 0x80310000;
constexpr uint32_t kFailingRoutine = 0x80001230;

// Argument words as the game lays them out: 8-byte values at multiples of 8.
struct Args {
    std::vector<uint32_t> words;
    Args& word(uint32_t w) {
        words.push_back(w);
        return *this;
    }
    // Pads to an even word index so the 64-bit value starts on an 8-byte boundary of kArgs, then
    // stores the high word first. For example, word(5).wide(v) gives {5, 0xDEADBEEF, high, low},
    // and the filler word only keeps that alignment.
    Args& wide(uint64_t v) {
        if (words.size() % 2) words.push_back(0xDEADBEEF);
        words.push_back(uint32_t(v >> 32));
        words.push_back(uint32_t(v));
        return *this;
    }
    // A double is passed as its raw bit pattern, so it gets the same alignment and word order as
    // wide.
    Args& real(double d) { return wide(std::bit_cast<uint64_t>(d)); }
};

class PrintTest : public GameMemoryTest {
protected:
    // Registration has to come before any call() so the engine and the routines it reaches can be
    // found; the library data is also placed in rdram.
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        test_support::library::put_library_data(rdram);
    }
    // Writes the bytes and then a terminating zero, which the engine needs to find the end of the
    // format or string.
    void put_string(uint32_t addr, const std::string& s) {
        vantor::copy_to_game(rdram, addr, reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
        MEM_B(addr + uint32_t(s.size())) = 0;
    }
    // Every call reuses kStrings, so only the most recent string stays in memory.
    uint32_t string_arg(const std::string& s) {
        put_string(kStrings, s);
        return kStrings;
    }
    // Runs the engine with the game's output routine; returns the text and checks the count.
    std::string format(const std::string& fmt, const Args& args = {}, uint32_t routine = kOutputRoutine) {
        put_string(kFormat, fmt);
        for (size_t i = 0; i < args.words.size(); i++) MEM_W(kArgs + 4 * uint32_t(i)) = args.words[i];
        // Fills the output area with 0x7E first, so a byte the engine did not write still shows up
        // as a tilde instead of an old result.
        for (uint32_t i = 0; i < 4096; i++) MEM_B(kOut + i) = 0x7E;
        // The engine returns the number of characters it emitted in v0, read as signed, and this
        // is kept in count.
        count = call(func_8003FF10, {routine, kOut, kFormat, kArgs}).v0_s32();
        std::string out;
        // The i < 4096 check stops the read at the end of the filled area, even if the returned
        // count is larger.
        for (int32_t i = 0; i < count && i < 4096; i++) out.push_back(char(MEM_BU(kOut + uint32_t(i))));
        return out;
    }
    // Holds the count from the latest engine call, so a test can check it after format() returns.
    int32_t count = 0;
};

TEST_F(PrintTest, ConversionsFromTheTable) {
    const uint32_t str = kStrings;
    put_string(str, "abcdef");
    const struct {
        const char* fmt;
        Args args;
        std::string out;
    } cases[] = {
        {"%5d", Args().word(42), "   42"},
        {"%-5d|", Args().word(42), "42   |"},
        {"%05d", Args().word(uint32_t(-42)), "-0042"},
        {"%+d % d", Args().word(5).word(5), "+5  5"},
        {"%.3d", Args().word(7), "007"},
        {"[%.0d]", Args().word(0), "[]"},
        {"%#o", Args().word(8), "010"},
        {"%#x %X", Args().word(255).word(255), "0xff FF"},
        {"%#08x", Args().word(255), "0x0000ff"},
        {"%u", Args().word(0xFFFFFFFF), "4294967295"},
        {"%lx", Args().word(0x80000000), "ffffffff80000000"},
        {"%hd", Args().word(65535), "-1"},
        {"%hu", Args().word(65537), "1"},
        {"%lld", Args().wide(uint64_t(-1234567890123456789LL)), "-1234567890123456789"},
        {"%d", Args().word(0x80000000), "-2147483648"},
        {"%.3s|%s", Args().word(str).word(str), "abc|abcdef"},
        {"%*d|", Args().word(uint32_t(-4)).word(7), "7   |"},
        {"%.*d", Args().word(4).word(7), "0007"},
        {"%c%%%y", Args().word(65), "A%y"},
        {"%p", Args().word(0x80123456), "ffffffff80123456"},
        {"%f %e", Args().real(1.0).real(1.0), "1.000000 1.000000e+00"},
        {"%f", Args().real(0.5), "0.500000"},
        {"%.2f %f", Args().real(3.14159).real(-2.5), "3.14 -2.500000"},
        {"%e %E", Args().real(12345.678).real(-0.000123), "1.234568e+04 -1.230000E-04"},
        {"%g %g %g", Args().real(0.0001).real(100000.0).real(1e6), "0.0001 100000 1e+06"},
        {"%G %g", Args().real(0.00001234).real(0.0), "1.234E-05 0"},
        {"%5.1f|%08.3f", Args().real(9.96).real(-3.5), " 10.0|-003.500"},
        {"%#.0f %.0f %.0e", Args().real(3.0).real(3.0).real(3.0), "3. 3 3e+00"},
        {"%f %f %+f",
         Args()
             .real(std::numeric_limits<double>::infinity())
             .real(std::nan(""))
             .real(-std::numeric_limits<double>::infinity()),
         "inf nan -inf"},
        {"%f", Args().real(0.0), "0.000000"},
        {"%.3e", Args().real(1e-300), "1.000e-300"},
        {"%e", Args().real(1.5e300), "1.500000e+300"},
    };
    // Each case checks both the text and the returned count, which must equal the text's length.
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.fmt, c.args), c.out) << c.fmt;
        EXPECT_EQ(count, int32_t(c.out.size())) << c.fmt;
    }
}

// Width digits stop accumulating once the value reaches 999, and any later digits are skipped. For
// "%12345d" the width goes 1, 12, 123, 1234, stops there, and the 5 is dropped. "%9999d" goes 9,
// 99, 999 and stops at 999.
TEST_F(PrintTest, WidthStopsGrowingAtOrAbove999) {
    EXPECT_EQ(format("%12345d", Args().word(1)), std::string(1233, ' ') + "1");
    EXPECT_EQ(format("%999d", Args().word(1)).size(), 999u);
    EXPECT_EQ(format("%9999d", Args().word(1)).size(), 999u);
}

// Each count conversion stores the number of characters emitted so far into the address it is
// given. %hn at target+2 writes the halfword 3 into the low half of the big-endian word, giving
// 0x11110003. %n writes a whole word. %Ln writes 64 bits: 0 into the high word and 2 into the low
// word.
TEST_F(PrintTest, CountConversionsStoreTheCountSoFarAndPrintNothing) {
    const uint32_t target = 0x80303000;
    MEM_W(target) = 0x11111111;
    MEM_W(target + 4) = 0x22222222;
    EXPECT_EQ(format("abc%hn!", Args().word(target + 2)), "abc!");
    EXPECT_EQ(MEM_W(target), 0x11110003);
    EXPECT_EQ(format("abcd%n", Args().word(target)), "abcd");
    EXPECT_EQ(MEM_W(target), 4);
    EXPECT_EQ(format("ab%Ln", Args().word(target)), "ab");
    EXPECT_EQ(MEM_W(target), 0);
    EXPECT_EQ(MEM_W(target + 4), 2);
}

// "XYZ" and "%dZZ" with the argument 7 sit past each terminator. The output must still be exactly
// "ab", so nothing from those bytes may reach it.
TEST_F(PrintTest, FormatEndingInsideAConversionStopsAtItsTerminator) {
    // Bytes after the terminator would be printed if the engine read on.
    for (const char* fmt : {"ab%", "ab%-", "ab%5", "ab%.", "ab%l", "ab%ll"}) {
        put_string(kFormat + 0x100, "XYZ");
        std::string with_tail = fmt;
        const std::string got = [&] {
            put_string(kFormat, fmt);
            // end is the address of the format's terminating zero, so the bait starts one byte
            // after it.
            const uint32_t end = kFormat + uint32_t(with_tail.size());
            put_string(end + 1, "%dZZ");
            MEM_W(kArgs) = 7;
            count = call(func_8003FF10, {kOutputRoutine, kOut, kFormat, kArgs}).v0_s32();
            std::string out;
            for (int32_t i = 0; i < count; i++) out.push_back(char(MEM_BU(kOut + uint32_t(i))));
            return out;
        }();
        EXPECT_EQ(got, "ab") << fmt;
        EXPECT_EQ(count, 2) << fmt;
    }
}

TEST_F(PrintTest, OutputRoutineAnsweringZeroEndsTheEngineWithTheCountBeforeIt) {
    for (int accepted = 0; accepted < 6; accepted++) {
        int calls = 0;
        uint32_t total = 0;
        test_support::FakeFunction routine(kFailingRoutine, [&](uint8_t*, MipsContext* c) {
            calls++;
            // The routine receives the piece's length in a2. It answers with the advanced buffer
            // pointer on success, or zero to refuse the piece.
            const uint32_t length = uint32_t(c->r[a2]);
            if (calls > accepted) {
                c->r[v0] = 0;
                return;
            }
            total += length;
            c->r[v0] = c->r[a0] + length;
        });
        // Pieces: "ab", 38 spaces as 32 + 6, "-", "7", "cd".
        format("ab%-40dcd", Args().word(uint32_t(-7)), kFailingRoutine);
        // Because '-' left-justifies, the pieces arrive in this order: "ab", "-", "7", 32 spaces,
        // 6 spaces, "cd". The running totals are 2, 3, 4, 36, 42 and 44, and each entry here is
        // the total before the first refused piece.
        const int32_t expected[] = {0, 2, 3, 4, 36, 42};
        EXPECT_EQ(count, expected[accepted]) << accepted;
        EXPECT_EQ(uint32_t(count), total) << accepted;
        // The engine makes exactly one call after the last accepted piece, the refused one, and
        // then stops.
        EXPECT_EQ(calls, accepted + 1) << accepted;
    }
}

TEST_F(PrintTest, LongPaddingAndZeroRunsGoOutInPiecesOf32) {
    EXPECT_EQ(format("%70d", Args().word(1)), std::string(69, ' ') + "1");
    EXPECT_EQ(format("%.70d", Args().word(1)), std::string(69, '0') + "1");
    // %.40f of 0.5 gives "0.5" followed by 39 more zeros, which is longer than one 32-character
    // piece.
    EXPECT_EQ(format("%.40f", Args().real(0.5)), "0.5" + std::string(39, '0'));
}

// Integer, string and character conversions agree with the host's printf wherever the game
// follows the C rules: '#' is left out for o, u and the value 0 (the game always writes its
// prefix '0'), flags other than '-' for c and s, and the game's l (a 32-bit value sign-extended
// to 64 bits) is given to the host as ll.
TEST_F(PrintTest, IntegerStringAndCharacterConversionsMatchTheHost) {
    // A fixed seed makes the 3000 cases the same on every run, so a failure can be reproduced.
    std::mt19937 rng(3939);
    const char convs[] = "diouxXcs";
    const char* samples[] = {"", "a", "hello", "a longer string of text"};
    for (int i = 0; i < 3000; i++) {
        const char conv = convs[rng() % 8];
        const bool integer = conv != 'c' && conv != 's';
        uint32_t value = rng();
        switch (rng() % 4) {
        case 0: value = 0; break;
        case 1: value &= 0xFF; break;
        // The value is the negation of its low 16 bits, which gives small negative numbers such as
        // 0xFFFFFF85.
        case 2: value = uint32_t(-int32_t(value & 0xFFFF)); break;
        default: break;
        }
        std::string flags;
        for (char f : std::string(integer ? " +-#0" : "-")) {
            if (rng() % 3 == 0) flags.push_back(f);
        }
        if (conv == 'o' || conv == 'u' || value == 0) std::erase(flags, '#');
        std::string spec = "%" + flags;
        // The width is 0 to 29 and the precision is 0 to 24. Precision is left off for %c.
        if (rng() % 2) spec += std::to_string(rng() % 30);
        if (conv != 'c' && rng() % 2) spec += "." + std::to_string(rng() % 25);
        std::string game_spec = spec, host_spec = spec;
        // qual picks the size: 0 is none, 1 is h, 2 is the game's l, and 3 is ll with a random
        // high word. %c and %s always use 0.
        int qual = integer ? int(rng() % 4) : 0;
        const char* sample = samples[rng() % 4];
        uint64_t host_value = value;
        if (qual == 1) {
            game_spec += "h";
            host_spec += "h";
        } else if (qual == 2) {
            game_spec += "l";
            host_spec += "ll";
            host_value = uint64_t(int64_t(int32_t(value)));
        } else if (qual == 3) {
            host_value = (uint64_t(rng()) << 32) | value;
            game_spec += "ll";
            host_spec += "ll";
        }
        game_spec += conv;
        host_spec += conv;
        const std::string fmt = "<" + game_spec + ">";
        const std::string host_fmt = "<" + host_spec + ">";
        // The longest expected text stays under 256 bytes: a width of at most 29, a precision of
        // at most 24, an ll octal value of at most 22 digits, plus flags and the angle brackets.
        char expected[256];
        Args args;
        if (conv == 's') {
            put_string(kStrings, sample);
            args.word(kStrings);
            std::snprintf(expected, sizeof expected, host_fmt.c_str(), sample);
        } else if (conv == 'c') {
            // The character is kept in the printable range 0x20 to 0x7E so it compares plainly.
            value = 0x20 + value % 0x5F;
            args.word(value);
            std::snprintf(expected, sizeof expected, host_fmt.c_str(), int(value));
        } else if (qual == 3) {
            args.wide(host_value);
            std::snprintf(expected, sizeof expected, host_fmt.c_str(), (unsigned long long)host_value);
        } else if (qual == 2) {
            args.word(value);
            std::snprintf(expected, sizeof expected, host_fmt.c_str(), (unsigned long long)host_value);
        } else {
            args.word(value);
            std::snprintf(expected, sizeof expected, host_fmt.c_str(), value);
        }
        // ASSERT stops at the first mismatch, and the message shows the format and the value in
        // hex.
        ASSERT_EQ(format(fmt, args), expected) << fmt << " of 0x" << std::hex << host_value;
        ASSERT_EQ(count, int32_t(std::string(expected).size())) << fmt;
    }
}

} // namespace

} // namespace print_test
