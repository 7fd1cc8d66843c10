// Serial command blocks, the byte sum, the cartridge bus timing copy, the interrupt-mask
// bits and the raw peripheral access of the N64 library. Nothing in the game calls them;
// hardware registers lie outside the memory image, so their reads give 0 and their writes,
// like the raw device access, are dropped.
#include <game/lib/functions.h>

using namespace game;
using namespace mips_reg;

namespace {

constexpr uint32_t kSerialBuffer = 0x801D0660; // 64 bytes
constexpr uint32_t kSerialControl = 0x801D069C;
constexpr uint32_t kLastCommand = 0x80133A7E;
constexpr uint32_t kPortCount = 0x80132034;
constexpr uint32_t kPorts = 4; // blocks of the buffer that fit before its control word
constexpr uint32_t kInterruptMask = 0x80092520;
constexpr uint32_t kLastHandles = 0x80091280;
constexpr uint32_t kDisableInterrupts = 0x8003BDA0;
constexpr uint32_t kRestoreInterrupts = 0x8003BE10;

// Status record of a controller.
constexpr uint32_t kType = 0, kStatus = 2, kError = 3;

// Device handle.
namespace handle {
constexpr uint32_t kDeviceType = 0x04, kLatency = 0x05, kPageSize = 0x06, kRelease = 0x07, kPulse = 0x08;
constexpr uint32_t kDomain = 0x09;
} // namespace handle

uint32_t port_count(uint8_t* rdram) {
    const uint32_t n = MEM_BU(kPortCount);
    return n > kPorts ? kPorts : n;
}

void store_answer(uint8_t* rdram, uint32_t record, const uint8_t* b, uint32_t length_at, bool* present) {
    const uint8_t e = static_cast<uint8_t>((b[length_at] >> 6) * 4);
    if (e != 0) {
        MEM_BU(record + kError) = e;
        return;
    }
    MEM_BU(record + kError) = 0;
    MEM_HU(record + kType) = static_cast<uint16_t>(b[length_at + 3] * 256 + b[length_at + 2]);
    MEM_BU(record + kStatus) = b[length_at + 4];
    if (present != nullptr) {
        *present = true;
    }
}

// The interface's status register reads 0 (idle); timing registers take no writes. What
// runs is the handle bookkeeping of the domain.
void synchronise(uint8_t* rdram, uint32_t h) {
    const uint32_t cur = MEM_WU(kLastHandles + 4 * (MEM_BU(h + handle::kDomain) & 1));
    if (MEM_BU(h + handle::kDeviceType) == MEM_BU(cur + handle::kDeviceType)) {
        return;
    }
    for (const uint32_t f :
         {handle::kDeviceType, handle::kLatency, handle::kPageSize, handle::kRelease, handle::kPulse}) {
        MEM_BU(cur + f) = MEM_BU(h + f);
    }
}

void change_mask(uint8_t* rdram, MipsContext* ctx, uint32_t set, uint32_t keep) {
    call_function(rdram, ctx, kDisableInterrupts);
    MEM_WU(kInterruptMask) = (MEM_WU(kInterruptMask) & keep) | set;
    call_function(rdram, ctx, kRestoreInterrupts);
}

} // namespace

extern "C" void func_80039A60(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, a0);
    const uint8_t command = static_cast<uint8_t>(reg32(ctx, a1));
    if (port >= kPorts) {
        return; // the block would run past the buffer
    }
    MEM_BU(kLastCommand) = 0xFE;
    MEM_WU(kSerialControl) = 1;
    uint32_t at = kSerialBuffer;
    for (uint32_t k = 0; k < port; k++) {
        MEM_BU(at++) = 0;
    }
    for (const uint8_t b :
         {uint8_t(1), uint8_t(3), command, uint8_t(0xFF), uint8_t(0xFF), uint8_t(0xFF), uint8_t(0xFE)}) {
        MEM_BU(at++) = b;
    }
}

extern "C" void func_80039AF4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, a0);
    const uint32_t record = reg32(ctx, a1);
    if (port >= kPorts) {
        return;
    }
    uint8_t b[6];
    for (uint32_t k = 0; k < 6; k++) {
        b[k] = MEM_BU(kSerialBuffer + port + k);
    }
    store_answer(rdram, record, b, 1, nullptr);
}

extern "C" void func_80039BF0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t addr = reg32(ctx, a0);
    const int32_t count = reg32s(ctx, a1);
    uint32_t sum = 0;
    for (int32_t k = 0; k < count; k++) {
        sum += MEM_BU(addr + static_cast<uint32_t>(k));
    }
    set_reg32(ctx, v0, sum & 0xFFFF);
}

extern "C" void func_8003ADA8(uint8_t* rdram, MipsContext* ctx) {
    // The eight timing registers read 0.
    for (const uint32_t a :
         {0x8013231Du, 0x80132320u, 0x8013231Eu, 0x8013231Fu, 0x8012C04Du, 0x8012C050u, 0x8012C04Eu, 0x8012C04Fu}) {
        MEM_BU(a) = 0;
    }
    MEM_BU(0x8013231C) = 7;
    MEM_BU(0x8012C04C) = 7;
    set_reg32(ctx, v0, 7);
}

extern "C" void func_800419CC(uint8_t* rdram, MipsContext* ctx) {
    const uint8_t command = static_cast<uint8_t>(reg32(ctx, a0));
    MEM_WU(kSerialControl) = 1;
    MEM_BU(kLastCommand) = command;
    const uint32_t ports = port_count(rdram);
    uint32_t at = kSerialBuffer;
    for (uint32_t port = 0; port < ports; port++) {
        for (const uint8_t b : {uint8_t(0xFF), uint8_t(1), uint8_t(3), command, uint8_t(0xFF), uint8_t(0xFF),
                                uint8_t(0xFF), uint8_t(0xFF)}) {
            MEM_BU(at++) = b;
        }
    }
    MEM_BU(at) = 0xFE;
}

extern "C" void func_80041A70(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t presence_addr = reg32(ctx, a0);
    const uint32_t records = reg32(ctx, a1);
    uint8_t presence = 0;
    const uint32_t ports = port_count(rdram);
    for (uint32_t port = 0; port < ports; port++) {
        uint8_t b[8];
        for (uint32_t k = 0; k < 8; k++) {
            b[k] = MEM_BU(kSerialBuffer + 8 * port + k);
        }
        bool present = false;
        store_answer(rdram, records + 4 * port, b, 2, &present);
        if (present) {
            presence = static_cast<uint8_t>(presence | (1u << port));
        }
    }
    MEM_BU(presence_addr) = presence;
}

extern "C" void func_8003BED0(uint8_t* rdram, MipsContext* ctx) {
    change_mask(rdram, ctx, reg32(ctx, a0), 0xFFFFFFFFu);
}

extern "C" void func_8003BF10(uint8_t* rdram, MipsContext* ctx) {
    change_mask(rdram, ctx, 0, ~reg32(ctx, a0) | 0x401u);
}

extern "C" void func_8003C050(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t h = reg32(ctx, a0);
    const uint32_t out = reg32(ctx, a2);
    synchronise(rdram, h);
    MEM_WU(out) = 0; // the device lies outside the image
    set_reg32(ctx, v0, 0);
}

extern "C" void func_8003C1C0(uint8_t* rdram, MipsContext* ctx) {
    synchronise(rdram, reg32(ctx, a0));
    set_reg32(ctx, v0, 0);
}
