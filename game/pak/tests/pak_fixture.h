/*
 * Runs each test against the runtime's real controller pak, stored in a save file inside a fresh
 * temporary folder, and routes the pak hooks through counting wrappers that log every block read
 * and write and can answer a chosen error code instead. SetUp formats the blank pak with a direct
 * read of block 0, so every test starts from a known image. The pak()/put() helpers read and patch
 * that image straight in the save data, bypassing the hooks. The call helpers place name bytes and
 * arguments in game memory and invoke the pak file functions at fixed addresses. g_log points at
 * the current fixture's log between SetUp and TearDown, and TearDown restores the runtime's own
 * hooks.
 */
#pragma once
// The runtime's real pak in a temporary save folder, a counting wrapper around the pak
// hooks, and a small pak-image builder that crafts damage straight into the save data.
#include <game/pak/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/files.h>

#include <vantor/config_path.h>
#include <vantor/memory.h>
#include <vantor/pak.h>
#include <vantor/runtime_state.h>
#include <vantor/save.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace pak_test {

using namespace game::pak;

// Counts hook accesses and can fail them.
struct HookLog {
    int reads = 0;
    int writes = 0;
    std::vector<uint32_t> read_blocks;
    std::vector<uint32_t> write_blocks;
    // Called before each hooked access with the direction and block number. A non-zero answer is
    // put in register 2 and the real access is skipped; zero lets the access through.
    std::function<uint32_t(bool write, uint32_t block)> fail; // non-zero: answer this code
};
// The hooks are plain function pointers, so they reach the fixture's log only through this global.
// They dereference it unchecked, so it must be set before any hooked access.
inline HookLog* g_log = nullptr;

inline void counting_read(uint8_t* rdram, MipsContext* ctx) {
    // The block number comes from the low 16 bits of argument register 6 (a2). Block 0x10005, for
    // example, logs as 5.
    const uint32_t block = game::reg32(ctx, 6) & 0xFFFF;
    g_log->reads++;
    g_log->read_blocks.push_back(block);
    if (g_log->fail) {
        // A failed access is still counted and logged before the early return, so tests see
        // attempts, not only successes.
        if (const uint32_t code = g_log->fail(false, block)) return game::set_reg32(ctx, 2, code);
    }
    read_pak_block(rdram, ctx);
}
inline void counting_write(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = game::reg32(ctx, 6) & 0xFFFF;
    g_log->writes++;
    g_log->write_blocks.push_back(block);
    if (g_log->fail) {
        // Same failure path as reads, with write set to true, so one fail function can tell the
        // two directions apart.
        if (const uint32_t code = g_log->fail(true, block)) return game::set_reg32(ctx, 2, code);
    }
    write_pak_block(rdram, ctx);
}

class PakTest : public test_support::GameMemoryTest {
protected:
    // Fixed argument slots in game memory. The name has 0x20 bytes before the extension, so a
    // 16-byte name and a 4-byte extension never overlap.
    static constexpr uint32_t kHandle = 0x80400000;
    static constexpr uint32_t kQueueAddr = 0x80400100;
    static constexpr uint32_t kBuf = 0x80401000;
    static constexpr uint32_t kName = 0x80402000;
    static constexpr uint32_t kExt = 0x80402020;
    static constexpr uint32_t kNumber = 0x80402040;
    static constexpr uint32_t kOut = 0x80402050;
    // Game and company codes given to create, lookup and remove; set_entry writes codes in the
    // same form into raw directory entries.
    static constexpr uint32_t kGame = 0x4E4B5158;
    static constexpr uint32_t kCompany = 0x374B;

    void SetUp() override {
        GameMemoryTest::SetUp();
        game::pak::register_functions();
        // The process id plus this per-process counter give each test its own folder, so neither
        // repeated tests nor parallel processes share a save file.
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("tamsel-pak-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(folder_);
        vantor::set_config_path(folder_);
        vantor::set_current_game_id(std::string("testgame"));
        vantor::reset_pak_format_check();
        vantor::set_registered_save_type(5);
        vantor::start_save_thread(rdram);
        // The cache words start as the game's image has them: no table cached.
        vantor::mem_wu(rdram, kCachePort) = 0xFFFFFFFFu;
        vantor::mem_bu(rdram, kCacheBank) = 0xFF;
        g_log = &log;
        // The whole hook table is replaced. TearDown writes runtime_pak_hooks() back, so the next
        // test gets the runtime's hooks even after a failed test.
        pak_hooks() = {&counting_read, &counting_write, &pak_port_status};
        // Any call to kGetCount answers the fixed value 0x12345678 in register 2.
        serial = std::make_unique<test_support::FakeFunction>(
            kGetCount, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, 0x12345678); });
        // format() calls read_pak_block directly rather than through the hooks, so this read never
        // appears in log.
        format(); // the runtime formats a blank pak on its first read
        // The service step reads the controllers before it serves a request: no controllers here.
        for (uint32_t entry : {kReceiveMessage, kReadControllers, kStartControllerRead}) {
            controller_reads.push_back(std::make_unique<test_support::FakeFunction>(entry));
        }
    }
    void TearDown() override {
        pak_hooks() = runtime_pak_hooks();
        g_log = nullptr;
        // The save thread is joined before its folder is deleted, so the thread has stopped before
        // the files go away.
        vantor::join_save_thread();
        std::filesystem::remove_all(folder_);
    }

    // Arguments land in a0..a3: zeros in the first three, so block 0 (a2), and the buffer kBuf in
    // a3.
    void format() { call(read_pak_block, {0, 0, 0, kBuf}); }

    // ---- the pak image, through the save data ----
    std::vector<uint8_t> pak(uint32_t offset, uint32_t count) {
        // The save API copies into game memory, so bytes pass through kScratch. The pak image
        // starts at kPakSaveOffset inside the save.
        vantor::read_save_to_rdram(rdram, kScratch, vantor::kPakSaveOffset + offset, count);
        std::vector<uint8_t> out(count);
        vantor::copy_from_game(out.data(), rdram, kScratch, count);
        return out;
    }
    void put(uint32_t offset, const std::vector<uint8_t>& bytes) {
        // Writes go straight into the save bytes, not through the hooks, so crafted damage leaves
        // the log counts untouched.
        vantor::write_save_bytes(bytes.data(), vantor::kPakSaveOffset + offset, static_cast<uint32_t>(bytes.size()));
    }
    // Blocks are 32 bytes, so block 3, for example, is image bytes 96 to 127.
    std::vector<uint8_t> block(uint32_t n) { return pak(32 * n, 32); }
    uint32_t table_entry(uint32_t page, bool backup = false) {
        // The table is 256 bytes at 0x100, with its backup at 0x200. Entries are big-endian 16-bit
        // words, so page 5 reads bytes 10 and 11.
        const auto t = pak(backup ? 0x200 : 0x100, 256);
        return (uint32_t(t[2 * page]) << 8) | t[2 * page + 1];
    }
    // Sets page-table entries of bank 0 in both copies and fixes their checksum byte.
    void set_table(std::initializer_list<std::pair<uint32_t, uint32_t>> entries) {
        for (uint32_t base : {0x100u, 0x200u}) {
            auto t = pak(base, 256);
            for (auto [page, value] : entries) {
                t[2 * page] = uint8_t(value >> 8);
                t[2 * page + 1] = uint8_t(value);
            }
            uint32_t sum = 0;
            // Only bytes 10 to 255 are summed. If all 246 of them held 3, the sum would be 738
            // (0x2E2) and byte 1 would become 0xE2.
            for (uint32_t i = 10; i < 256; i++) sum += t[i];
            t[1] = uint8_t(sum);
            put(base, t);
        }
    }
    // Writes directory entry i (block 24 + i on a one-bank pak).
    void set_entry(uint32_t i, uint32_t game_code, uint32_t company, uint32_t link, uint8_t status = 2,
                   uint8_t name_byte = 0x42) {
        std::vector<uint8_t> e(32, 0);
        // Game code, company and link are stored big-endian at offsets 0, 4 and 6.
        e[0] = uint8_t(game_code >> 24), e[1] = uint8_t(game_code >> 16), e[2] = uint8_t(game_code >> 8);
        e[3] = uint8_t(game_code);
        e[4] = uint8_t(company >> 8), e[5] = uint8_t(company), e[6] = uint8_t(link >> 8), e[7] = uint8_t(link);
        e[8] = status;
        // All 16 name bytes, 0x10 to 0x1F, get the same value. This matches the name set_name puts
        // in memory for the call helpers.
        for (int k = 0x10; k < 0x20; k++) e[k] = name_byte;
        put(32 * (24 + i), e);
    }

    // ---- calls ----
    uint32_t open() { return call(func_80039640, {kQueueAddr, kHandle, 0}).v0_32(); }
    uint32_t w(uint32_t addr) { return vantor::mem_wu(rdram, addr); }
    void set_name(uint8_t value) {
        for (uint32_t k = 0; k < 16; k++) vantor::mem_bu(rdram, kName + k) = value;
        // The 4-byte extension is zeroed, so entries built by set_entry and names passed by the
        // helpers compare alike.
        for (uint32_t k = 0; k < 4; k++) vantor::mem_bu(rdram, kExt + k) = 0;
    }
    uint32_t create(int32_t size, uint8_t name = 0x42) {
        set_name(name);
        // A negative size reaches the game as its two's-complement word. The new file's number is
        // written at kNumber.
        return call(func_80038640, {kHandle, kCompany, kGame, kName, kExt, uint32_t(size), kNumber}).v0_32();
    }
    uint32_t lookup(uint8_t name = 0x42, bool any_name = false) {
        set_name(name);
        // With any_name, a null name pointer (0) is passed in place of kName.
        return call(func_80039270, {kHandle, kCompany, kGame, any_name ? 0 : kName, kExt, kNumber}).v0_32();
    }
    uint32_t remove(uint8_t name = 0x42) {
        set_name(name);
        return call(func_80038A70, {kHandle, kCompany, kGame, kName, kExt}).v0_32();
    }
    uint32_t transfer(int32_t file, uint32_t direction, int32_t offset, int32_t size, uint32_t buffer = kBuf) {
        return call(func_80038C90, {kHandle, uint32_t(file), direction, uint32_t(offset), uint32_t(size), buffer})
            .v0_32();
    }
    uint32_t free_bytes() {
        const uint32_t code = call(func_80039430, {kHandle, kOut}).v0_32();
        // A non-zero code fails the test, but the word at kOut is still returned.
        EXPECT_EQ(code, 0u);
        return w(kOut);
    }
    uint32_t file_status(int32_t file) { return call(func_800390D0, {kHandle, uint32_t(file), kOut}).v0_32(); }

    std::vector<uint8_t> save_test_file() const {
        // The file name follows the game id set in SetUp.
        return test_support::read_bytes(folder_ / "saves" / "testgame.bin");
    }

    static constexpr uint32_t kScratch = 0x80600000;
    HookLog log;
    std::unique_ptr<test_support::FakeFunction> serial;
    std::vector<std::unique_ptr<test_support::FakeFunction>> controller_reads;
    static constexpr uint32_t kReceiveMessage = 0x800361F0;
    static constexpr uint32_t kReadControllers = 0x80033838;
    static constexpr uint32_t kStartControllerRead = 0x800337B0;
    std::filesystem::path folder_;
};

} // namespace pak_test
