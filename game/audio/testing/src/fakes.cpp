#include <audio_testing/fakes.h>

#include <game/audio/functions.h>
#include <game/audio/records.h>
#include <game/kit.h>
#include <vantor/sections.h>

#include <algorithm>

#include <vantor/replacements.h>

using namespace game;
using namespace game::audio;
using namespace mips_reg;

namespace audio_testing {

namespace {

uint32_t call_with(uint8_t* rdram, MipsContext* ctx, MipsFunction* func, std::initializer_list<uint32_t> args) {
    const uint32_t extra = args.size() > 4 ? static_cast<uint32_t>(args.size() - 4) : 0;
    StackFrame frame(ctx, std::max<uint32_t>(0x18, (0x10 + 4 * extra + 7) & ~7u));
    uint32_t i = 0;
    for (uint32_t value : args) {
        if (i < 4) {
            set_reg32(ctx, a0 + static_cast<int>(i), value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (i - 4)) = value;
        }
        i++;
    }
    func(rdram, ctx);
    return reg32(ctx, v0);
}
uint32_t call_addr(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    return call_with(rdram, ctx, get_function(addr), args);
}

} // namespace

void fake_link_insert(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0), after = reg32(ctx, a1);
    const uint32_t next = MEM_WU(after + link::kNext);
    MEM_WU(n + link::kNext) = next;
    MEM_WU(n + link::kPrev) = after;
    if (next != 0) MEM_WU(next + link::kPrev) = n;
    MEM_WU(after + link::kNext) = n;
}

void fake_link_remove(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const uint32_t next = MEM_WU(n + link::kNext), prev = MEM_WU(n + link::kPrev);
    if (next != 0) MEM_WU(next + link::kPrev) = prev;
    if (prev != 0) MEM_WU(prev + link::kNext) = next;
}

void fake_heap_alloc(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t heap = reg32(ctx, a2), count = reg32(ctx, a3);
    const uint32_t size = MEM_WU(sp_of(ctx) + 0x10);
    const uint32_t bytes = (count * size + 15) & ~15u;
    const uint32_t current = MEM_WU(heap + 4);
    if (MEM_WU(heap) + MEM_WU(heap + 8) < current + bytes) return set_reg32(ctx, v0, 0);
    MEM_WU(heap + 4) = current + bytes;
    set_reg32(ctx, v0, current);
}

void fake_create_synth(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = reg32(ctx, a0), config = reg32(ctx, a1);
    if (MEM_WU(kSynthesizerWord) != 0) return;
    MEM_WU(kSynthesizerWord) = s;
    call_with(rdram, ctx, func_800328D0, {s, config});
}

void fake_close_synth(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t s = MEM_WU(kSynthesizerWord);
    if (s == 0) return;
    call_with(rdram, ctx, func_80032F10, {s});
    MEM_WU(kSynthesizerWord) = 0;
}

void fake_relocate_bank_file(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t file = reg32(ctx, a0), waves = reg32(ctx, a1);
    if (MEM_H(file) != 0x4231) return;
    for (int32_t i = 0; i < MEM_H(file + 2); i++) {
        const uint32_t slot = file + 4 + 4 * static_cast<uint32_t>(i);
        MEM_WU(slot) += file;
        if (MEM_WU(slot) != 0) call_with(rdram, ctx, func_80031C04, {MEM_WU(slot), file, waves});
    }
}

void fake_create_sound_player(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), config = reg32(ctx, a1);
    const uint32_t heap = MEM_WU(config + 8);
    MEM_W(p + player::kTarget) = -1;
    MEM_W(p + player::kPeriod) = 16000;
    MEM_W(p + player::kStateCount) = MEM_W(config);
    const uint32_t states = call_addr(rdram, ctx, kHeapAlloc, {0, 0, heap, MEM_WU(config), sstate::kSize});
    MEM_WU(p + player::kStates) = states;
    for (int32_t i = 0; i < MEM_W(config); i++) MEM_WU(states + sstate::kSize * uint32_t(i) + sstate::kSound) = 0;
    const uint32_t items = call_addr(rdram, ctx, kHeapAlloc, {0, 0, heap, MEM_WU(config + 4), evq::kItemSize});
    call_with(rdram, ctx, func_8003E450, {p + player::kQueue, items, MEM_WU(config + 4)});
    MEM_WU(p + player::kSynth) = MEM_WU(kSynthesizerWord);
    MEM_WU(p + node::kNext) = 0;
    MEM_WU(p + node::kClient) = p;
    MEM_WU(p + node::kHandler) = 0x80032068;
    call_with(rdram, ctx, func_80032F20, {MEM_WU(kSynthesizerWord), p});
    StackFrame frame(ctx, 0x28);
    const uint32_t ev = frame.base() + 0x18;
    for (uint32_t off = 0; off < 16; off += 4) MEM_WU(ev + off) = 0;
    MEM_H(ev) = 5;
    call_with(rdram, ctx, func_8003E564, {p + player::kQueue, ev, MEM_WU(p + player::kPeriod)});
    MEM_W(p + player::kNextDelay) =
        static_cast<int32_t>(call_with(rdram, ctx, func_8003E4CC, {p + player::kQueue, p + player::kEvent}));
}

void fake_build_frame(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t list = reg32(ctx, a0), length_word = reg32(ctx, a1);
    uint32_t out = reg32(ctx, a2);
    int32_t samples = reg32s(ctx, a3);
    const uint32_t s = MEM_WU(kSynthesizerWord);
    StackFrame frame(ctx, 0x20);
    const uint32_t position = frame.base() + 0x18, client_word = frame.base() + 0x1C;
    MEM_H(position) = 0;
    if (MEM_WU(s + syn::kPlayers) == 0) {
        MEM_WU(length_word) = 0;
        return set_reg32(ctx, v0, list);
    }
    const auto next_due = [&] {
        MEM_W(s + syn::kParamTime) = static_cast<int32_t>(call_with(rdram, ctx, func_80032EB8, {s, client_word}));
    };
    next_due();
    for (;;) {
        const uint32_t client = MEM_WU(client_word);
        if (!(MEM_W(client + node::kTime) - MEM_W(s + syn::kCurTime) < samples)) break;
        MEM_W(s + syn::kParamTime) &= ~15;
        const uint32_t delay = call_addr(rdram, ctx, MEM_WU(client + node::kHandler), {client});
        MEM_W(client + node::kTime) += static_cast<int32_t>(call_with(rdram, ctx, func_80032E24, {s, delay}));
        next_due();
    }
    MEM_W(s + syn::kParamTime) &= ~15;
    uint32_t cursor = list;
    const uint32_t stage = MEM_WU(s + syn::kOutput);
    while (samples > 0) {
        const int32_t n = std::min(samples, MEM_W(s + syn::kMaxChunk));
        MEM_WU(cursor) = 0x07000000;
        MEM_WU(cursor + 4) = 0;
        call_addr(rdram, ctx, MEM_WU(stage + filter::kSetParam), {stage, param::kSetOutput, out});
        samples -= n;
        cursor = call_addr(rdram, ctx, MEM_WU(stage + filter::kPull),
                           {stage, position, static_cast<uint32_t>(n), MEM_WU(s + syn::kCurTime), cursor + 8});
        out += 4 * static_cast<uint32_t>(n);
        MEM_W(s + syn::kCurTime) += n;
    }
    MEM_WU(length_word) = (cursor - list) / 8;
    call_with(rdram, ctx, func_80032D90, {s});
    set_reg32(ctx, v0, cursor);
}

const std::vector<Neighbour>& neighbours() {
    static const std::vector<Neighbour> list = {
        {kLinkInsert, &fake_link_insert, "link insert"},
        {kLinkRemove, &fake_link_remove, "link remove"},
        {kHeapAlloc, &fake_heap_alloc, "heap allocation"},
        {kCreateSynth, &fake_create_synth, "synthesizer creation"},
        {kCloseSynth, &fake_close_synth, "synthesizer closing"},
        {kRelocateBankFile, &fake_relocate_bank_file, "bank-file relocation"},
        {kCreateSoundPlayer, &fake_create_sound_player, "sound-player creation"},
        {kBuildFrame, &fake_build_frame, "frame builder"},
    };
    return list;
}

void install_audio_world() {
    vantor::put_library_replacements();
    game::audio::register_functions();
    for (const Neighbour& n : neighbours()) vantor::put_function(n.addr, n.func);
}

} // namespace audio_testing
