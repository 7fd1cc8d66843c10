#include <vantor/pi.h>

#include <vantor/memory.h>
#include <vantor/runtime_state.h>
#include <vantor/save.h>

#include <halvane/errors.h>
#include <halvane/messages.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vantor {

namespace {

// Replaced only before the game's entry function runs, so DMA reads take no lock.
std::vector<uint8_t> g_rom;
uint64_t g_rom_generation = 0;

void require_sram() {
    if (!save_type_allows_sram()) {
        Halvane::report_error("Attempted to use SRAM saving with other save type");
        Halvane::exit_with_status(__FILE__, __LINE__, "do_dma", 1);
    }
}

// How much of a transfer of `length` bytes at `ram_addr` lies in the game memory the game may
// address (the open part of the memory image, from N64 0x80000000 on); the rest is dropped
// with a warning so that a wild length or address cannot write over, or fault on, host memory.
uint32_t clip_to_game_memory(const char* what, uint32_t ram_addr, uint32_t length) {
    const uint64_t offset = ram_addr ^ 0x80000000u;
    const uint64_t room = offset < kMemoryImageOpenSize ? kMemoryImageOpenSize - offset : 0;
    if (length <= room) {
        return length;
    }
    std::fprintf(stderr, "[WARN] PI DMA %s of 0x%X bytes at RAM address 0x%08X leaves game memory; clipped to 0x%X\n",
                 what, length, ram_addr, static_cast<uint32_t>(room));
    return static_cast<uint32_t>(room);
}

void post_completion(uint32_t reply_queue) {
    Halvane::post_event_message(reply_queue, 0, false, Halvane::EventMessageKind::PiDmaDone);
}

} // namespace

void set_rom_image(std::vector<uint8_t>&& image) {
    if (&image != &g_rom) {
        g_rom = std::move(image);
    }
    g_rom_generation++;
}

uint64_t rom_image_generation() {
    return g_rom_generation;
}

std::span<const uint8_t> get_rom_span() {
    return g_rom;
}

void copy_from_rom(uint8_t* rdram, uint32_t ram_addr, uint32_t cart_addr, uint32_t length) {
    length = clip_to_game_memory("read", ram_addr, length);
    // A patched ROM may be shorter than what the game asks for: the rest reads as 0.
    const uint64_t offset = cart_addr >= kCartRomBase ? cart_addr - kCartRomBase : g_rom.size();
    const uint32_t inside =
        offset < g_rom.size() ? static_cast<uint32_t>(std::min<uint64_t>(length, g_rom.size() - offset)) : 0;
    copy_to_game(rdram, ram_addr, g_rom.data() + (inside > 0 ? offset : 0), inside);
    for (uint32_t i = inside; i < length; i++) {
        mem_bu(rdram, ram_addr + i) = 0;
    }
}

void do_dma(uint8_t* rdram, uint32_t reply_queue, uint32_t ram_addr, uint32_t phys_addr, uint32_t length,
            uint32_t direction) {
    if (direction != 0) {
        if (phys_addr >= kCartRomBase) {
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        if (phys_addr < kCartSramBase) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", phys_addr);
            return;
        }
        require_sram();
        write_save_from_rdram(rdram, ram_addr, phys_addr - kCartSramBase,
                              clip_to_game_memory("write", ram_addr, length));
        post_completion(reply_queue);
        return;
    }

    if (phys_addr >= kCartRomBase) {
        copy_from_rom(rdram, ram_addr, phys_addr, length);
        post_completion(reply_queue);
        return;
    }
    if (phys_addr < kCartSramBase) {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", phys_addr);
        return;
    }
    require_sram();
    read_save_to_rdram(rdram, ram_addr, phys_addr - kCartSramBase, clip_to_game_memory("read", ram_addr, length));
    post_completion(reply_queue);
}

} // namespace vantor

extern "C" void pi_start_dma_vantor(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r[mips_reg::sp]);
    const uint32_t direction = static_cast<uint32_t>(ctx->r[mips_reg::a2]);
    const uint32_t cart_addr = (static_cast<uint32_t>(ctx->r[mips_reg::a3]) & 0x0FFFFFFF) | vantor::kCartRomBase;
    const uint32_t ram_addr = vantor::mem_wu(rdram, sp + 0x10);
    const uint32_t length = vantor::mem_wu(rdram, sp + 0x14);
    const uint32_t reply_queue = vantor::mem_wu(rdram, sp + 0x18);
    vantor::do_dma(rdram, reply_queue, ram_addr, cart_addr, length, direction);
    ctx->r[mips_reg::v0] = 0;
}
