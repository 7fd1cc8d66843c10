#pragma once
// The controller-pak file system: the pak handle, bank selection, ID-block checksums and
// page-table access with its one-table cache, open with the ID-area repair and rebuild,
// the volume check, and the file operations. All block traffic goes through the runtime's
// pak hooks, reached through one table (pak_hooks) so that tests can watch or fail it.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Format, handle and block access.
void func_80039B80(uint8_t* rdram, MipsContext* ctx); // select bank
void func_80039C24(uint8_t* rdram, MipsContext* ctx); // ID-block checksums
void func_8003A33C(uint8_t* rdram, MipsContext* ctx); // page-table read or write
void func_8003A284(uint8_t* rdram, MipsContext* ctx); // same-pak test
// Open and ID area.
void func_80039640(uint8_t* rdram, MipsContext* ctx); // open
void func_80039910(uint8_t* rdram, MipsContext* ctx); // re-check
void func_80039838(uint8_t* rdram, MipsContext* ctx); // memory test
void func_80039F54(uint8_t* rdram, MipsContext* ctx); // ID repair from a copy
void func_80039C68(uint8_t* rdram, MipsContext* ctx); // ID rebuild with a bank count
void func_8003A0B8(uint8_t* rdram, MipsContext* ctx); // ID re-read
// Volume check.
void func_80041130(uint8_t* rdram, MipsContext* ctx); // volume check
void func_80041590(uint8_t* rdram, MipsContext* ctx); // reference map
void func_800416E8(uint8_t* rdram, MipsContext* ctx); // reference count
// Files.
void func_80039270(uint8_t* rdram, MipsContext* ctx); // lookup
void func_80038640(uint8_t* rdram, MipsContext* ctx); // create
void func_8003894C(uint8_t* rdram, MipsContext* ctx); // page allocation in one bank
void func_80038A70(uint8_t* rdram, MipsContext* ctx); // delete
void func_80038C1C(uint8_t* rdram, MipsContext* ctx); // free a chain in one bank
void func_80038C90(uint8_t* rdram, MipsContext* ctx); // read or write blocks
void func_800390D0(uint8_t* rdram, MipsContext* ctx); // file status
void func_80039430(uint8_t* rdram, MipsContext* ctx); // free space
void func_80039540(uint8_t* rdram, MipsContext* ctx); // directory use
}

namespace game::pak {

// Pak handle (0x68 bytes, the caller's memory).
inline constexpr uint32_t kHandleSize = 0x68;
inline constexpr uint32_t kStatus = 0x00;    // word: bits kOpen, kEntriesDeleted, kIdDamaged
inline constexpr uint32_t kQueue = 0x04;     // word: message queue passed to the hooks
inline constexpr uint32_t kPort = 0x08;      // word
inline constexpr uint32_t kIdCopy = 0x0C;    // 32 bytes
inline constexpr uint32_t kLabel = 0x2C;     // 32 bytes
inline constexpr uint32_t kIdByte1B = 0x4C;  // word
inline constexpr uint32_t kDirSize = 0x50;   // signed word: 16
inline constexpr uint32_t kTables = 0x54;    // signed word: first page-table block
inline constexpr uint32_t kBackups = 0x58;   // signed word: first backup-table block
inline constexpr uint32_t kDirectory = 0x5C; // signed word: first directory block
inline constexpr uint32_t kFirstData = 0x60; // signed word: first data page of bank 0
inline constexpr uint32_t kBanks = 0x64;     // byte
inline constexpr uint32_t kBank = 0x65;      // byte: bank selected on the pak

inline constexpr uint32_t kOpen = 1;
inline constexpr uint32_t kEntriesDeleted = 2;
inline constexpr uint32_t kIdDamaged = 4;

// Error codes.
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kNoPak = 1;
inline constexpr uint32_t kOtherPak = 2;
inline constexpr uint32_t kDamaged = 3;
inline constexpr uint32_t kInvalid = 5;
inline constexpr uint32_t kNeverWritten = 6;
inline constexpr uint32_t kNoRoom = 7;
inline constexpr uint32_t kDirectoryFull = 8;
inline constexpr uint32_t kExists = 9;
inline constexpr uint32_t kNoValidId = 10;
inline constexpr uint32_t kUnusable = 11;

// ID block fields.
inline constexpr uint32_t kIdFlags = 0x18;     // halfword; bit 0: bank count valid
inline constexpr uint32_t kIdBankCount = 0x1A; // byte
inline constexpr uint32_t kIdByte = 0x1B;      // byte
inline constexpr uint32_t kIdSumA = 0x1C;      // halfword
inline constexpr uint32_t kIdSumB = 0x1E;      // halfword

// Directory entry fields.
inline constexpr uint32_t kEntryGame = 0x00;    // word
inline constexpr uint32_t kEntryCompany = 0x04; // halfword
inline constexpr uint32_t kEntryLink = 0x06;    // halfword: bank << 8 | page
inline constexpr uint32_t kEntryStatus = 0x08;  // byte; bit 1: written
inline constexpr uint32_t kEntryExt = 0x0C;     // 4 bytes
inline constexpr uint32_t kEntryName = 0x10;    // 16 bytes
inline constexpr uint32_t kEntryWritten = 0x02;

// Page-table entry values.
inline constexpr uint32_t kLastPage = 1;
inline constexpr uint32_t kFreePage = 3;

// The one cached page table (game data: their first values come from the game's image).
inline constexpr uint32_t kCacheTable = 0x801CFD00; // 256 bytes
inline constexpr uint32_t kCachePort = 0x800924F0;  // word
inline constexpr uint32_t kCacheBank = 0x800924F4;  // byte

// The block number whose write selects a bank.
inline constexpr uint32_t kBankRegister = 0x400;

// The processor count entry, called through the function table.
inline constexpr uint32_t kGetCount = 0x800409F0;

// The runtime's pak hooks as the file system calls them (a0 = queue, a1 = port,
// a2 = block, a3 = buffer; the write's fifth argument at sp + 0x10).
struct PakHooks {
    MipsFunction* read_block;
    MipsFunction* write_block;
    MipsFunction* port_status;
};
// The table in use; starts with the runtime's hooks.
PakHooks& pak_hooks();
// The runtime's own hooks.
PakHooks runtime_pak_hooks();

// Makes the next page-table read go to the pak: called when the save data (and with it
// the pak) is replaced, since a new blank pak has the same ID block as the old one.
void forget_cached_page_table(uint8_t* rdram);

std::span<const FunctionEntry> functions();
void register_functions();

} // namespace game::pak
