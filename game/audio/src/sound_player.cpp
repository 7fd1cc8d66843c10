// The sound player's event handling: the handler that the frame builder calls, and the
// events that start, shape and end the sounds on synthesizer voices.
#include "audio_internal.h"

#include <algorithm>

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// Values of event::kType handled by func_800320EC. func_80032068 handles kPeriodic itself.
enum EventType : int16_t {
    kPlay = 0,
    kRelease = 1,
    kSetPan = 2,
    kSetVolume = 3,
    kSetPitch = 4,
    kPeriodic = 5,
    kDecay = 6,
    kEnd = 7,
    kSetFxMix = 8,
};

// A pitch set below the kPitchFloor double is replaced by kPitchMinBits. Quotients in
// func_800325EC above the kScaledLimit double saturate. kVolumeRampTime is the ramp time for
// volume events.
constexpr uint32_t kPitchFloor = 0x800AA438;   // double
constexpr uint32_t kPitchMinBits = 0x38D1B717; // 0.0001
constexpr uint32_t kScaledLimit = 0x800AA440;  // double
constexpr uint32_t kVolumeRampTime = 1000;

// Posts an event of `type` for sound state `state` into the player's queue.
void post_event(uint8_t* rdram, MipsContext* ctx, uint32_t player_rec, int16_t type, uint32_t state, int32_t delay) {
    // The event is built in a 0x28-byte stack frame at offset 0x18. All kSize bytes are zeroed so
    // that unset data reads 0, then the event is posted through func_8003E564 to fire after delay.
    StackFrame frame(ctx, 0x28);
    const uint32_t ev = frame.base() + 0x18;
    for (uint32_t off = 0; off < event::kSize; off += 4) MEM_WU(ev + off) = 0;
    MEM_H(ev + event::kType) = type;
    MEM_WU(ev + event::kState) = state;
    call(rdram, ctx, func_8003E564, {player_rec + player::kQueue, ev, static_cast<uint32_t>(delay)});
}

// Envelope times are divided by the pitch, so 1000 at pitch 2.0 gives 500.
int32_t scaled_time(uint8_t* rdram, MipsContext* ctx, int32_t time, uint32_t pitch_bits) {
    return static_cast<int32_t>(call(rdram, ctx, func_800325EC, {static_cast<uint32_t>(time), pitch_bits}));
}

// The voice volume of a level of the envelope: volume x level / 127.
int32_t level_volume(int32_t volume, uint32_t level) {
    // Example: volume 100 at level 64 gives 6400 / 127 = 50, while level 127 keeps 100.
    return static_cast<int32_t>(div_s32(volume * static_cast<int32_t>(level), 127).quotient);
}

int32_t clamp_pan(int32_t pan) {
    return std::clamp(pan, 0, 127);
}

} // namespace

// When the queue answers empty (its periodic event was lost to a full queue), the handler
// posts the periodic event again and stops, instead of taking "empty" answers for ever.
extern "C" void func_80032068(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    const uint32_t queue = p + player::kQueue, held = p + player::kEvent;
    // A held periodic event reposts itself one period later; any other held event goes to
    // func_800320EC.
    for (;;) {
        if (MEM_H(held + event::kType) == kPeriodic) {
            post_event(rdram, ctx, p, kPeriodic, 0, MEM_W(p + player::kPeriod));
        } else {
            call(rdram, ctx, func_800320EC, {p, held});
        }
        if (MEM_WU(queue + evq::kPosted + link::kNext) == 0) {
            post_event(rdram, ctx, p, kPeriodic, 0, MEM_W(p + player::kPeriod));
            int32_t delay = static_cast<int32_t>(call(rdram, ctx, func_8003E4CC, {queue, held}));
            if (delay == 0) delay = MEM_W(p + player::kPeriod); // a queue without any items
            MEM_W(p + player::kNextDelay) = delay;
            break;
        }
        // A zero delay means the next event is already due, so the loop handles it in this same
        // call.
        MEM_W(p + player::kNextDelay) = static_cast<int32_t>(call(rdram, ctx, func_8003E4CC, {queue, held}));
        if (MEM_W(p + player::kNextDelay) != 0) break;
    }
    MEM_W(p + player::kTime) += MEM_W(p + player::kNextDelay);
    set_reg32(ctx, v0, MEM_WU(p + player::kNextDelay));
}

// Applies one event to its sound state, where kState is 0 when idle, 1 while playing and 2 while
// releasing. Pan, volume, pitch and fx mix are stored in any state, but reach the voice only in
// state 1.
extern "C" void func_800320EC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), ev = reg32(ctx, a1);
    const uint32_t st = MEM_WU(ev + event::kState);
    const uint32_t syn = MEM_WU(p + player::kSynth);
    const int16_t type = MEM_H(ev + event::kType);
    const auto snd = [&] { return MEM_WU(st + sstate::kSound); };
    const auto env = [&] { return MEM_WU(snd() + sound::kEnvelope); };
    const auto state = [&] { return MEM_W(st + sstate::kState); };
    const auto pitch_bits = [&] { return MEM_WU(st + sstate::kPitch); };
    const auto set_volume = [&](int32_t volume, uint32_t time) {
        call(rdram, ctx, func_800333A0, {syn, st, static_cast<uint32_t>(volume), time});
    };
    // Ending passes the state to func_800331F0 and func_80032F70, drops all its queued events so
    // none fires later, and sets it idle.
    const auto end = [&] {
        call(rdram, ctx, func_800331F0, {syn, st});
        call(rdram, ctx, func_80032F70, {syn, st});
        call(rdram, ctx, func_80032544, {p + player::kQueue, st});
        MEM_W(st + sstate::kState) = 0;
    };

    switch (type) {
    case kPlay: {
        // Play needs a sound and the idle state. The voice is requested with the state's priority,
        // fx bus 0 and unity 0.
        if (snd() == 0 || state() != 0) return;
        const uint32_t e = env();
        {
            StackFrame frame(ctx, 0x20);
            const uint32_t vc = frame.base() + 0x18;
            MEM_H(vc + vcfg::kPriority) = MEM_H(st + sstate::kPriority);
            MEM_H(vc + vcfg::kFxBus) = 0;
            MEM_BU(vc + vcfg::kUnity) = 0;
            call(rdram, ctx, func_80033010, {syn, st, vc});
        }
        const int32_t volume = level_volume(MEM_H(st + sstate::kVolume), MEM_BU(e + envelope::kAttackLevel));
        // Pan is the sound's pan plus the state's offset around 64, e.g. 80 + 70 - 64 = 86. Sums
        // outside 0-127 are clamped, so 156 becomes 127.
        const int16_t pan = static_cast<int16_t>(MEM_BU(snd() + sound::kPan) + MEM_BU(st + sstate::kPan) - 64);
        call(rdram, ctx, func_80033270, {syn, st, MEM_WU(snd() + sound::kWaveTable)});
        MEM_W(st + sstate::kState) = 1;
        call(rdram, ctx, func_80033500, {syn, st, static_cast<uint32_t>(clamp_pan(pan))});
        set_volume(volume, MEM_WU(e + envelope::kAttackTime));
        call(rdram, ctx, func_80033310, {syn, st, pitch_bits()});
        call(rdram, ctx, func_80033460, {syn, st, MEM_BU(st + sstate::kFxMix)});
        post_event(rdram, ctx, p, kDecay, st, scaled_time(rdram, ctx, MEM_W(e + envelope::kAttackTime), pitch_bits()));
        break;
    }
    case kRelease: {
        if (snd() == 0 || state() != 1) return;
        // Release ramps to 0 over the pitch-scaled release time. A nonzero time posts kEnd and
        // sets state 2; a zero time ends the sound at once.
        const int32_t d = scaled_time(rdram, ctx, MEM_W(env() + envelope::kReleaseTime), pitch_bits());
        set_volume(0, static_cast<uint32_t>(d));
        if (d != 0) {
            post_event(rdram, ctx, p, kEnd, st, d);
            MEM_W(st + sstate::kState) = 2;
        } else {
            end();
        }
        break;
    }
    case kEnd: end(); break;
    case kSetPan:
        MEM_BU(st + sstate::kPan) = MEM_BU(ev + event::kData);
        if (snd() != 0 && state() == 1) {
            const int32_t pan = clamp_pan(MEM_BU(snd() + sound::kPan) + MEM_BU(st + sstate::kPan) - 64);
            call(rdram, ctx, func_80033500, {syn, st, static_cast<uint32_t>(pan)});
        }
        break;
    // The new target uses the decay level and a fixed ramp time.
    case kSetVolume:
        MEM_H(st + sstate::kVolume) = MEM_H(ev + event::kData);
        if (snd() != 0 && state() == 1) {
            set_volume(level_volume(MEM_H(st + sstate::kVolume), MEM_BU(env() + envelope::kDecayLevel)),
                       kVolumeRampTime);
        }
        break;
    case kSetPitch:
        MEM_WU(st + sstate::kPitch) = MEM_WU(ev + event::kData);
        if (static_cast<double>(MEM_F32(st + sstate::kPitch)) < vantor::mem_read_f64(rdram, kPitchFloor)) {
            MEM_WU(st + sstate::kPitch) = kPitchMinBits;
        }
        if (state() == 1) call(rdram, ctx, func_80033310, {syn, st, pitch_bits()});
        break;
    case kDecay: {
        const uint32_t e = env();
        // A decay time of -1 leaves the sound at its attack volume with no release posted.
        // Otherwise the volume ramps to the decay level and release is posted after the same
        // scaled time.
        if (MEM_W(e + envelope::kDecayTime) == -1) break;
        const int32_t d = scaled_time(rdram, ctx, MEM_W(e + envelope::kDecayTime), pitch_bits());
        set_volume(level_volume(MEM_H(st + sstate::kVolume), MEM_BU(e + envelope::kDecayLevel)),
                   static_cast<uint32_t>(d));
        post_event(rdram, ctx, p, kRelease, st, d);
        break;
    }
    case kSetFxMix:
        MEM_BU(st + sstate::kFxMix) = MEM_BU(ev + event::kData);
        if (state() == 1) call(rdram, ctx, func_80033460, {syn, st, MEM_BU(st + sstate::kFxMix)});
        break;
    default: break;
    }
}

// Drops every queued event of state st. Delays are relative to the preceding item, so a removed
// delay moves to the next item: 10, 5, 7 with the middle removed becomes 10, 12.
extern "C" void func_80032544(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t q = reg32(ctx, a0), st = reg32(ctx, a1);
    MaskedSection masked(rdram, ctx);
    for (uint32_t item = MEM_WU(q + evq::kPosted); item != 0;) {
        const uint32_t next = MEM_WU(item + link::kNext);
        if (MEM_WU(item + evq::kItemEvent + event::kState) == st) {
            if (next != 0) MEM_W(next + evq::kItemDelay) += MEM_W(item + evq::kItemDelay);
            link_remove(rdram, ctx, item);
            link_insert(rdram, ctx, item, q + evq::kFree);
        }
        item = next;
    }
}

// Divides a time by a pitch given as float bits, so 300 at 1.5 gives 200. A quotient above the
// limit gives 0x7FFFFFFF.
extern "C" void func_800325EC(uint8_t* rdram, MipsContext* ctx) {
    const float q = static_cast<float>(reg32s(ctx, a0)) / bits_to_float(reg32(ctx, a1));
    if (static_cast<double>(q) > vantor::mem_read_f64(rdram, kScaledLimit)) return set_reg32(ctx, v0, 0x7FFFFFFF);
    set_reg32(ctx, v0, static_cast<uint32_t>(trunc_w(q)));
}
