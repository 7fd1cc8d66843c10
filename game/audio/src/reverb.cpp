// The reverb effect: a chain of delay sections over a circular delay line in game memory,
// with feedback, feed-forward, optional modulated output taps and optional low-pass filters.
#include "audio_internal.h"

#include <cmath>
#include <utility>

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// Scratch buffer offsets for the emitted commands. func_8003EBE0 alternates the two work buffers
// between tap input and tap output, and func_8003F158 loads a modulated tap's raw samples into the
// third.
constexpr uint32_t kWork1 = 0x000, kWork2 = 0x140, kModBuffer = 0x280;

double data_double(uint8_t* rdram, uint32_t addr) {
    return vantor::mem_read_f64(rdram, addr);
}

// The modulation step per sample of a rate in thousandths of a cycle per second.
float modulation_step(int32_t rate, int32_t output_rate) {
    // Example: rate 500 at output rate 32000 gives 0.5 x 2 / 32000 = 0.00003125 per sample. The
    // division by 1000 is done in float and the rest in double before narrowing.
    return static_cast<float>(static_cast<double>(static_cast<float>(rate) / 1000.0f) * 2.0 /
                              static_cast<double>(output_rate));
}

// The modulation depth in samples: value / divisor x (output tap - input tap), the tap
// difference widened as an unsigned word (the correction double added when it is negative).
float modulation_depth(uint8_t* rdram, int32_t value, uint32_t divisor, uint32_t correction, uint32_t taps) {
    double span = static_cast<double>(static_cast<int32_t>(taps));
    if (static_cast<int32_t>(taps) < 0) span += data_double(rdram, correction);
    // value goes through float before double, so large values round to float precision first.
    // Example: a span of 800 and value 50 give 50 / divisor x 800 samples.
    return static_cast<float>((static_cast<double>(static_cast<float>(value)) / data_double(rdram, divisor)) * span);
}

// Rebuilds a low-pass's 16 halfword coefficients from its cutoff, with h = cutoff / 2 and f = h /
// scale. Coefficients 0-7 are zero, 8 is h, and 9-15 are scale x f^2 through f^8, truncated. The
// gain is 0x4000 - h, so cutoff 0x2000 gives gain 0x3000. kFirst = 1 makes the next filter command
// start from fresh state.
void lowpass_setup(uint8_t* rdram, uint32_t lp, double scale) {
    const int32_t h = MEM_H(lp + lowpass::kCutoff) >> 1;
    MEM_W(lp + lowpass::kFirst) = 1;
    MEM_H(lp + lowpass::kGain) = static_cast<int16_t>(0x4000 - h);
    for (uint32_t i = 0; i < 8; i++) MEM_H(lp + lowpass::kCoefs + 2 * i) = 0;
    MEM_H(lp + lowpass::kCoefs + 16) = static_cast<int16_t>(h);
    const double f = static_cast<double>(h) / scale;
    double c = f;
    for (uint32_t i = 9; i < 16; i++) {
        c = c * f;
        MEM_H(lp + lowpass::kCoefs + 2 * i) = static_cast<int16_t>(trunc_w(c * scale));
    }
}

uint32_t load(uint8_t* rdram, MipsContext* ctx, uint32_t e, uint32_t addr, uint32_t buffer, int32_t n, uint32_t cmd) {
    return call(rdram, ctx, func_8003F370, {e, addr, buffer, static_cast<uint32_t>(n), cmd});
}
uint32_t store(uint8_t* rdram, MipsContext* ctx, uint32_t e, uint32_t addr, uint32_t buffer, int32_t n, uint32_t cmd) {
    return call(rdram, ctx, func_8003F4E0, {e, addr, buffer, static_cast<uint32_t>(n), cmd});
}

// The two pieces of a transfer of n samples at `addr` in the delay line.
struct Span {
    uint32_t addr;
    bool wraps;
    uint32_t first; // bytes before the end of the line
    uint32_t rest;  // samples from the line's start
};

// Example: a line at 0x1000 of 100 samples ends at 0x10C8. addr 0x10A0 with n = 40 reaches 0x10F0,
// so first is 0x28 bytes (20 samples) up to the end and rest is 20 samples from the start.
Span line_span(uint8_t* rdram, uint32_t e, uint32_t addr, int32_t n) {
    const uint32_t start = MEM_WU(e + effect::kLine);
    const uint32_t bytes = 2 * MEM_WU(e + effect::kLength);
    const uint32_t end = start + bytes;
    // Tap addresses are write - 2 x tap and can fall before the line. One addition brings them
    // back only while the tap is at most the line length.
    if (addr < start) addr += bytes;
    const uint32_t next = addr + 2 * static_cast<uint32_t>(n);
    if (next > end) return {addr, true, (end - addr) & ~1u, (next - end) >> 1};
    return {addr, false, 0, 0};
}

} // namespace

// Builds the reverb on the aux bus indexed by the sign-extended low half of a1 and returns it. The
// effect is initialized, then given the aux bus as its source, then passed to the main bus's
// parameter call with kAddSource.
extern "C" void func_80033590(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), config = reg32(ctx, a2), heap = reg32(ctx, a3);
    const uint32_t aux = MEM_WU(s + syn::kAuxBuses) + bus::kAuxSize * static_cast<uint32_t>(sext16(reg32(ctx, a1)));
    const uint32_t e = aux + bus::kEffect;
    call(rdram, ctx, func_8003C3F4, {e, config, heap});
    call(rdram, ctx, func_8003EF54, {e, param::kSetSource, aux});
    call(rdram, ctx, func_8003E900, {MEM_WU(s + syn::kMainBus), param::kAddSource, e});
    set_reg32(ctx, v0, e);
}

// The common header setup gets type 5 and func_8003EF54 as its parameter call. The pull and
// handler words are then set to the addresses of func_8003EBE0 and func_8003EF68.
extern "C" void func_8003C3F4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0), config = reg32(ctx, a1), heap = reg32(ctx, a2);
    call(rdram, ctx, func_8003E7A0, {e, 0, 0x8003EF54, 5});
    MEM_WU(e + filter::kPull) = 0x8003EBE0;
    MEM_WU(e + effect::kHandler) = 0x8003EF68;
    uint32_t p;
    // Types 1-5 pick built-in tables, 6 picks the config's own table, and any other value picks
    // the default. A table holds a section count and a line length in samples, then eight words
    // per section: in tap, out tap, three gains, modulation rate, modulation depth and cutoff.
    switch (MEM_BU(config + cfg::kEffectType)) {
    case 1: p = 0x80092560; break;
    case 2: p = 0x800925C8; break;
    case 3: p = 0x80092678; break;
    case 4: p = 0x800926A0; break;
    case 5: p = 0x80092650; break;
    case 6: p = MEM_WU(config + cfg::kEffectTable); break;
    default: p = 0x800926C8; break;
    }
    const auto word = [&](uint32_t j) { return MEM_WU(p + 4 * j); };
    MEM_BU(e + effect::kCount) = static_cast<uint8_t>(word(0));
    MEM_WU(e + effect::kLength) = word(1);
    uint32_t j = 2;
    const uint32_t count = MEM_BU(e + effect::kCount);
    const uint32_t length = MEM_WU(e + effect::kLength);
    const uint32_t sections = heap_alloc(rdram, ctx, heap, count, section::kSize);
    MEM_WU(e + effect::kSections) = sections;
    const uint32_t line = heap_alloc(rdram, ctx, heap, length, 2);
    MEM_WU(e + effect::kLine) = line;
    MEM_WU(e + effect::kWrite) = line;
    for (uint16_t i = 0; i < length; i++) MEM_H(line + 2 * uint32_t(i)) = 0;
    for (uint16_t i = 0; i < count; i++) {
        const uint32_t s = sections + section::kSize * i;
        MEM_WU(s + section::kInTap) = word(j);
        MEM_WU(s + section::kOutTap) = word(j + 1);
        MEM_H(s + section::kFbGain) = static_cast<int16_t>(word(j + 2));
        MEM_H(s + section::kFfGain) = static_cast<int16_t>(word(j + 3));
        MEM_H(s + section::kOutGain) = static_cast<int16_t>(word(j + 4));
        // A nonzero rate gives the section a resampler, so func_8003F158 reads its output tap at a
        // moving position. The depth comes from the table's out tap minus in tap.
        if (word(j + 5) != 0) {
            MEM_F32(s + section::kStep) =
                modulation_step(static_cast<int32_t>(word(j + 5)), MEM_W(config + cfg::kOutputRate));
            MEM_F32(s + section::kDepth) = modulation_depth(rdram, static_cast<int32_t>(word(j + 6)), 0x800AA6C8,
                                                            0x800AA6D0, word(j + 1) - word(j));
            MEM_F32(s + section::kPhase) = 1.0f;
            MEM_W(s + section::kOffset) = 0;
            const uint32_t rs = heap_alloc(rdram, ctx, heap, 1, resampler::kSize);
            MEM_WU(s + section::kResampler) = rs;
            MEM_WU(rs + resampler::kState) = heap_alloc(rdram, ctx, heap, 1, 32);
            MEM_F32(rs + resampler::kDelta) = 0.0f;
            // kFirst = 1 makes the first resample command start from fresh state, and
            // func_8003F158 clears it afterwards. kDelta carries the fractional input count
            // between blocks.
            MEM_W(rs + resampler::kFirst) = 1;
        } else {
            MEM_WU(s + section::kResampler) = 0;
        }
        if (word(j + 7) != 0) {
            const uint32_t lp = heap_alloc(rdram, ctx, heap, 1, lowpass::kSize);
            MEM_WU(s + section::kLowPass) = lp;
            MEM_WU(lp + lowpass::kState) = heap_alloc(rdram, ctx, heap, 1, 8);
            MEM_H(lp + lowpass::kCutoff) = static_cast<int16_t>(word(j + 7));
            lowpass_setup(rdram, lp, data_double(rdram, 0x800AA6C0));
        } else {
            MEM_WU(s + section::kLowPass) = 0;
        }
        j += 8;
    }
}

extern "C" void func_8003EF54(uint8_t* rdram, MipsContext* ctx) {
    if (reg32s(ctx, a1) == param::kSetSource) MEM_WU(reg32(ctx, a0) + filter::kSource) = reg32(ctx, a2);
    set_reg32(ctx, v0, 0);
}

// Sets one field of one section from the word a2 points to. The code minus 2 splits into section
// (quotient by 8) and field (remainder): code 13 gives 11, which is section 1, field 3, the
// feed-forward gain.
extern "C" void func_8003EF68(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0);
    const int32_t n = reg32s(ctx, a1) - 2;
    const int32_t index = static_cast<int32_t>(div_s32(n, 8).quotient);
    const int32_t field = static_cast<int32_t>(div_s32(n, 8).remainder);
    set_reg32(ctx, v0, 0);
    // Codes 0 and 1 give a negative remainder, because the division truncates toward zero, and
    // they change nothing.
    if (field < 0 || field > 7) return;
    const uint32_t v = MEM_WU(reg32(ctx, a2));
    const uint32_t s = MEM_WU(e + effect::kSections) + section::kSize * static_cast<uint32_t>(index);
    switch (field) {
    // Taps round down to a multiple of 8 samples, e.g. 1005 becomes 1000. The depth is not
    // recomputed here, so field 6 uses whatever taps are current when it is set.
    case 0: MEM_WU(s + section::kInTap) = v & ~7u; break;
    case 1: MEM_WU(s + section::kOutTap) = v & ~7u; break;
    case 2: MEM_H(s + section::kFbGain) = static_cast<int16_t>(v); break;
    case 3: MEM_H(s + section::kFfGain) = static_cast<int16_t>(v); break;
    case 4: MEM_H(s + section::kOutGain) = static_cast<int16_t>(v); break;
    // Rate and depth are stored even when the section has no resampler, in which case
    // func_8003F158 never reads them. The rate here uses the synthesizer's output rate rather than
    // the config's.
    case 5:
        MEM_F32(s + section::kStep) =
            modulation_step(static_cast<int32_t>(v), MEM_W(synthesizer(rdram) + syn::kOutputRate));
        break;
    case 6:
        MEM_F32(s + section::kDepth) = modulation_depth(rdram, static_cast<int32_t>(v), 0x800AA820, 0x800AA828,
                                                        MEM_WU(s + section::kOutTap) - MEM_WU(s + section::kInTap));
        break;
    case 7: {
        const uint32_t lp = MEM_WU(s + section::kLowPass);
        if (lp != 0) {
            MEM_H(lp + lowpass::kCutoff) = static_cast<int16_t>(v);
            call(rdram, ctx, func_8003C350, {lp});
        }
        break;
    }
    }
}

extern "C" void func_8003C350(uint8_t* rdram, MipsContext* ctx) {
    lowpass_setup(rdram, reg32(ctx, a0), data_double(rdram, 0x800AA6A0));
}

// Pulls c samples from the source and runs them through the delay line. The pulled block is stored
// at the write position. Each section then loads its in tap and its out tap into the two work
// buffers, applies feed-forward and feedback, writes back, and may filter its output and mix it
// into dmem::kAuxRight.
extern "C" void func_8003EBE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0), buf = reg32(ctx, a1);
    const int32_t c = reg32s(ctx, a2), time = reg32s(ctx, a3);
    const uint32_t bytes = 2 * static_cast<uint32_t>(c);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    cmd = pull(rdram, ctx, MEM_WU(e + filter::kSource), buf, c, time, cmd);
    cmd = emit_set_buffer(rdram, cmd, 0, 0, bytes);
    cmd = emit(rdram, cmd, 0x0C00DA83u, 0x06C006C0u);
    cmd = emit(rdram, cmd, 0x0C005A82u, 0x080006C0u);
    const uint32_t write = MEM_WU(e + effect::kWrite);
    cmd = store(rdram, ctx, e, write, dmem::kAuxLeft, c, cmd);
    cmd = emit(rdram, cmd, 0x02000800u, bytes);
    uint32_t buf1 = kWork1, buf2 = kWork2, previous = 0;
    const uint32_t sections = MEM_WU(e + effect::kSections);
    for (uint16_t i = 0; i < MEM_BU(e + effect::kCount); i++) {
        const uint32_t s = sections + section::kSize * i;
        const uint32_t in = write - 2 * MEM_WU(s + section::kInTap);
        const uint32_t out = write - 2 * MEM_WU(s + section::kOutTap);
        // previous starts at 0. When in equals previous, the work buffers are swapped instead of
        // loading buf1.
        if (in == previous) {
            std::swap(buf1, buf2);
        } else {
            cmd = load(rdram, ctx, e, in, buf1, c, cmd);
        }
        cmd = call(rdram, ctx, func_8003F158, {e, s, buf2, static_cast<uint32_t>(c), cmd});
        const uint32_t lp = MEM_WU(s + section::kLowPass), rs = MEM_WU(s + section::kResampler);
        const int16_t ff = MEM_H(s + section::kFfGain), fb = MEM_H(s + section::kFbGain);
        const int16_t gain = MEM_H(s + section::kOutGain);
        // Feed-forward adds buf1 x ff into buf2. Without a filter or resampler, that result is
        // stored at the out tap at once.
        if (ff != 0) {
            cmd = emit_mix(rdram, cmd, static_cast<uint16_t>(ff), buf1, buf2);
            if (lp == 0 && rs == 0) cmd = store(rdram, ctx, e, out, buf2, c, cmd);
        }
        // Feedback adds buf2 x fb into buf1 and writes it back at the in tap, so the sum
        // recirculates through the line.
        if (fb != 0) {
            cmd = emit_mix(rdram, cmd, static_cast<uint16_t>(fb), buf2, buf1);
            cmd = store(rdram, ctx, e, in, buf1, c, cmd);
        }
        if (lp != 0) cmd = call(rdram, ctx, func_8003F650, {lp, buf2, static_cast<uint32_t>(c), cmd});
        // Only sections without a resampler store their output at the out tap, filtered first if
        // they have a low-pass.
        if (rs == 0) cmd = store(rdram, ctx, e, out, buf2, c, cmd);
        if (gain != 0) cmd = emit_mix(rdram, cmd, static_cast<uint16_t>(gain), buf2, dmem::kAuxRight);
        previous = write + 2 * MEM_WU(s + section::kOutTap);
    }
    // Example: a 1000-sample line at L, write at L + 1900 and c = 160 give L + 2220, which wraps
    // to L + 220.
    uint32_t next = write + bytes;
    const uint32_t line_bytes = 2 * MEM_WU(e + effect::kLength);
    if (next > MEM_WU(e + effect::kLine) + line_bytes) next -= line_bytes;
    MEM_WU(e + effect::kWrite) = next;
    cmd = emit(rdram, cmd, 0x0A000800u, 0x06C00000u | (bytes & 0xFFFF));
    set_reg32(ctx, v0, cmd);
}

// Loads n samples at addr into buffer. A transfer past the line's end is split into the bytes up
// to the end and the rest from the line's start, placed just after them in buffer.
extern "C" void func_8003F370(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0), buffer = reg32(ctx, a2);
    const int32_t n = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    const Span span = line_span(rdram, e, reg32(ctx, a1), n);
    const uint32_t bytes = 2 * static_cast<uint32_t>(n);
    if (span.wraps) {
        cmd = emit_set_buffer(rdram, cmd, buffer, 0, span.first);
        cmd = emit(rdram, cmd, 0x04000000u, physical(rdram, ctx, span.addr));
        cmd = emit_set_buffer(rdram, cmd, buffer + span.first, 0, 2 * span.rest);
        cmd = emit(rdram, cmd, 0x04000000u, physical(rdram, ctx, MEM_WU(e + effect::kLine)));
    } else {
        cmd = emit_set_buffer(rdram, cmd, buffer, 0, bytes);
        cmd = emit(rdram, cmd, 0x04000000u, physical(rdram, ctx, span.addr));
    }
    cmd = emit_set_buffer(rdram, cmd, 0, 0, bytes);
    set_reg32(ctx, v0, cmd);
}

// Stores n samples of buffer at addr, split the same way when it wraps. Only the wrapped path ends
// by resetting the buffer setting to the whole block.
extern "C" void func_8003F4E0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0), buffer = reg32(ctx, a2);
    const int32_t n = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    const Span span = line_span(rdram, e, reg32(ctx, a1), n);
    const uint32_t bytes = 2 * static_cast<uint32_t>(n);
    if (span.wraps) {
        cmd = emit_set_buffer(rdram, cmd, 0, buffer, span.first);
        cmd = emit(rdram, cmd, 0x06000000u, physical(rdram, ctx, span.addr));
        cmd = emit_set_buffer(rdram, cmd, 0, buffer + span.first, 2 * span.rest);
        cmd = emit(rdram, cmd, 0x06000000u, physical(rdram, ctx, MEM_WU(e + effect::kLine)));
        cmd = emit_set_buffer(rdram, cmd, 0, 0, bytes);
    } else {
        cmd = emit_set_buffer(rdram, cmd, 0, buffer, bytes);
        cmd = emit(rdram, cmd, 0x06000000u, physical(rdram, ctx, span.addr));
    }
    set_reg32(ctx, v0, cmd);
}

// Fills b with n samples of a section's output tap. With a resampler the read point drifts: the
// samples to consume are n x ratio plus the carried fraction, and their whole part k is loaded and
// resampled to n samples. kOffset then gains k - n.
extern "C" void func_8003F158(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0), s = reg32(ctx, a1), b = reg32(ctx, a2);
    const int32_t n = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    const uint32_t write = MEM_WU(e + effect::kWrite);
    const uint32_t out_tap = MEM_WU(s + section::kOutTap);
    const uint32_t rs = MEM_WU(s + section::kResampler);
    if (rs == 0) {
        return set_reg32(ctx, v0, load(rdram, ctx, e, write - 2 * out_tap, b, n, cmd));
    }
    const int32_t len = static_cast<int32_t>(out_tap - MEM_WU(s + section::kInTap));
    call(rdram, ctx, func_8003F6EC, {s, static_cast<uint32_t>(n)});
    float m = freg(ctx, 0);
    m = static_cast<float>(trunc_w((m / static_cast<float>(len)) * 32768.0f)) * (1.0f / 32768.0f);
    const float ratio = static_cast<float>(data_double(rdram, 0x800AA830) - static_cast<double>(m));
    // Example: n = 160, ratio 1.01 and a carried 0.3 give f = 161.9, so k = 161 and 0.9 carries to
    // the next block.
    const float f = static_cast<float>(n) * ratio + MEM_F32(rs + resampler::kDelta);
    const int32_t k = trunc_w(f);
    MEM_F32(rs + resampler::kDelta) = f - static_cast<float>(k);
    const uint32_t a = write + 2 * (static_cast<uint32_t>(MEM_W(s + section::kOffset)) - out_tap);
    // align is the start's position within a 4-sample group. Loading align samples earlier starts
    // the load on an 8-byte boundary, and the buffer setting then skips them. An address 6 bytes
    // past a boundary gives align 3.
    const uint32_t align = (a >> 1) & 3;
    cmd = load(rdram, ctx, e, a - 2 * align, kModBuffer, k + static_cast<int32_t>(align), cmd);
    cmd = emit_set_buffer(rdram, cmd, kModBuffer + 2 * align, b, 2 * static_cast<uint32_t>(n));
    const uint32_t increment = static_cast<uint32_t>(trunc_w(ratio * 32768.0f));
    const uint32_t state = physical(rdram, ctx, MEM_WU(rs + resampler::kState));
    // The first flag sits in bits 16-23 and the increment (ratio with 15 fraction bits, so 1.01
    // gives 33095) in the low 16 bits. The flag is cleared afterwards.
    cmd =
        emit(rdram, cmd,
             0x05000000u | ((static_cast<uint32_t>(MEM_W(rs + resampler::kFirst)) & 0xFF) << 16) | (increment & 0xFFFF),
             state);
    MEM_W(rs + resampler::kFirst) = 0;
    MEM_W(s + section::kOffset) += k - n;
    set_reg32(ctx, v0, cmd);
}

// Filters n samples of buffer in place. One command points at the lowpass_setup coefficients; the
// next carries the first flag in bits 16-23, the gain in the low 16 bits, and the state address.
// The command pointer comes in a3.
extern "C" void func_8003F650(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t lp = reg32(ctx, a0), buffer = reg32(ctx, a1);
    const int32_t n = reg32s(ctx, a2);
    uint32_t cmd = reg32(ctx, a3);
    cmd = emit_set_buffer(rdram, cmd, buffer, buffer, 2 * static_cast<uint32_t>(n));
    cmd = emit(rdram, cmd, 0x0B000020u, physical(rdram, ctx, lp + lowpass::kCoefs));
    const uint32_t state = physical(rdram, ctx, MEM_WU(lp + lowpass::kState));
    cmd = emit(rdram, cmd,
               0x0E000000u | ((static_cast<uint32_t>(MEM_W(lp + lowpass::kFirst)) & 0xFF) << 16) |
                   (static_cast<uint32_t>(MEM_HU(lp + lowpass::kGain))),
               state);
    MEM_W(lp + lowpass::kFirst) = 0;
    set_reg32(ctx, v0, cmd);
}

// Advances the phase by step x n and subtracts a data constant once if it passes a bound. Returns
// depth x (|phase| - another constant) in float register 0, where func_8003F158 reads it.
extern "C" void func_8003F6EC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0);
    const int32_t n = reg32s(ctx, a1);
    float phase = MEM_F32(s + section::kPhase) + MEM_F32(s + section::kStep) * static_cast<float>(n);
    if (static_cast<double>(phase) > data_double(rdram, 0x800AA838)) {
        phase = static_cast<float>(static_cast<double>(phase) - data_double(rdram, 0x800AA840));
    }
    MEM_F32(s + section::kPhase) = phase;
    const float value = static_cast<float>(static_cast<double>(std::fabs(phase)) - data_double(rdram, 0x800AA848));
    set_freg(ctx, 0, MEM_F32(s + section::kDepth) * value);
}
