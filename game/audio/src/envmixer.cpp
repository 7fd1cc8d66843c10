// The envelope mixer: the last filter of every physical voice and its channel control.
// It applies the voice's timed parameter updates and mixes the voice into the main and
// aux buffers with volume ramps whose rate is a ratio per group of 8 samples.
#include "audio_internal.h"

#include <cmath>

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// Reads a double stored in game memory. Every constant used by the ramp math below comes through
// here.
double data_double(uint8_t* rdram, uint32_t addr) {
    return vantor::mem_read_f64(rdram, addr);
}

// Splits a into a mantissa and an exponent with the thresholds and factor at the
// given addresses; 0 gives 0 and exponent 0.
double split(uint8_t* rdram, double a, uint32_t upper, uint32_t factor, uint32_t lower, int32_t& e) {
    e = 0;
    if (a == 0.0) return 0.0;
    double x = std::fabs(a);
    const double up = data_double(rdram, upper), mul = data_double(rdram, factor), low = data_double(rdram, lower);
    // Each pass of the first loop multiplies x by the factor and raises e by one. Each pass of the
    // second doubles x and lowers e by one. So e counts the scaling steps, and the sign of `a` is
    // put back at the end.
    while (x >= up) {
        x *= mul;
        e++;
    }
    while (x < low) {
        x += x;
        e--;
    }
    return a < 0.0 ? -x : x;
}

// The ramp rate of `func_8003E14C`: the integer part in v0, the fraction at `frac_addr`.
int16_t ramp_rate(uint8_t* rdram, double v, double g, int32_t k, uint32_t frac_addr) {
    // With a zero-length ramp there is nothing to interpolate. A target at or above the start
    // gives the full rate 0x7FFF with fraction 0xFFFF, and any other case gives rate 0 with
    // fraction 0.
    const double c0 = data_double(rdram, 0x800AA780);
    if (k == 0) {
        if (v <= g) {
            MEM_HU(frac_addr) = 0xFFFF;
            return 0x7FFF;
        }
        MEM_HU(frac_addr) = 0;
        return 0;
    }
    const double invn = c0 / static_cast<double>(k);
    // The target is raised to at least c0, and a start of zero or less is replaced by c0. This
    // keeps a = g / v positive for `split`, which returns 0 only for 0.
    if (g < c0) g = c0;
    if (v <= 0.0) v = c0;
    const double a = g / v;
    const int32_t i = trunc_w(data_double(rdram, 0x800AA788) * invn);
    int32_t e = 0;
    const double m = split(rdram, a, 0x800AA790, 0x800AA798, 0x800AA7A0, e);
    const int32_t j = trunc_w(data_double(rdram, 0x800AA7A8) * m);
    const double f = data_double(rdram, 0x800AA740 + 8 * static_cast<uint32_t>(j - 8));
    const double x = (data_double(rdram, 0x800AA7B0) * (f + static_cast<double>(e))) / data_double(rdram, 0x800AA7B8);
    const double one = data_double(rdram, 0x800AA7C0);
    double r = one;
    // Raises x + one to the power i by square-and-multiply over the bits of i. For i = 5 (binary
    // 101), r = base * base^4. When i is 0, r stays one.
    if (i != 0) {
        double base = x + one;
        for (uint32_t bits = static_cast<uint32_t>(i); bits != 0; bits >>= 1) {
            if ((bits & 1) != 0) r = r * base;
            base = base * base;
        }
    }
    // Three squarings give r^8, one rate step per group of 8 samples.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    // The whole part goes to v0 as an int16. The remainder, scaled by the constant at 0x800AA7C8,
    // is stored as the 16-bit fraction at `frac_addr`. `ramp_value` reads the pair back as rate +
    // frac / 65536.
    const int16_t result = static_cast<int16_t>(trunc_w(r8));
    MEM_HU(frac_addr) =
        static_cast<uint16_t>(trunc_w((r8 - static_cast<double>(result)) * data_double(rdram, 0x800AA7C8)));
    return result;
}

// The volume after `samples` samples of a ramp: the rate applies once per 8 samples.
float ramp_value(float volume, int32_t samples, int32_t rate, uint32_t frac) {
    // Only whole groups of 8 samples count, so fewer than 8 samples leave the volume unchanged.
    int32_t s = samples >> 3;
    if (s == 0) return volume;
    // q is the 16.16 rate as a float. For example, rate 1 with frac 0x8000 gives 1.5.
    float q = (static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(rate) << 16)) + static_cast<float>(frac)) *
              (1.0f / 65536.0f);
    float acc = 1.0f;
    // Raises q to the power s by square-and-multiply over s's bits, with at most 32 passes. For 24
    // samples, s = 3 and acc = q * q^2.
    for (int step = 0; step < 32; step++) {
        if ((s & 1) != 0) acc = acc * q;
        s >>= 1;
        if (s == 0) break;
        q = q * q;
    }
    return acc * volume;
}

// The current volume of one side estimated from its running ramp (`func_8003E3CC`).
int16_t current_from_ramp(uint8_t* rdram, MipsContext* ctx, uint32_t m, uint32_t current, uint32_t rate,
                          uint32_t frac) {
    // The current volume goes in f12 as a float, the position in a1, the sign-extended rate in a2
    // and the unsigned fraction in a3. The estimate comes back in f0 and is truncated to int16.
    set_freg(ctx, 12, static_cast<float>(MEM_H(m + current)));
    call(rdram, ctx, func_8003E3CC,
         {0, MEM_WU(m + mixer::kPosition), static_cast<uint32_t>(static_cast<int32_t>(MEM_H(m + rate))),
          MEM_HU(m + frac)});
    return static_cast<int16_t>(trunc_w(freg(ctx, 0)));
}

// The rate of a ramp from `v` to `g` over `k` samples (`func_8003E14C`).
int16_t rate_of(uint8_t* rdram, MipsContext* ctx, int32_t v, int32_t g, int32_t k, uint32_t frac_addr) {
    // v and g travel as doubles in f12 and f14. k and `frac_addr` are the fifth and sixth
    // arguments, so `call` places them in the stack words that func_8003E14C reads. a0 to a3 carry
    // zeros.
    ctx->f[12].d = static_cast<double>(v);
    ctx->f[14].d = static_cast<double>(g);
    return static_cast<int16_t>(call(rdram, ctx, func_8003E14C, {0, 0, 0, 0, static_cast<uint32_t>(k), frac_addr}));
}

// Routes an id through the mixer's own set-param, so kStart, kReset and kSetUnity update mixer
// state and are forwarded to the source.
void own_param(uint8_t* rdram, MipsContext* ctx, uint32_t m, int32_t id, uint32_t value) {
    call(rdram, ctx, func_8003DCA0, {m, static_cast<uint32_t>(id), value});
}

uint32_t sub_frame(uint8_t* rdram, MipsContext* ctx, uint32_t m, uint32_t in, uint32_t out, int32_t n, int32_t time,
                   uint32_t cmd) {
    return call(rdram, ctx, func_8003DD74, {m, in, out, static_cast<uint32_t>(n), static_cast<uint32_t>(time), cmd});
}

} // namespace

// Registers the mixer's pull and set-param addresses with type 4 and takes an 80-byte state block.
// The volume, targets, current sides and rates start at 1, not 0, the same floor the pull keeps
// for the current sides. The update list starts empty.
extern "C" void func_8003C88C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0), heap = reg32(ctx, a1);
    call(rdram, ctx, func_8003E7A0, {m, 0x8003D7A0, 0x8003DCA0, 4});
    MEM_WU(m + mixer::kState) = heap_alloc(rdram, ctx, heap, 1, 80);
    MEM_W(m + mixer::kFirst) = 1;
    MEM_W(m + mixer::kMotion) = 0;
    MEM_H(m + mixer::kVolume) = 1;
    MEM_H(m + mixer::kLeftTarget) = 1;
    MEM_H(m + mixer::kRightTarget) = 1;
    MEM_H(m + mixer::kLeft) = 1;
    MEM_H(m + mixer::kRight) = 1;
    MEM_H(m + mixer::kDry) = 0;
    MEM_H(m + mixer::kWet) = 0;
    MEM_H(m + mixer::kLeftRate) = 1;
    MEM_H(m + mixer::kRightRate) = 1;
    MEM_HU(m + mixer::kLeftFrac) = 0;
    MEM_HU(m + mixer::kRightFrac) = 0;
    MEM_W(m + mixer::kPosition) = 0;
    MEM_W(m + mixer::kLength) = 0;
    MEM_H(m + mixer::kPan) = 0;
    MEM_WU(m + mixer::kHead) = 0;
    MEM_WU(m + mixer::kTail) = 0;
    MEM_WU(m + mixer::kUnused) = 0;
}

extern "C" void func_8003DCA0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0), value = reg32(ctx, a2);
    const int32_t id = reg32s(ctx, a1);
    const uint32_t source = MEM_WU(m + filter::kSource);
    switch (id) {
    // Appends a timed update record at the tail of the list. The pull stops at a zero kNext, and
    // the record's own kNext is not written here, so a record added here needs kNext = 0.
    case param::kAddUpdate:
        if (MEM_WU(m + mixer::kTail) != 0) {
            MEM_WU(MEM_WU(m + mixer::kTail) + update::kNext) = value;
        } else {
            MEM_WU(m + mixer::kHead) = value;
        }
        MEM_WU(m + mixer::kTail) = value;
        break;
    case param::kSetSource: MEM_WU(m + filter::kSource) = value; break;
    case param::kReset:
        // Reset restores the first-frame flag, stops motion and sets the volume back to 1, then
        // forwards the reset with `value`.
        MEM_W(m + mixer::kFirst) = 1;
        MEM_W(m + mixer::kMotion) = 0;
        MEM_H(m + mixer::kVolume) = 1;
        if (source != 0) set_param(rdram, ctx, source, param::kReset, value);
        break;
    case param::kStart:
        MEM_W(m + mixer::kMotion) = 1;
        if (source != 0) set_param(rdram, ctx, source, param::kStart, value);
        break;
    default:
        if (source != 0) set_param(rdram, ctx, source, id, value);
        break;
    }
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8003D7A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0);
    int32_t c = reg32s(ctx, a2);
    const int32_t t = reg32s(ctx, a3);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    // The local input and output offsets live in this call's frame.
    StackFrame frame(ctx, 0x20);
    // The input and output offsets are halfwords in this frame. func_8003DD74 reads both through
    // these addresses and advances `in`, while this loop advances `out`.
    const uint32_t in = frame.base() + 0x18, out = frame.base() + 0x1A;
    MEM_H(in) = 0;
    MEM_H(out) = 0;
    int32_t last = t;
    // Takes records from the head while they fall inside this frame. n is the number of samples
    // since the previous event, counted from `t`. With t = 1000, c = 184 and records at 1050 and
    // 1300, the first gives n = 50 and leaves c = 134. The second gives n = 250 > 134, so it stays
    // queued for a later frame.
    for (uint32_t rec = MEM_WU(m + mixer::kHead); rec != 0; rec = MEM_WU(m + mixer::kHead)) {
        const int32_t d = MEM_W(rec + update::kTime);
        const int32_t n = d - last;
        last = d;
        if (n > c) break;
        const int32_t type = MEM_H(rec + update::kType);
        const uint32_t data = MEM_WU(rec + update::kData);
        switch (type) {
        case param::kFreeVoice: {
            // The voice is freed at once: no samples are rendered for the n samples before this
            // event.
            MEM_W(data + pvoice::kStealOffset) = 0;
            call(rdram, ctx, func_80032DE4, {synthesizer(rdram), data});
            break;
        }
        case param::kVolume:
        case param::kPan:
        case param::kFxAmount: {
            // Samples up to the event are rendered with the old settings first. If the ramp is
            // still running, each side's current volume is estimated from it. Otherwise both sides
            // jump to their equal-power targets and the position is set to the ramp length.
            cmd = sub_frame(rdram, ctx, m, in, out, n, t, cmd);
            if (MEM_W(m + mixer::kPosition) < MEM_W(m + mixer::kLength)) {
                MEM_H(m + mixer::kLeft) =
                    current_from_ramp(rdram, ctx, m, mixer::kLeft, mixer::kLeftRate, mixer::kLeftFrac);
                MEM_H(m + mixer::kRight) =
                    current_from_ramp(rdram, ctx, m, mixer::kRight, mixer::kRightRate, mixer::kRightFrac);
            } else {
                const int32_t volume = MEM_H(m + mixer::kVolume), pan = MEM_H(m + mixer::kPan);
                MEM_H(m + mixer::kLeftTarget) = equal_power(rdram, volume, pan);
                MEM_H(m + mixer::kRightTarget) = equal_power(rdram, volume, 127 - pan);
                MEM_W(m + mixer::kPosition) = MEM_W(m + mixer::kLength);
                MEM_H(m + mixer::kLeft) = MEM_H(m + mixer::kLeftTarget);
                MEM_H(m + mixer::kRight) = MEM_H(m + mixer::kRightTarget);
            }
            // A side's current volume is never left at 0 here, matching the value of 1 set at
            // init.
            if (MEM_H(m + mixer::kLeft) == 0) MEM_H(m + mixer::kLeft) = 1;
            if (MEM_H(m + mixer::kRight) == 0) MEM_H(m + mixer::kRight) = 1;
            if (type == param::kPan) {
                MEM_H(m + mixer::kPan) = static_cast<int16_t>(data);
            } else if (type == param::kVolume) {
                MEM_W(m + mixer::kPosition) = 0;
                const int32_t v = static_cast<int32_t>(data);
                // The volume is squared in Q15: 0x4000 becomes (16384 * 16384) >> 15 = 0x2000. The
                // ramp restarts at position 0 with length kData2.
                MEM_H(m + mixer::kVolume) = static_cast<int16_t>((v * v) >> 15);
                MEM_W(m + mixer::kLength) = MEM_W(rec + update::kData2);
            } else {
                const int32_t fx = static_cast<int32_t>(data);
                // Dry and wet take the equal-power entries at fx and 127 - fx, so fx must lie in
                // 0..127.
                MEM_H(m + mixer::kDry) = MEM_H(kEqualPowerTable + 2 * static_cast<uint32_t>(fx));
                MEM_H(m + mixer::kWet) = MEM_H(kEqualPowerTable + 2 * static_cast<uint32_t>(127 - fx));
            }
            // The next sub-frame recomputes targets and rates and emits the full setup commands.
            MEM_W(m + mixer::kFirst) = 1;
            break;
        }
        case param::kStartWithParams: {
            if (MEM_H(rec + update::kUnity) != 0) own_param(rdram, ctx, m, param::kSetUnity, 0);
            own_param(rdram, ctx, m, param::kSetWaveTable, MEM_WU(rec + update::kWave));
            own_param(rdram, ctx, m, param::kStart, 0);
            MEM_W(m + mixer::kFirst) = 1;
            MEM_W(m + mixer::kPosition) = 0;
            MEM_W(m + mixer::kLength) = MEM_W(rec + update::kLength);
            const int32_t v = MEM_H(rec + update::kVolume);
            const int32_t volume = static_cast<int16_t>((v * v) >> 15);
            const int32_t pan = MEM_BU(rec + update::kPan), fx = MEM_BU(rec + update::kFxMix);
            MEM_H(m + mixer::kVolume) = static_cast<int16_t>(volume);
            MEM_H(m + mixer::kPan) = static_cast<int16_t>(pan);
            MEM_H(m + mixer::kDry) = MEM_H(kEqualPowerTable + 2 * static_cast<uint32_t>(fx));
            MEM_H(m + mixer::kWet) = MEM_H(kEqualPowerTable + 2 * static_cast<uint32_t>(127 - fx));
            // With no ramp length, both sides start directly at their equal-power volumes.
            // Otherwise they start at 1 and ramp up over kLength samples. The pitch in `data` goes
            // to the source as kSetPitch.
            if (MEM_W(m + mixer::kLength) == 0) {
                MEM_H(m + mixer::kLeft) = equal_power(rdram, volume, pan);
                MEM_H(m + mixer::kRight) = equal_power(rdram, volume, 127 - pan);
            } else {
                MEM_H(m + mixer::kLeft) = 1;
                MEM_H(m + mixer::kRight) = 1;
            }
            const uint32_t source = MEM_WU(m + filter::kSource);
            if (source != 0) set_param(rdram, ctx, source, param::kSetPitch, data);
            break;
        }
        case param::kStartVoice:
            // Starts the voice through the same start sequence but leaves the volume, pan and ramp
            // state untouched, and renders nothing before the event.
            if (MEM_H(rec + update::kUnity) != 0) own_param(rdram, ctx, m, param::kSetUnity, 0);
            own_param(rdram, ctx, m, param::kSetWaveTable, data);
            own_param(rdram, ctx, m, param::kStart, 0);
            break;
        case param::kStopVoice:
            // The reset clears kMotion, so later sub-frames of this frame emit nothing.
            cmd = sub_frame(rdram, ctx, m, in, out, n, t, cmd);
            own_param(rdram, ctx, m, param::kReset, 0);
            break;
        default:
            cmd = sub_frame(rdram, ctx, m, in, out, n, t, cmd);
            own_param(rdram, ctx, m, type, data);
            break;
        }
        // The samples up to this event are used up, so `c` shrinks and `out` moves on by 2 bytes
        // per sample. The record is then unlinked, the tail is cleared when the list empties, and
        // the record is passed to func_80032D78.
        c -= n;
        MEM_H(out) = static_cast<int16_t>(MEM_H(out) + 2 * n);
        const uint32_t next = MEM_WU(rec + update::kNext);
        MEM_WU(m + mixer::kHead) = next;
        if (next == 0) MEM_WU(m + mixer::kTail) = 0;
        call(rdram, ctx, func_80032D78, {rec});
    }
    // The rest of the frame is rendered with the final settings. The position is then capped at
    // the length so later ramp estimates stop at the ramp's end.
    cmd = sub_frame(rdram, ctx, m, in, out, c, t, cmd);
    if (MEM_W(m + mixer::kPosition) > MEM_W(m + mixer::kLength)) {
        MEM_W(m + mixer::kPosition) = MEM_W(m + mixer::kLength);
    }
    set_reg32(ctx, v0, cmd);
}

extern "C" void func_8003DD74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t m = reg32(ctx, a0), in = reg32(ctx, a1), out = reg32(ctx, a2);
    const int32_t n = reg32s(ctx, a3);
    const int32_t time = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
    uint32_t cmd = stack_arg(rdram, ctx, 1);
    // Nothing is emitted for zero samples, or unless kMotion is exactly 1.
    if (n == 0 || MEM_W(m + mixer::kMotion) != 1) return set_reg32(ctx, v0, cmd);
    cmd = pull(rdram, ctx, MEM_WU(m + filter::kSource), in, n, time, cmd);
    const uint32_t input = static_cast<uint16_t>(MEM_H(in)), output = static_cast<uint16_t>(MEM_H(out));
    // The first command has emit_set_buffer's layout, with the output at out + kMainLeft and 2n
    // bytes. The second carries main right, aux left and aux right, each moved by the same `out`
    // offset.
    cmd = emit(rdram, cmd, 0x08000000u | (input & 0xFFFF),
               ((output + dmem::kMainLeft) << 16) | ((2 * static_cast<uint32_t>(n)) & 0xFFFF));
    cmd = emit(rdram, cmd, 0x08080000u | ((output + dmem::kMainRight) & 0xFFFF),
               ((output + dmem::kAuxLeft) << 16) | ((output + dmem::kAuxRight) & 0xFFFF));
    const uint32_t state = physical(rdram, ctx, MEM_WU(m + mixer::kState));
    // Only the first call after kFirst is set computes targets and rates over kLength samples. It
    // emits five 0x09 setup commands holding the current volumes, targets with rate and fraction,
    // and dry and wet, followed by 0x0309 with the state. Later calls emit only 0x0308 with the
    // state.
    if (MEM_W(m + mixer::kFirst) != 0) {
        MEM_W(m + mixer::kFirst) = 0;
        const int32_t volume = MEM_H(m + mixer::kVolume), pan = MEM_H(m + mixer::kPan);
        const int32_t length = MEM_W(m + mixer::kLength);
        MEM_H(m + mixer::kLeftTarget) = equal_power(rdram, volume, pan);
        MEM_H(m + mixer::kLeftRate) =
            rate_of(rdram, ctx, MEM_H(m + mixer::kLeft), MEM_H(m + mixer::kLeftTarget), length, m + mixer::kLeftFrac);
        MEM_H(m + mixer::kRightTarget) = equal_power(rdram, volume, 127 - pan);
        MEM_H(m + mixer::kRightRate) = rate_of(rdram, ctx, MEM_H(m + mixer::kRight), MEM_H(m + mixer::kRightTarget),
                                               length, m + mixer::kRightFrac);
        const auto h = [&](uint32_t off) { return static_cast<uint32_t>(MEM_HU(m + off)); };
        cmd = emit(rdram, cmd, 0x09060000u | h(mixer::kLeft), 0);
        cmd = emit(rdram, cmd, 0x09040000u | h(mixer::kRight), 0);
        cmd = emit(rdram, cmd, 0x09020000u | h(mixer::kLeftTarget), (h(mixer::kLeftRate) << 16) | h(mixer::kLeftFrac));
        cmd =
            emit(rdram, cmd, 0x09000000u | h(mixer::kRightTarget), (h(mixer::kRightRate) << 16) | h(mixer::kRightFrac));
        cmd = emit(rdram, cmd, 0x09080000u | h(mixer::kDry), h(mixer::kWet));
        cmd = emit(rdram, cmd, 0x03090000u, state);
    } else {
        cmd = emit(rdram, cmd, 0x03080000u, state);
    }
    // `in` moves on by 2 bytes per sample, and the position grows by n so ramp estimates know how
    // many samples have elapsed.
    MEM_H(in) = static_cast<int16_t>(input + 2 * static_cast<uint32_t>(n));
    MEM_W(m + mixer::kPosition) += n;
    set_reg32(ctx, v0, cmd);
}

extern "C" void func_8003E14C(uint8_t* rdram, MipsContext* ctx) {
    // k and the fraction address are stack words 0 and 1. v and g are read as doubles from f12 and
    // f14, and the int16 rate is sign-extended into v0.
    const int32_t k = static_cast<int32_t>(stack_arg(rdram, ctx, 0));
    const uint32_t frac = stack_arg(rdram, ctx, 1);
    set_reg32(ctx, v0,
              static_cast<uint32_t>(static_cast<int32_t>(ramp_rate(rdram, ctx->f[12].d, ctx->f[14].d, k, frac))));
}

extern "C" void func_8003E3CC(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    // The volume comes from f12, the sample count from a1, the rate from the sign-extended low 16
    // bits of a2, and the fraction from the low 16 bits of a3. The result goes to f0.
    set_freg(ctx, 0, ramp_value(freg(ctx, 12), reg32s(ctx, a1), sext16(reg32(ctx, a2)), reg32(ctx, a3) & 0xFFFF));
}

extern "C" void func_8003E048(uint8_t* rdram, MipsContext* ctx) {
    int32_t e = 0;
    // Uses a second set of constants with `split`. The mantissa is returned in f0, and the
    // exponent is written to the word at a2.
    const double m = split(rdram, ctx->f[12].d, 0x800AA728, 0x800AA730, 0x800AA738, e);
    MEM_W(reg32(ctx, a2)) = e;
    ctx->f[0].d = m;
}

extern "C" void func_8003E128(uint8_t* rdram, MipsContext* ctx) {
    (void)rdram;
    const double value = ctx->f[12].d;
    const int32_t e = reg32s(ctx, a2);
    // Multiplies by 1 << (e & 31) taken as a signed int, and returns the value unchanged when e is
    // 0. For example, e = 3 gives value * 8.
    ctx->f[0].d =
        e == 0 ? value : value * static_cast<double>(static_cast<int32_t>(1u << (static_cast<uint32_t>(e) & 31)));
}
