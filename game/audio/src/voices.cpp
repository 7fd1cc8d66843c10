// The game's 16 sound voices on top of the library's sound player: starts, release, the
// three per-frame steps of the audio thread, the voice volume; the second random
// generator and the allocation of an object's wanted data blocks.
#include <game/audio/functions.h>
#include <game/audio/manager.h>

#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// Voice records lie back to back from kVoices; n is not range-checked here.
uint32_t voice_at(uint32_t n) {
    return kVoices + svoice::kSize * n;
}

// The sound player's address is read from memory on each call.
uint32_t sound_player(uint8_t* rdram) {
    return MEM_WU(kPlayerWord);
}

// The sound-player sound id of (sound, instance).
uint32_t sound_id(uint8_t* rdram, uint32_t snd, uint32_t instance) {
    // A two-level lookup: the sound's first index plus the instance picks a halfword of kIdTable.
    // Example: first index 10 and instance 2 give kIdTable entry 12.
    return MEM_HU(kIdTable + 2 * (MEM_HU(kFirstIndex + 2 * snd) + instance));
}

// Targets the id and reads its state word.
int32_t target_and_state(uint8_t* rdram, MipsContext* ctx, uint32_t id) {
    // Targets the id on the player, then reads that target's state; callers act on states 0 and 1.
    const uint32_t p = sound_player(rdram);
    call(rdram, ctx, func_80032700, {p, id});
    return static_cast<int32_t>(call(rdram, ctx, func_800327C0, {p}));
}

// Fields common to both starts: class flag, hook, mute, rate, sound, emitter, volume,
// start phase.
void start_voice(uint8_t* rdram, MipsContext* ctx, uint32_t v, uint32_t snd, bool positioned) {
    // Example: info 18050 leaves 8050, which is above 8000, so class 1; info 8000 gives class 0.
    MEM_BU(v + svoice::kClass) = (MEM_HU(kSoundInfo + 2 * snd) % 10000) > 8000 ? 1 : 0;
    // Positioned voices get pan and attenuation from step 1. Step 1 skips state 4 voices, so these
    // centre and full values stay.
    if (!positioned) {
        MEM_BU(v + svoice::kPan) = 64;
        MEM_BU(v + svoice::kAtten) = 255;
    }
    call_at(rdram, ctx, kSoundHook, {snd});
    MEM_BU(v + svoice::kMute) = 0;
    MEM_HU(v + svoice::kRate) = 0;
    MEM_HU(v + svoice::kSound) = static_cast<uint16_t>(snd);
    MEM_WU(v + svoice::kEmitter) = 0;
    MEM_BU(v + svoice::kVolume) = 255;
    MEM_BU(v + svoice::kPhase) = 0;
}

// Undoes one voice's share of its emitter's counts; the class count drops only for class voices.
// The emitter word itself is not cleared.
void release_emitter(uint8_t* rdram, uint32_t v) {
    const uint32_t emitter = MEM_WU(v + svoice::kEmitter);
    if (emitter == 0) return;
    MEM_BU(emitter + kEmitterVoices) -= 1;
    if (MEM_BU(v + svoice::kClass) != 0) MEM_BU(emitter + kEmitterClassVoices) -= 1;
}

uint32_t voice_volume(uint8_t* rdram, MipsContext* ctx, uint32_t v) {
    return call(rdram, ctx, func_80009478, {v});
}

// Pitch as a float ratio to 22050: rate 22050 gives 1.0, 11025 gives 0.5 and 0 gives 0.0.
uint32_t pitch_bits(uint32_t rate) {
    return float_to_bits(static_cast<float>(rate) / 22050.0f);
}

// One step of the generator; the new A.
int32_t random_step(uint8_t* rdram) {
    // A += B, then B += the new A, minus 1 when the new A is negative as a signed word (adding
    // 0xFFFFFFFF subtracts 1 modulo 2^32). Example: A = 1, B = 2 gives A = 3, B = 5.
    const uint32_t a = MEM_WU(kSeedA) + MEM_WU(kSeedB);
    MEM_WU(kSeedA) = a;
    MEM_WU(kSeedB) = MEM_WU(kSeedB) + a + (static_cast<int32_t>(a) < 0 ? 0xFFFFFFFFu : 0u);
    return static_cast<int32_t>(a);
}

} // namespace

extern "C" {

// a0 = sound. v0 = lowest free instance, v1 = its bit; v0 = -1 when none.
void func_8000922C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t snd = reg32(ctx, a0);
    // func_80008330 gives how many instances the sound has; each used instance holds a bit in that
    // sound's byte of kInstanceMask. With n of 0 or less, v0 = -1. v1 is left unset on failure.
    const int32_t n = static_cast<int32_t>(call(rdram, ctx, func_80008330, {snd}));
    const uint32_t mask = MEM_BU(kInstanceMask + snd);
    for (int32_t i = 0; i < n; i++) {
        if ((mask & (1u << i)) == 0) {
            set_reg32(ctx, v0, static_cast<uint32_t>(i));
            set_reg32(ctx, v1, 1u << i);
            return;
        }
    }
    set_reg32(ctx, v0, 0xFFFFFFFFu);
}

// Starts a sound without position: a0 = sound. v0 = voice number or -1.
void func_8005DAA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t snd = reg32(ctx, a0);
    // Only checks that an instance is free; step 3 takes one later. The -1 failure has bit 7 set.
    if ((call(rdram, ctx, func_8000922C, {snd}) & 0x80) != 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    // kFreeVoice gives a free voice number, negative when none is free.
    const int32_t n = static_cast<int32_t>(call_at(rdram, ctx, kFreeVoice, {}));
    if (n < 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    const uint32_t v = voice_at(static_cast<uint32_t>(n));
    start_voice(rdram, ctx, v, snd, false);
    for (uint32_t k = 0; k < 3; k++) MEM_W(v + svoice::kPos + 4 * k) = 0;
    // State 4 marks a voice without position, which step 1 leaves alone.
    MEM_BU(v + svoice::kState) = 4;
    set_reg32(ctx, v0, static_cast<uint32_t>(n));
}

// Starts a sound at a point: a0 = sound, a1 = three position words. v0 = voice or -1.
void func_8005D978(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t snd = reg32(ctx, a0), pos = reg32(ctx, a1);
    // A null position fails before any voice is taken.
    if (pos == 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    if (static_cast<int8_t>(call(rdram, ctx, func_8000922C, {snd})) < 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    const int32_t n = static_cast<int32_t>(call_at(rdram, ctx, kFreeVoice, {}));
    if (n < 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    const uint32_t v = voice_at(static_cast<uint32_t>(n));
    start_voice(rdram, ctx, v, snd, true);
    for (uint32_t k = 0; k < 3; k++) MEM_W(v + svoice::kPos + 4 * k) = MEM_W(pos + 4 * k);
    // State 2 is a positioned voice that step 1 updates every frame.
    MEM_BU(v + svoice::kState) = 2;
    set_reg32(ctx, v0, static_cast<uint32_t>(n));
}

// Releases every voice at once.
void func_8005DE70(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    for (uint32_t n = 0; n < kVoiceCount; n++) {
        const uint32_t v = voice_at(n);
        // Free voices stay free. A fade step of 255 takes any volume to 0 in the next step 1, and
        // step 2 then calls func_80032770 for a voice holding an instance once its state reads 1.
        if (MEM_BU(v + svoice::kState) == 0) continue;
        MEM_BU(v + svoice::kState) = 3;
        MEM_BU(v + svoice::kFade) = 255;
    }
}

// Step 1: positions, attenuation and pan from the nearer listener, fades.
void func_8005E6D8(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t n = 0; n < kVoiceCount; n++) {
        const uint32_t v = voice_at(n);
        const uint8_t state = MEM_BU(v + svoice::kState);
        if (state == 0 || state == 4) continue;
        // State 3 only fades: the volume drops by the step each frame and stops at 0, e.g. volume
        // 255 with step 100 gives 155, 55, 0. Position, pan and attenuation stay frozen.
        if (state == 3) {
            const uint8_t step = MEM_BU(v + svoice::kFade), volume = MEM_BU(v + svoice::kVolume);
            MEM_BU(v + svoice::kVolume) = step < volume ? static_cast<uint8_t>(volume - step) : 0;
            continue;
        }
        const uint32_t emitter = MEM_WU(v + svoice::kEmitter);
        // A voice on an emitter copies three position words from the block whose address sits at
        // offset 0x14 of the emitter.
        if (emitter != 0) {
            const uint32_t body = MEM_WU(emitter + 0x14);
            for (uint32_t k = 0; k < 3; k++) MEM_W(v + svoice::kPos + 4 * k) = MEM_W(body + 4 * k);
        }
        // Without player 1 the voice keeps its last pan and attenuation.
        if (MEM_WU(kPlayer1Object) == 0) continue;
        int32_t d = static_cast<int32_t>(call_at(rdram, ctx, kDistance, {kListen1, v + svoice::kPos}));
        uint32_t listen = kListen1, view_word = kView1Word;
        // In a two-player game the nearer listener wins, and its view's heading is used.
        if (MEM_W(kPlayerCount) == 2 && MEM_WU(kPlayer2Object) != 0) {
            const int32_t d2 = static_cast<int32_t>(call_at(rdram, ctx, kDistance, {kListen2, v + svoice::kPos}));
            if (d2 < d) {
                d = d2;
                listen = kListen2;
                view_word = kView2Word;
            }
        }
        // The heading float is truncated, its low 16 bits are sign-extended, and it is scaled from
        // 360 units to 4096: 90 gives 1024, 180 gives 2048.
        const int32_t h = sext16(static_cast<uint32_t>(trunc_w(MEM_F32(MEM_WU(view_word) + kViewHeading))));
        const int32_t hd = div_s32(h * 4096, 360).quotient;
        // Only the first two position words give the direction.
        const uint32_t dx = MEM_WU(listen) - MEM_WU(v + svoice::kPos);
        const uint32_t dy = MEM_WU(listen + 4) - MEM_WU(v + svoice::kPos + 4);
        const int32_t a = static_cast<int32_t>(call_at(rdram, ctx, kDirection, {dx, dy}));
        // The angle relative to the heading, shifted by 1024 and wrapped into 0-4095.
        const int32_t rel = (a - hd + 1024) & 4095;
        int32_t angle, dist;
        // The half with rel below 2048 keeps the angle and weighs distance by 4; the other half
        // mirrors the angle and weighs distance by 6, so sounds there fade sooner. Either way
        // angle lies in 0-2048 and angle/16 in 0-128.
        if (rel < 2048) {
            angle = rel;
            dist = 4 * d;
        } else {
            angle = 4096 - rel;
            dist = 6 * d;
        }
        // A nonzero kMono centres the pan.
        int32_t pan = MEM_BU(kMono) != 0 ? 64 : angle / 16;
        int32_t atten;
        // Within 512 the sound is centred at full attenuation. Beyond that, e = 4096 - (dist -
        // 512) / 4 is capped at 4095 and divided by 16: dist 512 gives 255, and dist 2512 gives e
        // 3596 and 224. An e below 16, from dist 16836 on, gives 0.
        if (dist < 512) {
            pan = 64;
            atten = 255;
        } else {
            const int32_t e = 4096 - (dist - 512) / 4;
            atten = e < 16 ? 0 : (e < 4095 ? e : 4095) / 16;
        }
        MEM_BU(v + svoice::kPan) = static_cast<uint8_t>(pan);
        MEM_BU(v + svoice::kAtten) = static_cast<uint8_t>(atten);
    }
}

// Step 2: stops voices faded to 0 and frees those whose sound has ended.
void func_80009298(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t n = 0; n < kVoiceCount; n++) {
        const uint32_t v = voice_at(n);
        // Only voices that hold an instance (phase nonzero) are checked.
        if (MEM_BU(v + svoice::kState) == 0 || MEM_BU(v + svoice::kPhase) == 0) continue;
        const uint32_t snd = MEM_HU(v + svoice::kSound);
        const uint32_t instance = MEM_BU(v + svoice::kInstance);
        const int32_t state = target_and_state(rdram, ctx, sound_id(rdram, snd, instance));
        // At state 1, phase 2 marks the sound as seen running; a voice faded to volume 0 gets
        // func_80032770 on its target.
        if (state == 1) {
            MEM_BU(v + svoice::kPhase) = 2;
            if (MEM_BU(v + svoice::kVolume) == 0) call(rdram, ctx, func_80032770, {sound_player(rdram)});
        } else if (state == 0) {
            // A voice still in phase 1 has not yet been seen at state 1; it gets kWait frames,
            // five from step 3, before being freed.
            if (MEM_BU(v + svoice::kPhase) == 1) {
                MEM_BU(v + svoice::kWait) -= 1;
                if (MEM_BU(v + svoice::kWait) != 0) continue;
            }
            // Freeing clears the state and the instance bit. For a voice on an emitter, the
            // emitter counts drop, and the first of the eight 8-byte user records that is marked
            // in use (byte 5) with this voice number (byte 4) is cleared.
            MEM_BU(v + svoice::kState) = 0;
            MEM_BU(kInstanceMask + snd) &= static_cast<uint8_t>(~(1u << instance));
            if (MEM_WU(v + svoice::kEmitter) != 0) {
                release_emitter(rdram, v);
                for (uint32_t r = 0; r < 8; r++) {
                    const uint32_t rec = kVoiceUsers + 8 * r;
                    if (MEM_BU(rec + 5) != 0 && MEM_BU(rec + 4) == n) {
                        MEM_BU(rec + 5) = 0;
                        break;
                    }
                }
            }
        }
    }
}

// Step 3: starts voices on a free instance and keeps their parameters up to date.
void func_800094DC(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t n = 0; n < kVoiceCount; n++) {
        const uint32_t v = voice_at(n);
        if (MEM_BU(v + svoice::kState) == 0) continue;
        // Set whenever any voice is active; this step never clears it.
        MEM_BU(kVoicesBusy) = 1;
        const uint32_t snd = MEM_HU(v + svoice::kSound);
        // A voice holding an instance only has its parameters refreshed, and only while its state
        // is 1; a muted voice gets volume 0 and keeps its old pan and pitch.
        if (MEM_BU(v + svoice::kPhase) != 0) {
            const int32_t state = target_and_state(rdram, ctx, sound_id(rdram, snd, MEM_BU(v + svoice::kInstance)));
            if (state != 1) continue;
            MEM_BU(v + svoice::kPhase) = 2;
            const uint32_t p = sound_player(rdram);
            if (MEM_BU(v + svoice::kMute) != 0) {
                call(rdram, ctx, func_80032830, {p, 0});
            } else {
                call(rdram, ctx, func_80032880, {p, MEM_BU(v + svoice::kPan)});
                call(rdram, ctx, func_80032830, {p, voice_volume(rdram, ctx, v)});
                call(rdram, ctx, func_800327E0, {p, pitch_bits(MEM_HU(v + svoice::kRate))});
            }
            continue;
        }
        // A voice with no instance tries to take one; a low byte of 0xFF means none is free, and
        // func_8005DCF8 frees the voice.
        const uint32_t instance = call(rdram, ctx, func_8000922C, {snd});
        if ((instance & 0xFF) == 0xFF) {
            call(rdram, ctx, func_8005DCF8, {v});
            continue;
        }
        // The chosen id must report state 0 before it is started; otherwise control goes to
        // call_endless_stop and later voices are not handled this frame.
        if (target_and_state(rdram, ctx, sound_id(rdram, snd, instance)) != 0) {
            call_endless_stop(rdram, ctx, 0x800094DC);
            return;
        }
        // The instance bit is set before the start, so a later voice in this loop cannot pick the
        // same instance.
        MEM_BU(kInstanceMask + snd) |= static_cast<uint8_t>(1u << instance);
        const uint32_t rate = MEM_HU(kSoundRate + 2 * snd);
        MEM_HU(v + svoice::kRate) = static_cast<uint16_t>(rate);
        const uint32_t p = sound_player(rdram);
        call(rdram, ctx, func_800327E0, {p, pitch_bits(rate)});
        call(rdram, ctx, func_80032880, {p, MEM_BU(v + svoice::kPan)});
        call(rdram, ctx, func_80032830, {p, voice_volume(rdram, ctx, v)});
        // Pitch, pan and volume are set before func_80032710; the voice then waits in phase 1 with
        // five frames for step 2.
        call(rdram, ctx, func_80032710, {p});
        MEM_BU(v + svoice::kPhase) = 1;
        MEM_BU(v + svoice::kInstance) = static_cast<uint8_t>(instance);
        MEM_BU(v + svoice::kWait) = 5;
    }
}

// a0 = voice. v0 = level x volume x attenuation / 15.
void func_80009478(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t v = reg32(ctx, a0);
    // Sound ids below 936 use kLevelLow, all others kLevelHigh. The product peaks at 255 × 255 ×
    // 255 = 16581375, within int32. Example: level 15, volume 255 and attenuation 255 give 975375
    // / 15 = 65025.
    const uint32_t level = MEM_HU(v + svoice::kSound) < 936 ? MEM_BU(kLevelLow) : MEM_BU(kLevelHigh);
    const int32_t product = static_cast<int32_t>(level * MEM_BU(v + svoice::kVolume) * MEM_BU(v + svoice::kAtten));
    set_reg32(ctx, v0, static_cast<uint32_t>(product / 15));
}

// a0 = voice that never took an instance: frees it.
void func_8005DCF8(uint8_t* rdram, MipsContext* ctx) {
    // No instance bit is cleared, because the voice never set one.
    const uint32_t v = reg32(ctx, a0);
    release_emitter(rdram, v);
    MEM_BU(v + svoice::kPhase) = 0;
    MEM_BU(v + svoice::kState) = 0;
}

// v0 = next random number, 0-65535.
void func_8005D3B0(uint8_t* rdram, MipsContext* ctx) {
    // The top 16 bits of the new A.
    set_reg32(ctx, v0, static_cast<uint32_t>(random_step(rdram)) >> 16);
}

// a0 = n. v0 = random number below |n|; 0 and the seeds unchanged when n is 0.
void func_8005D3E8(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    if (n == 0) return set_reg32(ctx, v0, 0);
    // Example: value 50000 and n 7 give 50000 - 7 × 7142 = 6.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(random_step(rdram)) >> 16);
    set_reg32(ctx, v0, static_cast<uint32_t>(div_s32(value, n).remainder));
}

// a0 = object. Allocates blocks 1-11 wanted but not done; v0 = 1 when all are there.
void func_8006E634(uint8_t* rdram, MipsContext* ctx) {
    // The halfword at 0x08 holds the blocks done and the one at 0x0A the blocks wanted.
    const uint32_t o = reg32(ctx, a0);
    const uint32_t wanted = MEM_HU(o + 0x0A);
    if (MEM_HU(o + 0x08) == wanted) return set_reg32(ctx, v0, 1);
    // Only bits 1-11 are handled; a wanted bit 0 or 12-15 is never allocated, yet the loop still
    // ends with v0 = 1.
    for (uint32_t b = 1; b <= 11; b++) {
        const uint32_t bit = 1u << b;
        if ((wanted & bit) == 0 || (MEM_HU(o + 0x08) & bit) != 0) continue;
        // A failed block ends the call with v0 = 0; blocks done so far stay marked, so the next
        // call resumes with the missing ones.
        if (call_at(rdram, ctx, kAllocBlock, {o, b}) == 0) return set_reg32(ctx, v0, 0);
        MEM_HU(o + 0x08) = static_cast<uint16_t>(MEM_HU(o + 0x08) | bit);
    }
    set_reg32(ctx, v0, 1);
}

} // extern "C"
