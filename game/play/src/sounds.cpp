// Sounds driven by the frame builder: the two state-sound channels that cross-fade by the
// eye floor flag, and the region ambience heard from the player's region outwards through
// open connections, kept in eight ambient slots that fade in and out.
#include <game/play/functions.h>

#include <algorithm>

using namespace game;
using namespace game::play;
using namespace mips_reg;

namespace {

// Only plain_start calls this entry. It passes the sound in a0 and reads the voice index, or -1,
// back from v0.
constexpr uint32_t kPlainSound = 0x8005DAA4;      // a0 = sound; v0 = voice or -1
constexpr uint32_t kPositionedSound = 0x8005D978; // a0 = sound, a1 = point; v0 = voice or -1

// Channel B starts this sound when the eye floor flag switches func_800111A0 over to mode 2.
constexpr uint32_t kAlternativeSound = 928;
// func_8005DFB8 uses this sound for bit 0 of a region's sound bits. Bits 2 and up take their sound
// from the ambient table.
constexpr uint32_t kOwnRegionSound = 312;

// The result is read back as signed, so a failed start reaches kVoiceA or kVoiceB as -1, the value
// that marks an empty channel.
int32_t start_plain(uint8_t* rdram, MipsContext* ctx, uint32_t sound) {
    set_reg32(ctx, a0, sound);
    call_function(rdram, ctx, kPlainSound);
    return reg32s(ctx, v0);
}

// This calls func_8005E628 directly rather than through the function table. Only the low byte of
// `volume` is stored, so callers keep it within 0..255.
void set_volume(uint8_t* rdram, MipsContext* ctx, uint32_t voice, uint32_t volume) {
    set_reg32(ctx, a0, voice);
    set_reg32(ctx, a1, volume);
    func_8005E628(rdram, ctx);
}

// This reads the same byte that func_8005E628 writes. The fade loop in func_8005E3F8 therefore
// steps from whatever volume was set last.
uint32_t voice_volume(uint8_t* rdram, uint32_t voice) {
    return MEM_BU(kVoices + kVoiceSize * voice + voice::kVolume);
}

// The base pointer is read again on each call. For example, region 3 lies at base + 3 *
// kRegionSize.
uint32_t region_record(uint8_t* rdram, uint32_t region) {
    return MEM_WU(kRegionRecords) + kRegionSize * region;
}

// Ambient voices are started only when the player count word is exactly 1. The walk and the fades
// still run with more players.
bool one_view(uint8_t* rdram) {
    return MEM_W(kPlayers) == 1;
}

// These are the low eight bits of the frame counter. An ambient slot stores this byte to mark the
// frame in which it was last refreshed.
uint32_t frame_byte(uint8_t* rdram) {
    return MEM_WU(kFrameCount) & 0xFF;
}

// This copies three words into the voice's position. func_8005DFB8 uses it to move a voice that is
// already playing instead of restarting it.
void copy_position(uint8_t* rdram, uint32_t voice, uint32_t from) {
    for (uint32_t k = 0; k < 3; k++) {
        MEM_W(kVoices + kVoiceSize * voice + voice::kPosition + 4 * k) = MEM_W(from + 4 * k);
    }
}

} // namespace

// Both channels start with no voice, and mode 0 lets the next update pick either channel. Volume A
// starts full and volume B silent, so the first fade leans to channel A.
extern "C" void func_80011110(uint8_t* rdram, MipsContext*) {
    MEM_W(kVoiceA) = -1;
    MEM_W(kVoiceB) = -1;
    MEM_BU(kChannelMode) = 0;
    MEM_HU(kVolumeA) = 255;
    MEM_HU(kVolumeB) = 0;
}

// The state sound is a halfword indexed by game state. For example, state 5 reads kStateSounds +
// 10.
extern "C" void func_80011144(uint8_t* rdram, MipsContext* ctx) {
    MEM_W(kVoiceA) = start_plain(rdram, ctx, MEM_HU(kStateSounds + 2 * MEM_WU(kGameState)));
}

// This mutes channel A but keeps its voice in kVoiceA, so func_800111A0 can fade it back up
// without starting it again.
extern "C" void func_8001117C(uint8_t* rdram, MipsContext* ctx) {
    set_volume(rdram, ctx, MEM_WU(kVoiceA), 0);
}

// a0 is the voice and a1 is the volume. Only the low byte of a1 is kept.
extern "C" void func_8005E628(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kVoices + kVoiceSize * reg32(ctx, a0) + voice::kVolume) = static_cast<uint8_t>(reg32(ctx, a1));
}

// This runs once per frame. It picks the channel from the floor flag, then steps both volumes
// toward that choice.
extern "C" void func_800111A0(uint8_t* rdram, MipsContext* ctx) {
    // During a transition nothing changes: the mode, the volumes and the voices all stay as they
    // are.
    if (MEM_BU(kTransition) != 0) {
        return;
    }
    // The floor flag counts only with fewer than two players, so a split view always stays on
    // channel A.
    const bool floor = MEM_BU(kEyeFloor) != 0 && MEM_W(kPlayers) < 2;
    // While the countdown runs, both volumes are capped at 127. A channel sitting at 255 drops
    // straight to 127 on the next frame.
    const int32_t limit = MEM_HU(kSoundCountdown) != 0 ? 127 : 255;
    const uint32_t mode = MEM_BU(kChannelMode);
    // A mode already at 2 with the floor set, or at 1 without it, takes neither branch. A voice is
    // started only when its channel holds none.
    if ((mode == 0 || mode == 1) && floor) {
        if (MEM_W(kVoiceB) == -1) {
            MEM_W(kVoiceB) = start_plain(rdram, ctx, kAlternativeSound);
        }
        MEM_BU(kChannelMode) = 2;
    } else if ((mode == 0 || mode == 2) && !floor) {
        if (MEM_W(kVoiceA) == -1) {
            MEM_W(kVoiceA) = start_plain(rdram, ctx, MEM_HU(kStateSounds + 2 * MEM_WU(kGameState)));
        }
        MEM_BU(kChannelMode) = 1;
    }
    // Channel A moves by d and channel B by -d. For example, from 255 with the floor set, A falls
    // by 3 each frame and B rises by 3.
    const int32_t d = floor ? -3 : 3;
    if (MEM_W(kVoiceA) != -1) {
        // The lower clamp of 1 means channel A never reaches zero, so its voice is never released
        // here.
        const int32_t volume = std::min(std::max(static_cast<int32_t>(MEM_H(kVolumeA)) + d, 1), limit);
        MEM_H(kVolumeA) = static_cast<int16_t>(volume);
        set_volume(rdram, ctx, MEM_WU(kVoiceA), static_cast<uint32_t>(volume));
    }
    // Channel B clamps at 0. Once it hits 0 its slot is emptied, so the next switch to the floor
    // starts the alternative sound again.
    if (MEM_W(kVoiceB) != -1) {
        const int32_t volume = std::min(std::max(static_cast<int32_t>(MEM_H(kVolumeB)) - d, 0), limit);
        MEM_H(kVolumeB) = static_cast<int16_t>(volume);
        set_volume(rdram, ctx, MEM_WU(kVoiceB), static_cast<uint32_t>(volume));
        if (volume == 0) {
            MEM_W(kVoiceB) = -1; // the voice plays on, silent
        }
    }
}

// The walk in func_8001A0A0 returns at once for a region whose heard flag is set. These flags must
// therefore be cleared before each new walk.
extern "C" void func_8005E3AC(uint8_t* rdram, MipsContext*) {
    for (uint32_t r = 0; r < MEM_WU(kRegionCount); r++) {
        MEM_BU(region_record(rdram, r) + kRegionHeard) = 0;
    }
}

// This runs once per frame. It refreshes ambience from the player's region outwards, then moves
// every slot one step along its fade.
extern "C" void func_8005E3F8(uint8_t* rdram, MipsContext* ctx) {
    // The player's region is a signed halfword in the player shape. It is cast to an unsigned
    // index.
    const uint32_t r = static_cast<uint32_t>(MEM_H(MEM_WU(kPlayerShapeWord) + kShapeRegion));
    const uint32_t record = region_record(rdram, r);
    if (MEM_BU(record + kRegionLoaded) == 0) {
        return;
    }
    // c holds the sound bits of the player's own region. A zero value skips the own-region start
    // and the overlap check, but the walk still runs.
    const uint32_t c = MEM_BU(record + kRegionSoundBits);
    if (c != 0) {
        if (one_view(rdram)) {
            // a0 passes the connection array base, but for the own region func_8005DFB8 positions
            // the voice at the player shape and reads no corners.
            set_reg32(ctx, a0, MEM_WU(kConnectionRecords));
            set_reg32(ctx, a1, r);
            set_reg32(ctx, a2, c);
            func_8005DFB8(rdram, ctx);
        }
    }
    // The walk starts at depth 0 with c already set in its bits, so a neighbour that shares a bit
    // with the own region starts nothing.
    set_reg32(ctx, a0, r);
    set_reg32(ctx, a1, 0);
    set_reg32(ctx, a2, c);
    func_8001A0A0(rdram, ctx);
    // A slot heard through a connection (state 2) is sent to fade-out when it shares bits with c,
    // because the own region now supplies that sound.
    if (c != 0) {
        for (uint32_t k = 0; k < kAmbientSlotCount; k++) {
            const uint32_t slot = kAmbientSlots + 8 * k;
            if (MEM_BU(slot + ambient::kState) == 2 && (MEM_BU(slot + ambient::kBits) & c) != 0) {
                MEM_BU(slot + ambient::kState) = 3;
            }
        }
    }
    // Slots refreshed this frame by func_8005DFB8 carry this frame's byte. That is why the starts
    // and the walk above run first.
    for (uint32_t k = 0; k < kAmbientSlotCount; k++) {
        const uint32_t slot = kAmbientSlots + 8 * k;
        const uint32_t state = MEM_BU(slot + ambient::kState), voice = MEM_BU(slot + ambient::kVoice);
        const uint32_t volume = voice_volume(rdram, voice);
        if (state == 1 || state == 2) {
            if (MEM_BU(slot + ambient::kFrame) == frame_byte(rdram)) {
                // A refreshed slot fades in by 16 per frame and is capped at 255. For example, 0
                // reaches 240 after 15 frames and 255 on the 16th.
                set_volume(rdram, ctx, voice, volume < 240 ? volume + 16 : 255);
            } else {
                // A slot that was not refreshed this frame starts to fade out.
                MEM_BU(slot + ambient::kState) = 3;
            }
        } else if (state == 3) {
            // The fade-out drops 16 per frame. At 16 or below the slot is freed (state 0) and its
            // voice muted; the voice itself is not released here.
            if (volume > 16) {
                set_volume(rdram, ctx, voice, volume - 16);
            } else {
                MEM_BU(slot + ambient::kState) = 0;
                set_volume(rdram, ctx, voice, 0);
            }
        }
    }
}

// a0 is the region, a1 the depth and a2 the accumulated sound bits. The walk goes depth first
// through open connections.
extern "C" void func_8001A0A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t r = reg32(ctx, a0);
    const int32_t depth = reg32s(ctx, a1);
    uint32_t bits = reg32(ctx, a2);
    const uint32_t record = region_record(rdram, r);
    // The region is marked heard on entry, so cycles in the connection graph end. A region
    // examined only as a neighbour is not marked until the walk descends into it.
    if (MEM_BU(record + kRegionHeard) != 0) {
        return;
    }
    MEM_BU(record + kRegionHeard) = 1;
    StackFrame frame(ctx, 0x30); // the walk recurses
    const uint32_t first = MEM_HU(record + kRegionFirstConnection);
    const uint32_t count = MEM_HU(record + kRegionConnectionCount);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t connection = MEM_WU(kConnectionRecords) + kConnectionSize * (first + i);
        const uint32_t other = MEM_HU(connection + connection::kOtherRegion);
        // Closed connections, and connections that lead back into the same region, are skipped.
        if (MEM_BU(connection + connection::kOpen) == 0 || other == r) {
            continue;
        }
        const uint32_t other_record = region_record(rdram, other);
        if (MEM_BU(other_record + kRegionHeard) != 0) {
            continue;
        }
        const uint32_t b = MEM_BU(other_record + kRegionSoundBits);
        // A neighbour's sounds start only if none of its bits are already in `bits`. For example,
        // with bits 0b100, a neighbour with 0b101 is skipped, while one with 0b1000 is started and
        // bits becomes 0b1100.
        if (b != 0 && (b & bits) == 0) {
            if (one_view(rdram)) {
                set_reg32(ctx, a0, connection);
                set_reg32(ctx, a1, other);
                set_reg32(ctx, a2, b);
                func_8005DFB8(rdram, ctx);
            }
            // The widened bits affect later siblings and the deeper calls below. Bits added inside
            // a deeper call do not come back to this loop.
            bits |= b;
        }
        // Calls run at depths 0 to 3, and each depth examines its neighbours. Sounds are therefore
        // heard from regions up to four connections away from the player.
        if (depth < 3) {
            set_reg32(ctx, a0, other);
            set_reg32(ctx, a1, static_cast<uint32_t>(depth + 1));
            set_reg32(ctx, a2, bits);
            func_8001A0A0(rdram, ctx);
        }
    }
}

// a0 is a connection address (its corners are read), a1 is the region and a2 is its sound bits.
// Each set bit except bit 1 gets one ambient slot.
extern "C" void func_8005DFB8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t address = reg32(ctx, a0), g = reg32(ctx, a1), m = reg32(ctx, a2);
    const uint32_t player_shape = MEM_WU(kPlayerShapeWord);
    // When the region is the player's own, the voice plays at the player shape instead of at the
    // connection's centre.
    const bool own_region = static_cast<int32_t>(g) == MEM_H(player_shape + kShapeRegion);
    const uint32_t floor = MEM_BU(kEyeFloor);
    StackFrame frame(ctx, 0x28);
    const uint32_t centre = frame.base() + 0x18;
    for (uint32_t n = 0; n < 8; n++) {
        if (((m >> n) & 1) == 0 || n == 1) {
            continue; // bit 1 carries no sound
        }
        uint32_t s = kOwnRegionSound;
        if (n >= 2) {
            const uint32_t table = MEM_WU(kAmbientTable);
            // If the state has no ambient table, the function returns. Any higher bits still
            // waiting in m are dropped along with the current one.
            if (table == 0) {
                return;
            }
            s = MEM_HU(table + 2 * (n - 2));
        }
        uint32_t slot = 0;
        bool found = false, fresh = true;
        // A slot is matched when it is in use and has the same region and the same base sound s,
        // whatever variant was actually played.
        for (uint32_t k = 0; k < kAmbientSlotCount && !found; k++) {
            const uint32_t at = kAmbientSlots + 8 * k;
            if (MEM_BU(at + ambient::kState) != 0 && MEM_BU(at + ambient::kRegion) == g &&
                MEM_HU(at + ambient::kSound) == s) {
                slot = at;
                found = true;
            }
        }
        if (found) {
            // A change of the floor flag since the slot was filled mutes the old voice and starts
            // a new one in the same slot.
            fresh = MEM_BU(slot + ambient::kFloor) != floor;
            if (fresh) {
                set_volume(rdram, ctx, MEM_BU(slot + ambient::kVoice), 0);
            }
        } else {
            for (uint32_t k = 0; k < kAmbientSlotCount && !found; k++) {
                const uint32_t at = kAmbientSlots + 8 * k;
                if (MEM_BU(at + ambient::kState) == 0) {
                    slot = at;
                    found = true;
                }
            }
            if (!found) {
                return; // all eight slots are busy
            }
        }
        // When the sound table entry's low bit is clear and the floor flag is set, the next sound
        // number plays instead. For example, 312 becomes 313.
        const uint32_t played = (MEM_HU(kSoundTable + 2 * s) & 1) == 0 && floor != 0 ? s + 1 : s;
        // Away from the own region, the point is the average of the four corners on each axis,
        // scaled by 1024. For example, x corners 10, 20, 30 and 40 give 25 * 1024 = 25600.
        uint32_t point = player_shape;
        if (!own_region) {
            for (uint32_t k = 0; k < 3; k++) {
                int32_t sum = 0;
                for (uint32_t c = 0; c < 4; c++) {
                    sum += MEM_W(address + connection::kCorners + 12 * c + 4 * k);
                }
                MEM_W(centre + 4 * k) = static_cast<int32_t>(div_s32(sum, 4).quotient) * 1024;
            }
            point = centre;
        }
        if (fresh) {
            set_reg32(ctx, a0, played);
            set_reg32(ctx, a1, point);
            call_function(rdram, ctx, kPositionedSound);
            const int32_t voice = reg32s(ctx, v0);
            if (voice < 0) {
                continue; // no voice: nothing to keep for this bit
            }
            // A voice heard through a connection starts silent and climbs in func_8005E3F8's fade
            // loop. An own-region voice keeps the volume it starts with.
            if (!own_region) {
                set_volume(rdram, ctx, static_cast<uint32_t>(voice), 0); // fades in
            }
            MEM_BU(slot + ambient::kVoice) = static_cast<uint8_t>(voice);
            MEM_HU(slot + ambient::kSound) = static_cast<uint16_t>(s);
        } else {
            // A slot kept through this call has its voice moved to the new point instead of
            // restarting it.
            copy_position(rdram, MEM_BU(slot + ambient::kVoice), point);
        }
        // State 1 marks own-region slots and state 2 marks slots heard through a connection. Only
        // state 2 is cleared by the overlap check in func_8005E3F8.
        MEM_BU(slot + ambient::kState) = own_region ? 1 : 2;
        MEM_BU(slot + ambient::kRegion) = static_cast<uint8_t>(g);
        // For bit 0 the whole mask is stored; for a higher bit the mask is shifted down. For
        // example, m = 0b10100 stores 0b101 at n = 2 and 0b1 at n = 4.
        MEM_BU(slot + ambient::kBits) = static_cast<uint8_t>(n == 0 ? m : m >> n);
        // The current frame byte is stored here. The fade loop in func_8005E3F8 keeps the slot
        // fading in only while this byte matches the current frame.
        MEM_BU(slot + ambient::kFrame) = static_cast<uint8_t>(frame_byte(rdram));
        // The floor flag is stored so that a later change of the flag forces a restart in this
        // same slot.
        MEM_BU(slot + ambient::kFloor) = static_cast<uint8_t>(floor);
    }
}
