// Synthesizer creation and voice control: the output chain and one filter chain per
// physical voice, voice allocation with stealing, and the timed voice updates.
#include "audio_internal.h"

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// Every update that post_update sends to a stolen physical voice is timed this far after the
// parameter time, so it lands no earlier than the stop record that the steal schedules at the same
// offset.
constexpr int32_t kStealDelay = 512;
// Goes into the second data word of the steal's volume record, next to a target volume of 0;
// func_800333A0 fills that word from func_80032E6C instead.
constexpr int32_t kStealFade = 448;

// Returns an update record from func_80032D4C; every caller treats 0 as no record and drops its
// update.
uint32_t take_record(uint8_t* rdram, MipsContext* ctx) {
    return call(rdram, ctx, func_80032D4C, {});
}

// Hands an update to the envelope mixer of the physical voice.
void post(uint8_t* rdram, MipsContext* ctx, uint32_t pv, uint32_t rec) {
    // func_800328D0 sets the channel word to the voice's own mixer, so the record is queued on
    // that mixer with param::kAddUpdate.
    set_param(rdram, ctx, MEM_WU(pv + pvoice::kChannel), param::kAddUpdate, rec);
}

// The shared form of the voice setters: a record timed at the parameter sample time plus
// the steal offset, filled by `fill`, posted to the voice's mixer.
template <class Fill>
void post_update(uint8_t* rdram, MipsContext* ctx, uint32_t s, uint32_t v, int32_t type, Fill fill) {
    // A voice whose physical voice was freed or stolen holds 0 here, so its setters are ignored
    // without error.
    const uint32_t pv = MEM_WU(v + voice::kPhysical);
    if (pv == 0) return;
    const uint32_t rec = take_record(rdram, ctx);
    if (rec == 0) return;
    // Example: parameter time 1000 on a voice stolen with offset 512 gives time 1512; a voice that
    // was not stolen has offset 0 and gets 1000.
    MEM_W(rec + update::kTime) = MEM_W(s + syn::kParamTime) + MEM_W(pv + pvoice::kStealOffset);
    MEM_H(rec + update::kType) = static_cast<int16_t>(type);
    // fill writes only the type-specific fields; the next link is cleared afterwards so the record
    // is posted alone.
    fill(rec);
    MEM_WU(rec + update::kNext) = 0;
    post(rdram, ctx, pv, rec);
}

} // namespace

// Builds the synthesizer in a0 from the config in a1, taking all memory from the config's heap:
// the output filter, the auxiliary and main buses, the effect, one chain per voice and the update
// pool.
extern "C" void func_800328D0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), c = reg32(ctx, a1);
    const uint32_t h = MEM_WU(c + cfg::kHeap);
    const uint32_t voices = MEM_WU(c + cfg::kVoices);
    MEM_WU(s + syn::kPlayers) = 0;
    MEM_W(s + syn::kCurTime) = 0;
    MEM_W(s + syn::kParamTime) = 0;
    MEM_W(s + syn::kVoiceCount) = static_cast<int32_t>(voices);
    // Fixed at 160 whatever the config says.
    MEM_W(s + syn::kMaxChunk) = 160;
    MEM_W(s + syn::kOutputRate) = MEM_W(c + cfg::kOutputRate);
    MEM_WU(s + syn::kDmaSetup) = MEM_WU(c + cfg::kDmaSetup);

    // func_8003CB38 initialises the output filter before anything is connected to it.
    const uint32_t save_filter = heap_alloc(rdram, ctx, h, 1, save::kSize);
    call(rdram, ctx, func_8003CB38, {save_filter});
    const uint32_t aux = heap_alloc(rdram, ctx, h, 1, bus::kAuxSize);
    MEM_WU(s + syn::kOutput) = save_filter;
    MEM_WU(s + syn::kAuxBuses) = aux;
    MEM_W(s + syn::kAuxCount) = 1;
    // Each bus gets a source array with one 4-byte slot per voice, sized from the config's voice
    // count.
    const uint32_t aux_sources = heap_alloc(rdram, ctx, h, voices, 4);
    call(rdram, ctx, func_8003CA80, {aux, aux_sources, voices});
    const uint32_t main_bus = heap_alloc(rdram, ctx, h, 1, bus::kMainSize);
    MEM_WU(s + syn::kMainBus) = main_bus;
    const uint32_t main_sources = heap_alloc(rdram, ctx, h, voices, 4);
    call(rdram, ctx, func_8003CADC, {main_bus, main_sources, voices});
    // A nonzero effect type lets func_80033590 set up the effect; otherwise the auxiliary bus is
    // added directly as a source of the main bus.
    if (MEM_BU(c + cfg::kEffectType) != 0) {
        call(rdram, ctx, func_80033590, {s, 0, c, h});
    } else {
        call(rdram, ctx, func_8003E900, {main_bus, param::kAddSource, aux});
    }
    // The three list anchors are cleared before any physical voice is linked into the free list.
    for (uint32_t anchor : {syn::kFreeList, syn::kRetiredList, syn::kAllocList}) {
        MEM_WU(s + anchor + link::kNext) = 0;
        MEM_WU(s + anchor + link::kPrev) = 0;
    }
    const uint32_t pvs = heap_alloc(rdram, ctx, h, voices, pvoice::kSize);
    // Each physical voice is a chain of loader, resampler and mixer, with the mixer added to the
    // auxiliary bus; every one starts unowned on the free list.
    for (int32_t i = 0; i < MEM_W(c + cfg::kVoices); i++) {
        const uint32_t pv = pvs + pvoice::kSize * static_cast<uint32_t>(i);
        link_insert(rdram, ctx, pv, s + syn::kFreeList);
        MEM_WU(pv + pvoice::kOwner) = 0;
        call(rdram, ctx, func_8003C944, {pv + pvoice::kLoader, MEM_WU(s + syn::kDmaSetup), h});
        call(rdram, ctx, func_8003C9F4, {pv + pvoice::kResampler, h});
        call(rdram, ctx, func_8003EB1C, {pv + pvoice::kResampler, param::kSetSource, pv + pvoice::kLoader});
        call(rdram, ctx, func_8003C88C, {pv + pvoice::kMixer, h});
        call(rdram, ctx, func_8003DCA0, {pv + pvoice::kMixer, param::kSetSource, pv + pvoice::kResampler});
        call(rdram, ctx, func_8003D76C, {aux, param::kAddSource, pv + pvoice::kMixer});
        // post() sends updates through this word, so they reach the mixer.
        MEM_WU(pv + pvoice::kChannel) = pv + pvoice::kMixer;
    }
    // Connected last, after every voice is on the auxiliary bus.
    call(rdram, ctx, func_8003F828, {save_filter, param::kSetSource, main_bus});
    // Records are pushed onto the head of a singly linked pool, so the last record in memory ends
    // up first; an update count of 0 leaves the pool empty.
    const uint32_t records = heap_alloc(rdram, ctx, h, MEM_WU(c + cfg::kUpdates), update::kSize);
    MEM_WU(s + syn::kUpdatePool) = 0;
    for (int32_t i = 0; i < MEM_W(c + cfg::kUpdates); i++) {
        const uint32_t rec = records + update::kSize * static_cast<uint32_t>(i);
        MEM_WU(rec + update::kNext) = MEM_WU(s + syn::kUpdatePool);
        MEM_WU(s + syn::kUpdatePool) = rec;
    }
    MEM_WU(s + syn::kHeap) = h;
}

// A steal needs a record for its fade; when the pool is empty the steal is refused like
// an allocation that found nothing (v0 = 0, the stolen voice and its owner unchanged).
extern "C" void func_80033010(uint8_t* rdram, MipsContext* ctx) {
    // a0 = synthesizer, a1 = voice, a2 = voice config. v0 = 1 when a physical voice was attached,
    // else 0. The voice fields are reset before the search, so a refused voice is left with no
    // physical voice.
    const uint32_t s = reg32(ctx, a0), v = reg32(ctx, a1), vc = reg32(ctx, a2);
    const int16_t priority = MEM_H(vc + vcfg::kPriority);
    MEM_H(v + voice::kPriority) = priority;
    MEM_H(v + voice::kUnity) = static_cast<int16_t>(MEM_BU(vc + vcfg::kUnity));
    MEM_WU(v + voice::kWaveTable) = 0;
    MEM_H(v + voice::kFxBus) = MEM_H(vc + vcfg::kFxBus);
    MEM_H(v + voice::kState) = 0;
    MEM_WU(v + voice::kPhysical) = 0;

    // func_80033138 writes the physical voice it picked into this stack word; clearing the word
    // first makes 0 mean that nothing was picked.
    StackFrame frame(ctx, 0x20);
    const uint32_t found = frame.base() + 0x18;
    MEM_WU(found) = 0;
    const uint32_t stolen =
        call(rdram, ctx, func_80033138, {s, found, static_cast<uint32_t>(static_cast<int32_t>(priority))});
    const uint32_t pv = MEM_WU(found);
    if (pv == 0) return set_reg32(ctx, v0, 0);
    // A nonzero return is handled as a steal: the physical voice still has an owner, which is
    // detached so that its later setters drop their updates.
    if (stolen != 0) {
        const uint32_t fade = take_record(rdram, ctx);
        if (fade == 0) return set_reg32(ctx, v0, 0);
        // Set only after the fade record is secured, so a refusal leaves the offset unchanged.
        MEM_W(pv + pvoice::kStealOffset) = kStealDelay;
        MEM_WU(MEM_WU(pv + pvoice::kOwner) + voice::kPhysical) = 0;
        // The fade starts at once, at the parameter time; the stop follows kStealDelay later.
        MEM_W(fade + update::kTime) = MEM_W(s + syn::kParamTime);
        MEM_H(fade + update::kType) = param::kVolume;
        MEM_WU(fade + update::kData) = 0;
        MEM_WU(fade + update::kData2) = kStealFade;
        post(rdram, ctx, pv, fade);
        // Without a second record the stop is skipped; the fade is still queued and the voice
        // changes owner.
        const uint32_t stop = take_record(rdram, ctx);
        if (stop != 0) {
            MEM_W(stop + update::kTime) = MEM_W(s + syn::kParamTime) + kStealDelay;
            MEM_H(stop + update::kType) = param::kStopVoice;
            MEM_WU(stop + update::kNext) = 0;
            post(rdram, ctx, pv, stop);
        }
    } else {
        // A voice taken from the free list carries no delay, so its updates are timed at the
        // parameter time.
        MEM_W(pv + pvoice::kStealOffset) = 0;
    }
    MEM_WU(pv + pvoice::kOwner) = v;
    MEM_WU(v + voice::kPhysical) = pv;
    set_reg32(ctx, v0, 1);
}

// a0 = synthesizer, a1 = voice. Detaches the voice from its physical voice and frees that physical
// voice.
extern "C" void func_80032F70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), v = reg32(ctx, a1);
    const uint32_t pv = MEM_WU(v + voice::kPhysical);
    if (pv == 0) return;
    const int32_t offset = MEM_W(pv + pvoice::kStealOffset);
    // A nonzero offset marks a physical voice taken by a steal; its free is queued as a kFreeVoice
    // record after that offset, so it comes after the pending stop. Otherwise func_80032DE4 frees
    // it at once.
    if (offset != 0) {
        const uint32_t rec = take_record(rdram, ctx);
        // With no record the function returns before the detach, so the voice keeps its physical
        // voice.
        if (rec == 0) return;
        MEM_H(rec + update::kType) = param::kFreeVoice;
        MEM_W(rec + update::kTime) = MEM_W(s + syn::kParamTime) + offset;
        MEM_WU(rec + update::kData) = pv;
        post(rdram, ctx, pv, rec);
    } else {
        call(rdram, ctx, func_80032DE4, {s, pv});
    }
    MEM_WU(v + voice::kPhysical) = 0;
}

// a0 = synthesizer, a1 = voice, a2 = wave table; the voice's unity value travels with the start
// record.
extern "C" void func_80033270(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t v = reg32(ctx, a1), wave_table = reg32(ctx, a2);
    post_update(rdram, ctx, reg32(ctx, a0), v, param::kStartVoice, [&](uint32_t rec) {
        MEM_WU(rec + update::kData) = wave_table;
        MEM_H(rec + update::kUnity) = MEM_H(v + voice::kUnity);
    });
}

// The stop record carries nothing beyond its time and type.
extern "C" void func_800331F0(uint8_t* rdram, MipsContext* ctx) {
    post_update(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), param::kStopVoice, [](uint32_t) {});
}

extern "C" void func_80033310(uint8_t* rdram, MipsContext* ctx) {
    // a2 is passed through unchanged as the pitch word.
    const uint32_t pitch = reg32(ctx, a2);
    post_update(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), param::kSetPitch,
                [&](uint32_t rec) { MEM_WU(rec + update::kData) = pitch; });
}

extern "C" void func_800333A0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0);
    // Only the low 16 bits of a2 count, sign-extended; func_80032E6C converts a3 into the record's
    // second data word.
    const int32_t volume = sext16(reg32(ctx, a2));
    const uint32_t time = reg32(ctx, a3);
    post_update(rdram, ctx, s, reg32(ctx, a1), param::kVolume, [&](uint32_t rec) {
        MEM_W(rec + update::kData) = volume;
        MEM_WU(rec + update::kData2) = call(rdram, ctx, func_80032E6C, {s, time});
    });
}

extern "C" void func_80033500(uint8_t* rdram, MipsContext* ctx) {
    // Only the low byte of a2 is used.
    const uint32_t pan = reg32(ctx, a2) & 0xFF;
    post_update(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), param::kPan,
                [&](uint32_t rec) { MEM_WU(rec + update::kData) = pan; });
}

extern "C" void func_80033460(uint8_t* rdram, MipsContext* ctx) {
    // The low byte is clamped to 127: 200 becomes 127, 0x1FF becomes 0xFF and then 127, and 90
    // stays 90.
    const uint32_t amount = reg32(ctx, a2) & 0xFF;
    post_update(rdram, ctx, reg32(ctx, a0), reg32(ctx, a1), param::kFxAmount,
                [&](uint32_t rec) { MEM_WU(rec + update::kData) = amount >= 128 ? 127 : amount; });
}
