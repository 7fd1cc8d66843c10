// Sound effects on the sixteen voices: the free-voice search, starting an effect for an
// emitter object, stopping an emitter's voices, voice volumes, pausing, and the music
// ducking of a few loud effects. The sound player does the audio side of each voice.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

using namespace game;
using namespace game::routines;
using namespace mips_reg;

namespace {

// Manages a bank of voice records in game memory, each found by index; a voice is free when its
// state byte is 0. The start routine first asks the sound player for an instance, then claims the
// lowest free voice. It checks the effect's table value and the emitter's region record, counts
// the voice on its emitter, and fills the voice's fields. Stopping an emitter detaches its voices
// and sends held ones into a release. The other routines clamp one voice's volume, test which
// sound a voice plays, or set the pause byte of every voice.
constexpr uint32_t kFreeInstance = 0x8000922C; // a0 = sound; v0 = instance, bit 7 set when none

uint32_t voice_at(uint32_t n) {
    return kVoices + kVoiceSize * n;
}

int32_t free_voice(uint8_t* rdram) {
    for (uint32_t n = 0; n < kVoiceCount; n++) {
        // Scans from index 0, so the lowest free voice wins; -1 means all voices are busy.
        if (MEM_BU(voice_at(n) + voice::kState) == 0) return static_cast<int32_t>(n);
    }
    return -1;
}

// A voice index as the start routines return it; a failed start's -1 (or any other value
// outside 0..15) names no voice.
bool valid_voice(int32_t n) {
    return n >= 0 && n < static_cast<int32_t>(kVoiceCount);
}

} // namespace

extern "C" void func_8005D7B4(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, v0, static_cast<uint32_t>(free_voice(rdram)));
}

extern "C" void func_8005D540(uint8_t* rdram, MipsContext* ctx) {
    switch (reg32s(ctx, a0)) {
    case 336:
    case 548:
    case 639:
    case 709:
    case 780:
    // Only these sound ids set the ducking halfword to 25; any other id leaves it unchanged.
    case 840: MEM_HU(kDucking) = 25; break;
    default: break;
    }
}

extern "C" void func_8005D7F0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t snd = reg32(ctx, a0), emitter = reg32(ctx, a1), volume = reg32(ctx, a2) & 0xFF;
    set_reg32(ctx, a0, snd);
    call_function(rdram, ctx, kFreeInstance);
    // Bit 7 of the answer means the player has no instance, so the start fails with -1 before any
    // voice is chosen.
    if ((reg32(ctx, v0) & 0x80) != 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    const int32_t n = free_voice(rdram);
    if (n < 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    const uint32_t v = voice_at(static_cast<uint32_t>(n));
    // The table value is taken modulo 10000, and anything above 8000 counts as held: 18500 becomes
    // 8500 (held), while 7999 is not held.
    const uint32_t effect = MEM_HU(kEffectTable + 2 * (snd & 0xFFFF)) % 10000;
    const uint32_t shape = MEM_WU(emitter + obj::kShape);
    const bool held = effect > 8000;
    if (held) {
        MEM_BU(v + voice::kHeld) = 1;
    } else {
        MEM_BU(v + voice::kHeld) = 0;
        const int32_t region = MEM_H(shape + obj::shape::kRegion);
        const uint32_t record = MEM_WU(obj::kRegionRecords) + 68u * static_cast<uint32_t>(region);
        // A non-held sound plays only if byte 1 of the emitter region's 68-byte record is nonzero;
        // otherwise the start fails with -1 and the voice stays free.
        if (MEM_BU(record + 1) == 0) return set_reg32(ctx, v0, 0xFFFFFFFFu);
    }
    if (emitter != 0) {
        MEM_BU(emitter + obj::kSoundCount) += 1;
        if (held) MEM_BU(emitter + obj::kHeldSoundCount) += 1;
    }
    set_reg32(ctx, a0, snd);
    // a0 is reloaded with the sound id because the ducking check reads it from there.
    func_8005D540(rdram, ctx);
    MEM_BU(v + voice::kPaused) = 0;
    MEM_HU(v + voice::kProgress) = 0;
    MEM_HU(v + voice::kSound) = static_cast<uint16_t>(snd);
    MEM_WU(v + voice::kEmitter) = emitter;
    MEM_BU(v + voice::kVolume) = static_cast<uint8_t>(volume);
    // Copies the three position words from the front of the emitter's shape.
    for (uint32_t k = 0; k < 3; k++) MEM_W(v + voice::kPosition + 4 * k) = MEM_W(shape + 4 * k);
    MEM_BU(v + voice::kStarted) = 0;
    // The state is written last, so the voice is marked in use only after all its fields are set.
    MEM_BU(v + voice::kState) = 1;
    set_reg32(ctx, v0, static_cast<uint32_t>(n));
}

extern "C" void func_8005DCA0(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a2, reg32(ctx, a2) & 0xFF);
    func_8005D7F0(rdram, ctx);
}

extern "C" void func_8005DC14(uint8_t* rdram, MipsContext* ctx) {
    const int32_t first = reg32s(ctx, a0), end = reg32s(ctx, a1), chance = reg32s(ctx, a2);
    const uint32_t emitter = reg32(ctx, a3);
    set_reg32(ctx, a0, 255);
    func_8005D320(rdram, ctx);
    // Nothing plays when the helper's result for 255 is above `chance`; otherwise its result for
    // the span end - first is added to `first` to pick the sound id.
    if (reg32s(ctx, v0) > chance) return;
    set_reg32(ctx, a0, static_cast<uint32_t>(end - first));
    func_8005D320(rdram, ctx);
    set_reg32(ctx, a0, static_cast<uint32_t>(first) + reg32(ctx, v0));
    set_reg32(ctx, a1, emitter);
    set_reg32(ctx, a2, 255);
    func_8005D7F0(rdram, ctx);
}

extern "C" void func_8005DD34(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t emitter = reg32(ctx, a0);
    for (uint32_t n = 0; n < kVoiceCount; n++) {
        const uint32_t v = voice_at(n);
        if (MEM_BU(v + voice::kState) == 0 || MEM_WU(v + voice::kEmitter) != emitter) continue;
        MEM_WU(v + voice::kEmitter) = 0;
        // Every matching voice lowers the emitter's sound count. Only held voices also lower the
        // held count and move to state 3 with a release of 16; other voices keep playing with no
        // emitter.
        MEM_BU(emitter + obj::kSoundCount) -= 1;
        if (MEM_BU(v + voice::kHeld) != 0) {
            MEM_BU(emitter + obj::kHeldSoundCount) -= 1;
            MEM_BU(v + voice::kState) = 3;
            MEM_BU(v + voice::kRelease) = 16;
        }
    }
}

extern "C" void func_8005E5F4(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    uint32_t result = 0;
    if (valid_voice(n)) {
        const uint32_t v = voice_at(static_cast<uint32_t>(n));
        // Answers 1 only when the voice is in use and plays the given sound, compared on the low
        // 16 bits.
        result = MEM_BU(v + voice::kState) != 0 && MEM_HU(v + voice::kSound) == (reg32(ctx, a1) & 0xFFFF) ? 1 : 0;
    }
    set_reg32(ctx, v0, result);
}

extern "C" void func_8005E63C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    if (!valid_voice(n)) return;
    const uint32_t v = voice_at(static_cast<uint32_t>(n));
    const int32_t volume = static_cast<int32_t>(MEM_BU(v + voice::kVolume)) - reg32s(ctx, a1);
    // Lowers the volume and stops at 0: 40 - 60 gives 0.
    MEM_BU(v + voice::kVolume) = static_cast<uint8_t>(volume <= 0 ? 0 : volume);
}

extern "C" void func_8005E67C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t n = reg32s(ctx, a0);
    if (!valid_voice(n)) return;
    const uint32_t v = voice_at(static_cast<uint32_t>(n));
    const int32_t amount = reg32s(ctx, a1);
    const int32_t volume = MEM_BU(v + voice::kVolume);
    // Raises the volume and stops at 255: with 200 + 80, 175 is not above 200, so the result is
    // 255; with 100 + 50, 205 > 100, so the result is 150.
    MEM_BU(v + voice::kVolume) = static_cast<uint8_t>(255 - amount > volume ? volume + amount : 255);
}

extern "C" void func_8005E6B4(uint8_t* rdram, MipsContext* ctx) {
    const uint8_t flag = static_cast<uint8_t>(reg32(ctx, a0));
    for (uint32_t n = 0; n < kVoiceCount; n++) MEM_BU(voice_at(n) + voice::kPaused) = flag;
}

extern "C" void func_8005E5D0(uint8_t* rdram, MipsContext* ctx) {
    (void)ctx;
    // Clears byte +1 of eight 8-byte sequence records, from index 7 down to 0.
    for (uint32_t i = 8; i-- > 0;) MEM_BU(kSequenceRecords + 8 * i + 1) = 0;
}
