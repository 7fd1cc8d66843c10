/*
 * Models the RSP side of a task: the data memory `dmem`, two 512-entry lookup tables filled by
 * init_rsp, DMA between `dmem` and game memory, and the runner that hands a task to the microcode
 * registered through set_rsp_microcode_callbacks. A DMA length L moves L + 1 bytes, and an
 * all-ones length moves nothing. The game-memory address is rounded down to 8 bytes and wraps at
 * 24 bits. run_rsp_task copies the task header into `dmem` and loads the microcode data before
 * calling the microcode, and fails while no callback supplies a microcode.
 */
#include <rsp/rsp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vantor/memory.h>

namespace rsp {

alignas(16) uint8_t dmem[kDmemSize];
uint16_t rsp_reciprocal_table[512];
uint16_t rsp_inverse_sqrt_table[512];

namespace {

constexpr uint32_t kPhysicalMask = 0xFFFFFF;

// Byte k of a transfer as a cached-segment address, wrapping in the 24-bit range: base 0xFFFFF8
// with k = 10 gives 0x80000002.
inline uint32_t dram_address(uint32_t base, uint32_t k) {
    return 0x80000000u + ((base + k) & kPhysicalMask);
}

template <bool ToDmem> void move(uint8_t* m, uint8_t* d, size_t n) {
    if constexpr (ToDmem) {
        std::memcpy(m, d, n);
    } else {
        std::memcpy(d, m, n);
    }
}

template <bool ToDmem> void dma(uint8_t* rdram, uint32_t mem_addr, uint32_t dram_addr, uint32_t length) {
    if (length == 0xFFFFFFFFu) {
        return;
    }
    // The low three bits are dropped, so a transfer from 0x...3 starts at 0x...0; the `dmem`
    // address keeps its alignment.
    const uint32_t base = dram_addr & 0xFFFFF8;
    // In 64 bits, so a length of 0xFFFFFFFE gives 2^32 without wrapping.
    const uint64_t count = uint64_t(length) + 1;
    uint64_t k = 0;
    if ((mem_addr & 3) == 0) {
        // Both sides word aligned: whole words are the same native values on both sides,
        // so runs that wrap on neither side move as one block.
        while (k + 4 <= count) {
            const uint32_t m = (mem_addr + static_cast<uint32_t>(k)) & kDmemMask;
            const uint32_t d = (base + static_cast<uint32_t>(k)) & kPhysicalMask;
            // The run takes whole words only and stops at the end of `dmem` or of the physical
            // range. With count 10, one run moves 8 bytes and the loop below moves the last 2.
            uint64_t run = std::min<uint64_t>({(count - k) & ~uint64_t(3), kDmemSize - m, kPhysicalMask + 1 - d});
            move<ToDmem>(dmem + m, vantor::host_address(rdram, 0x80000000u + d), static_cast<size_t>(run));
            k += run;
        }
    }
    // Finishes the tail that is not a whole word, or the whole transfer when the `dmem` address is
    // not word aligned, one byte at a time with wrapping on both sides.
    for (; k < count; k++) {
        const uint32_t kk = static_cast<uint32_t>(k);
        if constexpr (ToDmem) {
            dmem_byte(dmem, mem_addr + kk) = vantor::mem_bu(rdram, dram_address(base, kk));
        } else {
            vantor::mem_bu(rdram, dram_address(base, kk)) = dmem_byte(dmem, mem_addr + kk);
        }
    }
}

} // namespace

void dma_read(uint8_t* rdram, uint32_t mem_addr, uint32_t dram_addr, uint32_t length) {
    dma<true>(rdram, mem_addr, dram_addr, length);
}

void dma_write(uint8_t* rdram, uint32_t mem_addr, uint32_t dram_addr, uint32_t length) {
    dma<false>(rdram, mem_addr, dram_addr, length);
}

namespace {
RspMicrocodeCallbacks g_microcode_callbacks{};
} // namespace

void set_rsp_microcode_callbacks(const RspMicrocodeCallbacks& callbacks) {
    g_microcode_callbacks = callbacks;
}

void init_rsp() {
    rsp_reciprocal_table[0] = 0xFFFF;
    for (uint64_t i = 1; i < 512; i++) {
        // Entry 0 is 0xFFFF. Values carry a 2^16 bit that the cast drops: i = 1 gives (2^34 / 513
        // + 1) >> 8 = 0x1FF00, stored as 0xFF00.
        rsp_reciprocal_table[i] = static_cast<uint16_t>((((uint64_t(1) << 34) / (512 + i)) + 1) >> 8);
    }
    for (uint64_t i = 0; i < 512; i++) {
        // Odd i halves the operand: i = 2 gives 514, i = 3 gives 515 >> 1 = 257.
        const uint64_t a = (i | 512) >> (i & 1);
        // The smallest m >= 0x20001 with a * m * m >= 2^44, found by bisection.
        uint64_t lo = 0x20001, hi = uint64_t(1) << 20;
        while (lo < hi) {
            const uint64_t mid = (lo + hi) / 2;
            if (a * mid * mid >= (uint64_t(1) << 44)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        // For i = 0 (a = 512), the smallest m is 185364, and (185363 >> 1) = 0x16A09 is stored as
        // 0x6A09.
        rsp_inverse_sqrt_table[i] = static_cast<uint16_t>((lo - 1) >> 1);
    }
}

bool run_rsp_task(uint8_t* rdram, const Halvane::OSTask* task) {
    const uint32_t type = task->type;
    RspMicrocode* ucode =
        g_microcode_callbacks.get_rsp_microcode ? g_microcode_callbacks.get_rsp_microcode(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", type);
        return false;
    }
    // Sixteen words, as they are: `dmem` holds words in the same native form.
    static_assert(sizeof(Halvane::OSTask) == 64);
    std::memcpy(dmem + rsp::kDmemTaskAddr, task, sizeof(Halvane::OSTask));
    // Length one less than kUcodeDataSize, so exactly kUcodeDataSize bytes land at `dmem` 0.
    rsp::dma_read(rdram, 0, task->ucode_data, rsp::kUcodeDataSize - 1);
    const MicrocodeExitReason reason = ucode(rdram, task->ucode);
    if (reason == MicrocodeExitReason::Finished) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", type, static_cast<int>(reason));
    return false;
}

} // namespace rsp
