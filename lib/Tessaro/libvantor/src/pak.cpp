#include <vantor/pak.h>

#include <vantor/memory.h>
#include <vantor/save.h>

#include <array>
#include <atomic>

namespace vantor {

namespace {

using namespace mips_reg;

// Which controller ports hold the pak: only port 0.
constexpr uint8_t kPakPresent[4] = {1, 0, 0, 0};

// The identification block of a blank one-bank pak: its words 0-13 sum to 0x6528 and the
// last word holds 0xFFF2 minus that sum.
constexpr std::array<uint8_t, 32> make_id_block() {
    std::array<uint8_t, 32> id{};
    for (int i = 0; i < 4; i++) id[i] = 0xFF;
    id[4] = 0x05;
    id[5] = 0x1A;
    id[6] = 0x5F;
    id[7] = 0x13;
    for (int i = 16; i < 24; i++) id[i] = 0xFF;
    id[24] = 0x00;
    id[25] = 0x01; // device id
    id[26] = 0x01; // one bank
    uint32_t sum = 0;
    for (int i = 0; i < 28; i += 2) {
        sum += (uint32_t(id[i]) << 8) | id[i + 1];
    }
    sum &= 0xFFFF;
    const uint32_t inverse = (0xFFF2 - sum) & 0xFFFF;
    id[28] = static_cast<uint8_t>(sum >> 8);
    id[29] = static_cast<uint8_t>(sum);
    id[30] = static_cast<uint8_t>(inverse >> 8);
    id[31] = static_cast<uint8_t>(inverse);
    return id;
}

constexpr std::array<uint8_t, kBlankPakSize> make_blank_pak() {
    std::array<uint8_t, kBlankPakSize> pak{};
    constexpr std::array<uint8_t, 32> id = make_id_block();
    for (uint32_t copy : {0x20u, 0x60u, 0x80u, 0xC0u}) {
        for (uint32_t i = 0; i < 32; i++) pak[copy + i] = id[i];
    }
    // Page table and its copy: pages 0-4 hold the system area, 5-127 are free (3). The
    // low byte of entry 0 is the sum of the free entries' bytes (123 x 3 = 0x171).
    for (uint32_t table : {0x100u, 0x200u}) {
        uint32_t sum = 0;
        for (uint32_t entry = 5; entry < 128; entry++) {
            pak[table + 2 * entry + 1] = 0x03;
            sum += 0x03;
        }
        pak[table + 1] = static_cast<uint8_t>(sum);
    }
    return pak;
}

constexpr std::array<uint8_t, kBlankPakSize> kBlankPak = make_blank_pak();

// Only the game thread that serves the pak reads it; atomic because a mod's save-file
// change resets it from another thread.
std::atomic<bool> g_format_checked{false};

uint32_t block_offset(uint32_t block) {
    return kPakSaveOffset + block * kPakBlockSize;
}

} // namespace

const uint8_t* blank_pak_image() {
    return kBlankPak.data();
}

void reset_pak_format_check() {
    g_format_checked.store(false);
}

} // namespace vantor

extern "C" int is_controller_port_present(uint32_t port) {
    return port < 4 && vantor::kPakPresent[port] != 0 ? 1 : 0;
}

extern "C" void pak_port_status(uint8_t* /*rdram*/, MipsContext* ctx) {
    const uint32_t port = static_cast<uint32_t>(ctx->r[mips_reg::a1]);
    ctx->r[mips_reg::v0] = is_controller_port_present(port) ? 0 : 1;
}

extern "C" void pak_status_prologue_noop() {}
extern "C" void pak_status_epilogue_noop() {}

extern "C" void read_pak_block(uint8_t* rdram, MipsContext* ctx) {
    using namespace vantor;
    if (static_cast<uint32_t>(ctx->r[a1]) != 0) {
        ctx->r[v0] = 1;
        return;
    }
    const uint32_t block = static_cast<uint32_t>(ctx->r[a2]) & 0xFFFF;
    const uint32_t buffer = static_cast<uint32_t>(ctx->r[a3]);
    if (!g_format_checked.exchange(true)) {
        // A pak whose identification block is blank has never been formatted.
        read_save_to_rdram(rdram, buffer, block_offset(1), kPakBlockSize);
        bool blank = true;
        for (uint32_t i = 0; i < kPakBlockSize; i++) {
            blank = blank && mem_bu(rdram, buffer + i) == 0;
        }
        if (blank) {
            write_save_bytes(kBlankPak.data(), kPakSaveOffset, kBlankPakSize);
        }
    }
    if (block < kPakBlockCount) {
        read_save_to_rdram(rdram, buffer, block_offset(block), kPakBlockSize);
    } else {
        for (uint32_t i = 0; i < kPakBlockSize; i++) {
            mem_bu(rdram, buffer + i) = 0;
        }
    }
    ctx->r[v0] = 0;
}

extern "C" void write_pak_block(uint8_t* rdram, MipsContext* ctx) {
    using namespace vantor;
    if (static_cast<uint32_t>(ctx->r[a1]) != 0) {
        ctx->r[v0] = 1;
        return;
    }
    const uint32_t block = static_cast<uint32_t>(ctx->r[a2]) & 0xFFFF;
    if (block < kPakBlockCount) {
        write_save_from_rdram(rdram, static_cast<uint32_t>(ctx->r[a3]), block_offset(block), kPakBlockSize);
    }
    ctx->r[v0] = 0;
}
