// The wave loader: brings a voice's wave bytes into DMEM through the game's DMA callback,
// decodes ADPCM frames, follows loops and pads the end of a one-shot wave with silence.
#include "audio_internal.h"

#include <algorithm>

using namespace game;
using namespace game::audio;
using namespace game::audio::detail;
using namespace mips_reg;

namespace {

// kAdpcmPull and kSetParam go to func_8003E7A0 at init; func_8003D360 then switches the pull word
// between kAdpcmPull and kRawPull by wave type.
constexpr uint32_t kAdpcmPull = 0x8003CB80;
constexpr uint32_t kRawPull = 0x8003CFC4;
constexpr uint32_t kSetParam = 0x8003D360;

// The DMA function of the loader: v0 = where the bytes can be read.
uint32_t fetch(uint8_t* rdram, MipsContext* ctx, uint32_t f, uint32_t addr, uint32_t bytes) {
    // The DMA function and its state come from func_8003C944; the returned address may be
    // unaligned, which emit_load handles.
    return call_at(rdram, ctx, MEM_WU(f + loader::kDma), {addr, bytes, MEM_WU(f + loader::kDmaState)});
}

// Set buffer and load buffer for `bytes` fetched bytes read at `from`, into DMEM `in`.
uint32_t emit_load(uint8_t* rdram, uint32_t cmd, uint32_t in, uint32_t bytes, uint32_t from) {
    // The load starts at the 8-byte boundary below `from`, and the size is padded past the next
    // boundary. Example: 9 bytes from an address ending in 3 give align 3, m 12 and size 16; an m
    // of 16 gives 24. The data then begins at in + align.
    const uint32_t align = from & 7;
    const uint32_t m = bytes + align;
    cmd = emit_set_buffer(rdram, cmd, in, 0, (m + 8 - (m & 7)) & 0xFFFF);
    return emit(rdram, cmd, 0x04000000u, from - align);
}

// Forwards to func_8003D50C, which reads its last three arguments from the stack.
uint32_t emit_chunk(uint8_t* rdram, MipsContext* ctx, uint32_t cmd, uint32_t f, int32_t samples, int32_t bytes,
                    uint32_t out, uint32_t in, uint32_t flags) {
    return call(rdram, ctx, func_8003D50C,
                {cmd, f, static_cast<uint32_t>(samples), static_cast<uint32_t>(bytes), out, in, flags});
}

} // namespace

// a0 = loader, a1 = DMA setup function, a2 = heap. The heap supplies two 32-byte state blocks, one
// for the decoder and one for the loop.
extern "C" void func_8003C944(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t f = reg32(ctx, a0), dma_setup = reg32(ctx, a1), heap = reg32(ctx, a2);
    call(rdram, ctx, func_8003E7A0, {f, kAdpcmPull, kSetParam, 0});
    MEM_WU(f + loader::kDecState) = heap_alloc(rdram, ctx, heap, 1, 32);
    MEM_WU(f + loader::kLoopState) = heap_alloc(rdram, ctx, heap, 1, 32);
    // The setup function gets the address of the loader's DMA state word and returns the DMA
    // function that fetch() calls.
    MEM_WU(f + loader::kDma) = call_at(rdram, ctx, dma_setup, {f + loader::kDmaState});
    MEM_W(f + loader::kLastFrame) = 0;
    // kFirst = 1 makes the first decode after init carry flag 1.
    MEM_W(f + loader::kFirst) = 1;
    MEM_WU(f + loader::kFetch) = 0;
}

// a0 = loader, a1 = parameter id, a2 = value. Ids other than kReset and kSetWaveTable are ignored.
extern "C" void func_8003D360(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t f = reg32(ctx, a0), value = reg32(ctx, a2);
    const int32_t id = reg32s(ctx, a1);
    // Reset rewinds to the start of the current wave and restores the loop count; the loop bounds
    // and the pull stay as they were set.
    if (id == param::kReset) {
        MEM_W(f + loader::kLastFrame) = 0;
        MEM_W(f + loader::kFirst) = 1;
        MEM_W(f + loader::kSample) = 0;
        const uint32_t w = MEM_WU(f + loader::kWaveTable);
        if (w != 0) {
            MEM_WU(f + loader::kFetch) = MEM_WU(w + wave::kData);
            const uint8_t type = MEM_BU(w + wave::kType);
            const uint32_t lp = MEM_WU(w + wave::kLoop);
            if ((type == wave::kAdpcm || type == wave::kRaw) && lp != 0) {
                MEM_W(f + loader::kLoopCount) = MEM_W(lp + loop::kCount);
            }
        }
    } else if (id == param::kSetWaveTable) {
        const uint32_t w = value;
        MEM_WU(f + loader::kWaveTable) = w;
        MEM_W(f + loader::kSample) = 0;
        MEM_WU(f + loader::kFetch) = MEM_WU(w + wave::kData);
        const uint8_t type = MEM_BU(w + wave::kType);
        // Other wave types leave the pull and loop fields as they were.
        if (type != wave::kAdpcm && type != wave::kRaw) return;
        const uint32_t lp = MEM_WU(w + wave::kLoop);
        if (type == wave::kRaw) {
            MEM_WU(f + filter::kPull) = kRawPull;
        } else {
            MEM_WU(f + filter::kPull) = kAdpcmPull;
            // The length is cut to whole 9-byte frames in the wave table itself, e.g. 100 becomes
            // 99.
            MEM_W(w + wave::kLength) = div_s32(MEM_W(w + wave::kLength), 9).quotient * 9;
            const uint32_t bk = MEM_WU(w + wave::kBook);
            // Book bytes = order × predictors × 16, e.g. order 2 with 4 predictors gives 128.
            MEM_W(f + loader::kBookSize) = MEM_W(bk + book::kOrder) * MEM_W(bk + book::kPredictors) * 16;
        }
        if (lp != 0) {
            MEM_WU(f + loader::kLoopStart) = MEM_WU(lp + loop::kStart);
            MEM_WU(f + loader::kLoopEnd) = MEM_WU(lp + loop::kEnd);
            MEM_W(f + loader::kLoopCount) = MEM_W(lp + loop::kCount);
            if (type == wave::kAdpcm) {
                // For ADPCM, func_8003F850 gets the loop's stored state, the loader's loop-state
                // block and 32.
                call(rdram, ctx, func_8003F850, {lp + loop::kState, MEM_WU(f + loader::kLoopState), 32});
            }
        } else {
            // Without a loop the count is 0, so the pull functions never take the loop path.
            MEM_WU(f + loader::kLoopStart) = 0;
            MEM_WU(f + loader::kLoopEnd) = 0;
            MEM_W(f + loader::kLoopCount) = 0;
        }
    }
}

// Emits one ADPCM decode: a0 = command pointer, a1 = loader, a2 = samples, a3 = bytes, then
// output, input and flags on the stack. v0 = the advanced command pointer. It does not move
// kFetch; callers do.
extern "C" void func_8003D50C(uint8_t* rdram, MipsContext* ctx) {
    uint32_t cmd = reg32(ctx, a0);
    const uint32_t f = reg32(ctx, a1);
    const int32_t samples = reg32s(ctx, a2), bytes = reg32s(ctx, a3);
    const uint32_t out = stack_arg(rdram, ctx, 0), in = stack_arg(rdram, ctx, 1), flags = stack_arg(rdram, ctx, 2);
    uint32_t align = 0;
    // With no bytes the decode reads data already in DMEM at `in`.
    if (bytes > 0) {
        const uint32_t from = fetch(rdram, ctx, f, MEM_WU(f + loader::kFetch), static_cast<uint32_t>(bytes));
        align = from & 7;
        cmd = emit_load(rdram, cmd, in, static_cast<uint32_t>(bytes), from);
    }
    // Flag 2 adds a command carrying the loop-state address; the decodes after a loop wrap use it.
    if ((flags & 2) != 0) {
        cmd = emit(rdram, cmd, 0x0F000000u, MEM_WU(f + loader::kLoopState) & 0x1FFFFFFF);
    }
    // Input starts at in + align, where the unaligned fetched bytes begin; the output size is 2
    // bytes per sample.
    cmd = emit_set_buffer(rdram, cmd, in + align, out, 2 * static_cast<uint32_t>(samples));
    // The low flag byte goes into bits 16-23; addresses are masked to 29 bits.
    cmd = emit(rdram, cmd, 0x01000000u | ((flags & 0xFF) << 16), MEM_WU(f + loader::kDecState) & 0x1FFFFFFF);
    // Cleared after every decode, so flag 1 goes only to the first decode after init or reset.
    MEM_W(f + loader::kFirst) = 0;
    set_reg32(ctx, v0, cmd);
}

// ADPCM pull: a0 = loader, a1 = address of a halfword DMEM output offset, a2 = samples wanted,
// command pointer on the stack. v0 = the advanced pointer; the halfword is moved to where the
// samples start.
extern "C" void func_8003CB80(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t f = reg32(ctx, a0), buf = reg32(ctx, a1);
    int32_t c = reg32s(ctx, a2);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    if (c == 0) return set_reg32(ctx, v0, cmd);
    const uint32_t w = MEM_WU(f + loader::kWaveTable);
    // The codebook is loaded for every nonzero request.
    cmd = emit(rdram, cmd, 0x0B000000u | (MEM_WU(f + loader::kBookSize) & 0xFFFFFF),
               (MEM_WU(w + wave::kBook) + 8) & 0x1FFFFFFF);

    const uint32_t loop_start = MEM_WU(f + loader::kLoopStart), loop_end = MEM_WU(f + loader::kLoopEnd);
    const uint32_t cur = MEM_WU(f + loader::kSample);
    // The loop path is taken when the request passes the loop end and loops remain.
    const bool looped = loop_end < static_cast<uint32_t>(c) + cur && MEM_W(f + loader::kLoopCount) != 0;
    int32_t nsam = looped ? static_cast<int32_t>(loop_end - cur) : c;
    const int32_t last = MEM_W(f + loader::kLastFrame);
    // kLastFrame is the position inside the current 16-sample frame; the nleft samples after it
    // need no new frame. Example: c 100 and last 4 give nleft 12, tsam 88, frames 6, bytes 54.
    const int32_t nleft = last != 0 ? 16 - last : 0;
    int32_t tsam = std::max(nsam - nleft, 0);
    int32_t frames = (tsam + 15) >> 4;
    int32_t bytes = frames * 9;
    // Moves the output offset past the first lastsam samples of the decode, or past a whole
    // 32-byte frame when lastsam is 0.
    const auto advance = [&](int32_t lastsam) {
        MEM_H(buf) = static_cast<int16_t>(MEM_H(buf) + (lastsam != 0 ? 2 * lastsam : 32));
    };

    if (looped) {
        cmd = emit_chunk(rdram, ctx, cmd, f, tsam, bytes, static_cast<uint16_t>(MEM_H(buf)), 0,
                         static_cast<uint32_t>(MEM_W(f + loader::kFirst)));
        advance(last);
        // The rewind skips fetching the frame that holds loop_start and fetches the next one; the
        // decodes after a wrap carry flag 2. Example: loop_start 100 gives kLastFrame 4 and fetch
        // data + 9 × 7.
        MEM_W(f + loader::kLastFrame) = static_cast<int32_t>(loop_start & 15);
        MEM_WU(f + loader::kFetch) = MEM_WU(w + wave::kData) + 9 * ((loop_start >> 4) + 1);
        MEM_WU(f + loader::kSample) = loop_start;
        uint32_t end = static_cast<uint16_t>(MEM_H(buf));
        while (nsam < c) {
            c -= nsam;
            // Each wrap decodes into a 32-byte-aligned scratch area past the previous decode, then
            // moves nsam samples from just after its lastsam samples to end, so the output stays
            // contiguous.
            const uint32_t out = (end + 32 + 32 * static_cast<uint32_t>(frames)) & ~0x1Fu;
            end += 2 * static_cast<uint32_t>(nsam);
            const int32_t count = MEM_W(f + loader::kLoopCount);
            // Counts of 0 and -1 are never decremented, so a count of -1 keeps the loop path in
            // use.
            if (count != 0 && count != -1) MEM_W(f + loader::kLoopCount) = count - 1;
            nsam = static_cast<int32_t>(std::min(static_cast<uint32_t>(c), loop_end - loop_start));
            const int32_t lastsam = MEM_W(f + loader::kLastFrame);
            tsam = std::max(nsam - 16 + lastsam, 0);
            frames = (tsam + 15) >> 4;
            bytes = 9 * frames;
            cmd = emit_chunk(rdram, ctx, cmd, f, tsam, bytes, out, 0,
                             static_cast<uint32_t>(MEM_W(f + loader::kFirst)) | 2);
            cmd = emit_move(rdram, cmd, out + 2 * static_cast<uint32_t>(lastsam), end, 2 * static_cast<uint32_t>(nsam));
        }
        // c now holds the samples of the last wrap, so the sample position ends at loop_start + c.
        MEM_W(f + loader::kSample) += c;
        MEM_W(f + loader::kLastFrame) = (MEM_W(f + loader::kLastFrame) + c) & 15;
        MEM_WU(f + loader::kFetch) += 9 * static_cast<uint32_t>(frames);
        return set_reg32(ctx, v0, cmd);
    }

    const uint32_t data_end = MEM_WU(w + wave::kData) + MEM_WU(w + wave::kLength);
    // The bytes the request would read past the wave's data end, 0 when inside it; nover turns
    // them into samples, capped at what this call covers. Example: a fetch 18 bytes before the end
    // with 54 bytes wanted gives overflow 36, 4 frames, 64 samples.
    const int32_t overflow =
        std::max(static_cast<int32_t>(MEM_WU(f + loader::kFetch) + static_cast<uint32_t>(bytes) - data_end), 0);
    const int32_t nover = std::min(overflow / 9 * 16, nleft + 16 * frames);
    bool decoded = false;
    // Decodes only when fewer whole frames than c lie past the end; the available samples come
    // from bytes - overflow. Otherwise no decode is emitted, though kFetch still advances.
    if ((nover & ~15) < c) {
        cmd = emit_chunk(rdram, ctx, cmd, f, 16 * frames - nover, bytes - overflow, static_cast<uint16_t>(MEM_H(buf)),
                         0, static_cast<uint32_t>(MEM_W(f + loader::kFirst)));
        advance(last);
        MEM_W(f + loader::kSample) += c;
        MEM_W(f + loader::kLastFrame) = (last + c) & 15;
        MEM_WU(f + loader::kFetch) += 9 * static_cast<uint32_t>(frames);
        decoded = true;
    } else {
        MEM_W(f + loader::kLastFrame) = 0;
        MEM_WU(f + loader::kFetch) += static_cast<uint32_t>(bytes);
    }
    // Past the end, silence of 2 × nover bytes goes after the decoded samples, or at the output
    // offset when nothing was decoded; the frame position resets to 0.
    if (nover != 0) {
        MEM_W(f + loader::kLastFrame) = 0;
        const int32_t start = decoded ? 2 * (16 * frames + nleft - nover) : 0;
        cmd = emit_clear(rdram, cmd, static_cast<uint32_t>(MEM_H(buf) + start), 2 * static_cast<uint32_t>(nover));
    }
    set_reg32(ctx, v0, cmd);
}

// Raw pull for 16-bit samples, with the same arguments and result as the ADPCM pull; 2 bytes per
// sample and no decoding.
extern "C" void func_8003CFC4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t f = reg32(ctx, a0), buf = reg32(ctx, a1);
    int32_t c = reg32s(ctx, a2);
    uint32_t cmd = stack_arg(rdram, ctx, 0);
    if (c == 0) return set_reg32(ctx, v0, cmd);
    const uint32_t w = MEM_WU(f + loader::kWaveTable);
    const uint32_t loop_start = MEM_WU(f + loader::kLoopStart), loop_end = MEM_WU(f + loader::kLoopEnd);
    const uint32_t cur = MEM_WU(f + loader::kSample);
    const auto buffer = [&] { return static_cast<uint32_t>(static_cast<uint16_t>(MEM_H(buf))); };

    // The same loop test as the ADPCM pull.
    if (loop_end < static_cast<uint32_t>(c) + cur && MEM_W(f + loader::kLoopCount) != 0) {
        int32_t nsam = static_cast<int32_t>(loop_end - cur);
        uint32_t align = 0;
        if (nsam > 0) {
            const uint32_t bytes = 2 * static_cast<uint32_t>(nsam);
            const uint32_t from = fetch(rdram, ctx, f, MEM_WU(f + loader::kFetch), bytes);
            align = from & 7;
            cmd = emit_load(rdram, cmd, buffer(), bytes, from);
        }
        // The output offset is moved to where the fetched bytes actually start.
        MEM_H(buf) = static_cast<int16_t>(buffer() + align);
        MEM_WU(f + loader::kSample) = loop_start;
        // Raw data is fetched from the loop start sample itself, at 2 bytes per sample.
        MEM_WU(f + loader::kFetch) = MEM_WU(w + wave::kData) + 2 * loop_start;
        uint32_t out = buffer();
        while (nsam < c) {
            out += 2 * static_cast<uint32_t>(nsam);
            const int32_t count = MEM_W(f + loader::kLoopCount);
            if (count != 0 && count != -1) MEM_W(f + loader::kLoopCount) = count - 1;
            c -= nsam;
            nsam = static_cast<int32_t>(std::min(static_cast<uint32_t>(c), loop_end - loop_start));
            const uint32_t bytes = 2 * static_cast<uint32_t>(nsam);
            const uint32_t from = fetch(rdram, ctx, f, MEM_WU(f + loader::kFetch), bytes);
            const uint32_t src_align = from & 7;
            // Loads go to the next 8-byte DMEM boundary at or above out; a move then shifts the
            // data back to out when either side was unaligned. Example: out 0x106 with source
            // align 3 loads at 0x108, and the data at 0x10B is moved to 0x106.
            const uint32_t dmem_align = (out & 7) != 0 ? 8 - (out & 7) : 0;
            cmd = emit_load(rdram, cmd, out + dmem_align, bytes, from);
            if (src_align != 0 || dmem_align != 0) {
                cmd = emit_move(rdram, cmd, out + dmem_align + src_align, out, bytes);
            }
        }
        MEM_W(f + loader::kSample) += c;
        MEM_WU(f + loader::kFetch) += 2 * static_cast<uint32_t>(c);
        return set_reg32(ctx, v0, cmd);
    }

    const int32_t wanted = 2 * c;
    const uint32_t data_end = MEM_WU(w + wave::kData) + MEM_WU(w + wave::kLength);
    // The bytes past the data end, clamped to 0..wanted. Example: a fetch 100 bytes before the end
    // with c 80 gives wanted 160 and overflow 60; 100 bytes are loaded and the 60 after them are
    // cleared.
    const int32_t overflow = std::min(
        std::max(static_cast<int32_t>(MEM_WU(f + loader::kFetch) + static_cast<uint32_t>(wanted) - data_end), 0),
        wanted);
    // When the whole request lies past the end nothing is loaded, and the sample count and output
    // offset stay unchanged.
    if (overflow < wanted) {
        uint32_t align = 0;
        if (c > 0) {
            const uint32_t bytes = static_cast<uint32_t>(wanted - overflow);
            const uint32_t from = fetch(rdram, ctx, f, MEM_WU(f + loader::kFetch), bytes);
            align = from & 7;
            cmd = emit_load(rdram, cmd, buffer(), bytes, from);
        }
        MEM_H(buf) = static_cast<int16_t>(buffer() + align);
        MEM_W(f + loader::kSample) += c;
    }
    // kFetch moves by the full request even when part of it lay past the end.
    MEM_WU(f + loader::kFetch) += static_cast<uint32_t>(wanted);
    if (overflow != 0) {
        cmd = emit_clear(rdram, cmd, buffer() + static_cast<uint32_t>(std::max(0, wanted - overflow)),
                         static_cast<uint32_t>(overflow));
    }
    set_reg32(ctx, v0, cmd);
}
