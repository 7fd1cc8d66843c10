// The audio microcode's command loop and its jump dispatch.
#include "asp_state.h"

#include <cstdio>

namespace rsp::asp {

namespace {

// Named in the unhandled jump message, alongside the line number that the caller passes in.
constexpr const char* kSourceName = "rsp/src/aspMain.cpp";
// 16 MiB of physical memory, the bound that clipped_list_size applies to a command list.
constexpr uint32_t kPhysicalSize = 0x1000000;

// Fetches the next chunk of the command list into the command buffer.
void load_chunk(Asp& a) {
    // The chunk is the smaller of the bytes still in the list and the command buffer's size. The
    // subtraction is tested as signed, so a remaining count whose difference from the buffer size
    // is negative as a signed value is taken whole.
    const uint32_t remaining = a.r[reg::kRemaining];
    const uint32_t chunk =
        static_cast<int32_t>(remaining - layout::kCommandBufferSize) <= 0 ? remaining : layout::kCommandBufferSize;
    a.r[reg::kChunk] = chunk;
    // The DMA length argument is the byte count minus one.
    a.dma_in(layout::kCommandBuffer, a.r[reg::kListAddr], chunk - 1);
}

// A list cannot be longer than the physical memory it is read from: a size beyond the end
// of the 16 MiB (such as a negative one, which the chunk rule would take whole) ends
// there.
uint32_t clipped_list_size(uint32_t list_addr, uint32_t size) {
    // The address is cut to 24 bits and 8-byte alignment. For example, list_addr 0xFFFFF0 leaves
    // 0x10 readable, so a size of 0x40 becomes 0x10.
    const uint32_t readable = kPhysicalSize - (list_addr & 0xFFFFF8);
    return size > readable ? readable : size;
}

// Prints all 32 scalar registers in four rows, after an unhandled jump.
void print_register_dump(const uint32_t* r) {
    std::fprintf(
        stderr,
        "Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
        "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
        "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
        "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
        r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15], r[16],
        r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29], r[30], r[31]);
}

} // namespace

// Records the target in its register, then runs the handler for it and passes back that handler's
// Flow. Loop-control targets map straight onto the states that aspMain's loop understands.
Flow Asp::jump(uint32_t target, int line) {
    r[reg::kTarget] = target;
    // Only the low 12 bits select the case, with 0x1000 forced on. A sign-extended table entry
    // such as 0xFFFF1234 therefore matches 0x1234.
    switch ((target & 0xFFF) | 0x1000) {
    case entry::kNoop: return Flow::Loop;
    case entry::kClearBuffer: return clear_buffer(*this);
    case entry::kLoadBuffer: return load_buffer(*this);
    case entry::kSaveBuffer: return save_buffer(*this);
    case entry::kSetSegment: return set_segment(*this);
    case entry::kSetBuffers: return set_buffers(*this);
    case entry::kSetVolume: return set_volume(*this);
    case entry::kDmemMove: return dmem_move(*this);
    case entry::kLoadAdpcmTable: return load_adpcm_table(*this);
    case entry::kMix: return mix(*this);
    case entry::kInterleave: return interleave(*this);
    case entry::kSetLoop: return set_loop(*this);
    case entry::kAdpcmDecode: return adpcm_decode(*this);
    case entry::kAfterAdpcmLoad: return adpcm_decode_frames(*this);
    case entry::kPoleFilter: return pole_filter(*this);
    case entry::kAfterPoleLoad: return pole_filter_groups(*this);
    case entry::kResample: return resample(*this);
    case entry::kAfterResampleLoad: return resample_blocks(*this);
    case entry::kEnvelopeMixer: return envelope_mixer(*this);
    case entry::kAfterEnvelopeLoad: return envelope_mixer_groups(*this);
    case entry::kStart: return Flow::Start;
    case entry::kFetch: return Flow::Fetch;
    case entry::kAfterListTransfer: return Flow::AfterTransfer;
    // The simple transfers end right after their DMA.
    case entry::kAfterLoadBuffer:
    case entry::kAfterSaveBuffer:
    case entry::kAfterLoadAdpcmTable:
    case entry::kAfterAdpcmSave:
    case entry::kAfterPoleSave:
    case entry::kAfterResampleSave:
    case entry::kAfterEnvelopeSave: return Flow::Loop;
    default: break;
    }
    // The printed target is the normalized one that the switch compared.
    std::fprintf(stderr, "Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n",
                 (target & 0xFFF) | 0x1000, kSourceName, line);
    print_register_dump(r);
    return Flow::Unhandled;
}

} // namespace rsp::asp

// Runs the command loop until the list is used up or a jump target has no case. Each pass settles
// the state that the previous handler returned, then fetches one 8-byte command and dispatches it.
MicrocodeExitReason aspMain(uint8_t* rdram, uint32_t /*ucode_addr*/) {
    using namespace rsp;
    using namespace rsp::asp;
    Asp a;
    a.rdram = rdram;
    uint32_t* r = a.r;
    Flow flow = Flow::Start;
    for (;;) {
        switch (flow) {
        case Flow::Start:
            // The list's address and size come from the task data in DMEM.
            r[reg::kListAddr] = dmem_read_u32(layout::kTaskDataPtr);
            r[reg::kRemaining] = clipped_list_size(r[reg::kListAddr], dmem_read_u32(layout::kTaskDataSize));
            load_chunk(a);
            // Segment table slot 0 is cleared before any command runs.
            dmem_write_u32(layout::kSegments, 0);
            r[reg::kCommand] = layout::kCommandBuffer;
            break;
        case Flow::Loop:
            // Commands are still left in the buffered chunk, so the next one is fetched from it.
            if (static_cast<int32_t>(r[reg::kChunk]) > 0) {
                break;
            }
            // Remaining drops by 8 per command and is tested as signed, so a list whose size is
            // not a multiple of 8 also ends here once it goes negative.
            if (static_cast<int32_t>(r[reg::kRemaining]) <= 0) {
                return MicrocodeExitReason::Finished;
            }
            load_chunk(a);
            r[reg::kCommand] = layout::kCommandBuffer;
            break;
        // Restarts at the top of the command buffer without loading a new chunk.
        case Flow::AfterTransfer: r[reg::kCommand] = layout::kCommandBuffer; break;
        case Flow::Fetch: break;
        case Flow::Unhandled: return MicrocodeExitReason::UnhandledJumpTarget;
        }
        // The list address, the remaining count and the chunk count all advance together, one
        // command of two words at a time.
        const uint32_t cmd = r[reg::kCommand];
        r[reg::kW0] = dmem_read_u32(cmd);
        r[reg::kW1] = dmem_read_u32(cmd + 4);
        r[reg::kCommand] = cmd + 8;
        r[reg::kListAddr] += 8;
        r[reg::kRemaining] -= 8;
        r[reg::kChunk] -= 8;
        // The top 7 bits of w0, doubled, index 16-bit table entries. For example, w0 0x06xxxxxx
        // gives index 0x0C.
        const uint32_t index = (r[reg::kW0] >> 23) & 0xFE;
        const uint32_t target =
            static_cast<uint32_t>(static_cast<int16_t>(dmem_read_u16(layout::kCommandTable + index)));
        flow = a.jump(target, __LINE__);
    }
}
