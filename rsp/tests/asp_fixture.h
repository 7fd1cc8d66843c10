#pragma once
// Runs synthetic audio tasks through the frame and aspMain: a microcode data block with
// the real command table and chosen constants, a command list, and the task record.
#include <rsp/aspMain.h>
#include <rsp/rsp.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rsp_test {

using rsp::asp::AudioCommand;

struct Command {
    uint32_t w0;
    uint32_t w1;
};

inline Command cmd(AudioCommand c, uint32_t flags, uint32_t param, uint32_t w1) {
    return {(uint32_t(c) << 24) | ((flags & 0xFF) << 16) | (param & 0xFFFF), w1};
}
inline Command cmd(AudioCommand c, uint32_t param, uint32_t w1) {
    return cmd(c, 0, param, w1);
}
inline Command noop() {
    return {0, 0};
}
inline Command set_segment(uint32_t seg, uint32_t base) {
    return cmd(AudioCommand::SetSegment, 0, (seg << 24) | (base & 0xFFFFFF));
}
inline Command set_buffers(uint32_t in, uint32_t out, uint32_t count, uint32_t flags = 0) {
    return cmd(AudioCommand::SetBuffers, flags, in, (out << 16) | count);
}

class AspTest : public test_support::GameMemoryTest {
protected:
    static constexpr uint32_t kTaskAddr = 0x80100000;
    static constexpr uint32_t kUcodeData = 0x80200000;
    static constexpr uint32_t kListAddr = 0x80300000;
    // The weight of the existing output in Mix (constant line 0, lane 6).
    static constexpr uint16_t kMixWeight = 0x7FFF;

    void SetUp() override {
        GameMemoryTest::SetUp();
        std::memset(rsp::dmem, 0, sizeof(rsp::dmem));
        rsp::set_rsp_microcode_callbacks({&lookup});
        for (uint32_t n = 0; n < 16; n++) {
            data_h(rsp::asp::layout::kCommandTable + 2 * n, rsp::asp::kCommandTable[n]);
        }
        data_h(rsp::asp::layout::kMixWeight, kMixWeight);
    }

    static RspMicrocode* lookup(const Halvane::OSTask* task) {
        return task->type == rsp::kTaskTypeAudio ? &aspMain : nullptr;
    }

    // A halfword or word of the microcode data block, which lands at the same `dmem` address.
    void data_h(uint32_t dmem_addr, uint16_t value) { vantor::mem_hu(rdram, kUcodeData + dmem_addr) = value; }
    void data_w(uint32_t dmem_addr, uint32_t value) { vantor::mem_wu(rdram, kUcodeData + dmem_addr) = value; }
    void data_b(uint32_t dmem_addr, uint8_t value) { vantor::mem_bu(rdram, kUcodeData + dmem_addr) = value; }
    // Fills `dmem` (through the data block) with halfword samples.
    void data_samples(uint32_t dmem_addr, const std::vector<int16_t>& samples) {
        for (size_t i = 0; i < samples.size(); i++) data_h(dmem_addr + 2 * uint32_t(i), uint16_t(samples[i]));
    }

    // Writes the list and the task and runs it; `size` overrides the list's byte size.
    bool run(const std::vector<Command>& list, int64_t size = -1) { return run_at(kListAddr, list, size); }
    // The same with the list at `list_addr`.
    bool run_at(uint32_t list_addr, const std::vector<Command>& list, int64_t size = -1) {
        for (size_t i = 0; i < list.size(); i++) {
            vantor::mem_wu(rdram, list_addr + 8 * uint32_t(i)) = list[i].w0;
            vantor::mem_wu(rdram, list_addr + 8 * uint32_t(i) + 4) = list[i].w1;
        }
        Halvane::OSTask task{};
        task.type = rsp::kTaskTypeAudio;
        task.ucode = 0x80010000;
        task.ucode_data = kUcodeData;
        task.data_ptr = list_addr;
        task.data_size = size >= 0 ? uint32_t(size) : 8 * uint32_t(list.size());
        return rsp::run_rsp_task(rdram, &task);
    }

    static uint16_t dh(uint32_t addr) { return rsp::dmem_read_u16(addr); }
    static int16_t sample(uint32_t addr) { return static_cast<int16_t>(rsp::dmem_read_u16(addr)); }
    static uint32_t dw(uint32_t addr) { return rsp::dmem_read_u32(addr); }
    static uint8_t db(uint32_t addr) { return rsp::dmem_byte(rsp::dmem, addr); }
    uint8_t gb(uint32_t addr) const { return vantor::mem_bu(rdram, addr); }
    int16_t gs(uint32_t addr) const { return static_cast<int16_t>(vantor::mem_hu(rdram, addr)); }
    void set_gs(uint32_t addr, int16_t value) { vantor::mem_hu(rdram, addr) = static_cast<uint16_t>(value); }
};

} // namespace rsp_test
