// Sound-bank relocation: file offsets become game addresses, once per record.
#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

// Adds `base` to the first word of each 8-byte entry, starting at file + 4. The entry count is the
// signed halfword at file + 2, so a count of zero or less changes nothing. With a count of 3, the
// words at file + 4, file + 12 and file + 20 each gain `base`.
extern "C" void func_80031B30(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t file = reg32(ctx, a0), base = reg32(ctx, a1);
    for (int32_t i = 0; i < MEM_H(file + 2); i++) {
        MEM_WU(file + 4 + 8 * static_cast<uint32_t>(i)) += base;
    }
}

extern "C" void func_80031C04(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t b = reg32(ctx, a0), file = reg32(ctx, a1), waves = reg32(ctx, a2);
    // The flag byte lets each bank relocate only once. It is set before the walk, so a bank
    // reached again returns before any offset gains `file` a second time.
    if (MEM_BU(b + bank::kFlag) != 0) return;
    MEM_BU(b + bank::kFlag) = 1;
    // A zero percussion offset stays zero, so it is neither relocated nor walked.
    if (MEM_WU(b + bank::kPercussion) != 0) {
        MEM_WU(b + bank::kPercussion) += file;
        call(rdram, ctx, func_80031CB0, {MEM_WU(b + bank::kPercussion), file, waves});
    }
    for (int32_t i = 0; i < MEM_H(b + bank::kInstCount); i++) {
        const uint32_t slot = b + bank::kInstruments + 4 * static_cast<uint32_t>(i);
        MEM_WU(slot) += file;
        if (MEM_WU(slot) != 0) call(rdram, ctx, func_80031CB0, {MEM_WU(slot), file, waves});
    }
}

extern "C" void func_80031CB0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t in = reg32(ctx, a0), file = reg32(ctx, a1), waves = reg32(ctx, a2);
    // The same once-only flag as the bank's guards each instrument, so an instrument reached again
    // is not relocated twice.
    if (MEM_BU(in + inst::kFlag) != 0) return;
    MEM_BU(in + inst::kFlag) = 1;
    for (int32_t i = 0; i < MEM_H(in + inst::kSoundCount); i++) {
        const uint32_t slot = in + inst::kSounds + 4 * static_cast<uint32_t>(i);
        MEM_WU(slot) += file;
        call(rdram, ctx, func_80031D44, {MEM_WU(slot), file, waves});
    }
}

extern "C" void func_80031D44(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t snd = reg32(ctx, a0), file = reg32(ctx, a1), waves = reg32(ctx, a2);
    if (MEM_BU(snd + sound::kFlag) != 0) return;
    MEM_BU(snd + sound::kFlag) = 1;
    // The envelope, key map and wave table all gain `file`, but only the wave table is followed
    // further.
    MEM_WU(snd + sound::kEnvelope) += file;
    MEM_WU(snd + sound::kKeyMap) += file;
    MEM_WU(snd + sound::kWaveTable) += file;
    call(rdram, ctx, func_80031D9C, {MEM_WU(snd + sound::kWaveTable), file, waves});
}

extern "C" void func_80031D9C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t w = reg32(ctx, a0), file = reg32(ctx, a1), waves = reg32(ctx, a2);
    if (MEM_BU(w + wave::kFlag) != 0) return;
    MEM_BU(w + wave::kFlag) = 1;
    // Sample data is relocated by `waves`, a separate base, while every other pointer in these
    // records is relocated by `file`.
    MEM_WU(w + wave::kData) += waves;
    const uint8_t type = MEM_BU(w + wave::kType);
    // Only ADPCM waves have a book to relocate. ADPCM and raw waves relocate a nonzero loop
    // pointer and keep a zero one as zero. Any other type has only its data relocated.
    if (type == wave::kAdpcm) {
        MEM_WU(w + wave::kBook) += file;
        if (MEM_WU(w + wave::kLoop) != 0) MEM_WU(w + wave::kLoop) += file;
    } else if (type == wave::kRaw) {
        if (MEM_WU(w + wave::kLoop) != 0) MEM_WU(w + wave::kLoop) += file;
    }
}
