#pragma once
// The save data: one byte image holding the cartridge EEPROM/SRAM and the controller pak,
// loaded from "<config>/saves/[<subfolder>/]<name>.bin" when a game starts and written
// back by the save writer thread a short while after the game changes it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <vantor/mips_context.h>

namespace vantor {

// Bytes of save data for a save type (0 for unknown types).
uint32_t save_data_size(int32_t save_type);
// The EEPROM kind the game's probe reports for a save type: 0 none, 1 4K, 2 16K.
uint32_t eeprom_kind(int32_t save_type);

// Names the save file after the current game, sizes the save data for the registered
// save type, loads the file and starts the save writer. Called once per run by the
// game start, after the save type is registered.
void start_save_thread(uint8_t* rdram);
// Stops the writer and waits for it. Changes made before the call reach the file first.
void join_save_thread();

// Copies between game memory and the save data under the save-data lock. Ranges that run
// past the end of the save data are clipped: such reads give zero bytes, such writes
// drop the bytes; no transfer is longer than the save data. Writes request a save.
void write_save_from_rdram(uint8_t* rdram, uint32_t addr, uint32_t offset, uint32_t count);
void write_save_bytes(const uint8_t* bytes, uint32_t offset, uint32_t count);
void read_save_to_rdram(uint8_t* rdram, uint32_t addr, uint32_t offset, uint32_t count);

// Reads the save file (or its ".bak" copy) into the save data; all zeros when neither
// exists. Creates the save folder; a failure to do so throws a filesystem error.
void load_save_file();
// Writes the save data through "<file>.temp", keeping the old file as "<file>.bak".
// On failure the player is told, the file on disk stays as it was, and false is returned.
bool write_save_file();
std::filesystem::path get_save_file_path();

// A save file name or subfolder that stays inside the "saves" folder: not empty, no path
// separators, no "..", no drive or stream colon, no control characters.
bool is_safe_save_name(std::string_view name);

// Writes out every pending change to the current file, then switches to
// "saves/<subfolder>/<name>.bin" (no subfolder when it is empty) and loads it. Refuses
// (false, nothing changes) names that would leave the "saves" folder. Never waits for a
// writer that is not running.
bool change_save_file(const std::string& subfolder, const std::string& name);

// Called with game memory after change_save_file has loaded another file, so that game
// code can drop what it keeps of the old save data. One callback; nullptr removes it.
using SaveDataReplacedCallback = void (*)(uint8_t* rdram);
void set_save_data_replaced_callback(SaveDataReplacedCallback callback);

// The save writer's loop, against the pieces it waits on and acts through. The writer
// thread runs it with the real semaphore and file; tests drive it with a virtual clock.
class SaveWriterPort {
public:
    virtual ~SaveWriterPort() = default;
    virtual bool should_stop() = 0;
    // Takes one write request, waiting at most `timeout`; false when none came in time.
    virtual bool take_write_request(std::chrono::milliseconds timeout) = 0;
    virtual void write_file() = 0;
    // True when a flush was asked for since the last flush_done.
    virtual bool take_flush_requests() = 0;
    virtual void flush_done() = 0;
};

// Changes that follow each other within this time are written together.
inline constexpr std::chrono::milliseconds kSaveQuietPeriod{10};
// At most this many changes are collected before a write.
inline constexpr int kSaveMaxCollected = 129;

void run_save_writer(SaveWriterPort& port);

} // namespace vantor

// The game library's EEPROM entries (a1 = block of 8 bytes, a2 = game memory, a3 = count
// of the long forms) and the EEPROM probe. They end the program when the registered save
// type has no EEPROM.
extern "C" {
void osEepromWrite_vantor(uint8_t* rdram, MipsContext* ctx);
void osEepromLongWrite_vantor(uint8_t* rdram, MipsContext* ctx);
void osEepromRead_vantor(uint8_t* rdram, MipsContext* ctx);
void osEepromLongRead_vantor(uint8_t* rdram, MipsContext* ctx);
void eeprom_probe_vantor(uint8_t* rdram, MipsContext* ctx);
}
