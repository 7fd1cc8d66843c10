#include <vantor/replacements.h>

#include <vantor/pi.h>
#include <vantor/translated_code.h>
#include <vantor/save.h>

#include <halvane/events.h>
#include <halvane/input_audio.h>
#include <halvane/messages.h>
#include <halvane/threads.h>
#include <halvane/timers.h>
#include <halvane/vi.h>

namespace vantor {

namespace {

constexpr LibraryReplacement kReplacements[] = {
    {0x80030EA0, "eeprom_probe_vantor", &eeprom_probe_vantor},
    {0x80030F20, "osEepromLongWrite_vantor", &osEepromLongWrite_vantor},
    {0x80031010, "osEepromLongRead_vantor", &osEepromLongRead_vantor},
    {0x80031080, "noop_80031080_vantor", &noop_80031080_vantor},
    {0x800318B0, "pi_start_dma_vantor", &pi_start_dma_vantor},
    {0x80031960, "ai_get_length_vantor", &ai_get_length_vantor},
    {0x80031970, "ai_set_frequency_vantor", &ai_set_frequency_vantor},
    {0x80031A90, "ai_set_next_buffer_vantor", &ai_set_next_buffer_vantor},
    {0x80033630, "noop_80033630_vantor", &noop_80033630_vantor},
    {0x800336E0, "noop_800336E0_vantor", &noop_800336E0_vantor},
    {0x80033710, "start_controller_query_vantor", &start_controller_query_vantor},
    {0x80033790, "get_controller_query_vantor", &get_controller_query_vantor},
    {0x800337B0, "start_controller_read_vantor", &start_controller_read_vantor},
    {0x80033838, "get_controller_read_data_vantor", &get_controller_read_data_vantor},
    {0x80033990, "init_controllers_vantor", &init_controllers_vantor},
    {0x80033CA0, "virtual_to_physical_vantor", &virtual_to_physical_vantor},
    {0x80036080, "create_message_queue_vantor", &create_message_queue_vantor},
    {0x800360B0, "jam_message_vantor", &jam_message_vantor},
    {0x800361F0, "receive_message_vantor", &receive_message_vantor},
    {0x80036320, "send_message_vantor", &send_message_vantor},
    {0x80036450, "set_event_message_vantor", &set_event_message_vantor},
    {0x800370B0, "create_thread_vantor", &create_thread_vantor},
    {0x80037180, "get_thread_priority_vantor", &get_thread_priority_vantor},
    {0x800371A0, "set_thread_priority_vantor", &set_thread_priority_vantor},
    {0x80037270, "start_thread_vantor", &start_thread_vantor},
    {0x80037420, "get_time_vantor", &get_time_vantor},
    {0x800374B0, "set_timer_vantor", &set_timer_vantor},
    {0x80037910, "vi_get_current_framebuffer_vantor", &vi_get_current_framebuffer_vantor},
    {0x80037950, "vi_get_next_framebuffer_vantor", &vi_get_next_framebuffer_vantor},
    {0x80037990, "noop_80037990_vantor", &noop_80037990_vantor},
    {0x80037CD0, "vi_set_event_vantor", &vi_set_event_vantor},
    {0x80037D30, "vi_set_mode_vantor", &vi_set_mode_vantor},
    {0x80037D80, "vi_set_special_features_vantor", &vi_set_special_features_vantor},
    {0x80037EF0, "vi_swap_buffer_vantor", &vi_swap_buffer_vantor},
    {0x80038250, "vi_set_black_vantor", &vi_set_black_vantor},
    {0x800382B0, "set_rumble_vantor", &set_rumble_vantor},
    {0x800383F4, "init_rumble_pak_vantor", &init_rumble_pak_vantor},
    {0x8003AAE0, "get_memory_size_vantor", &get_memory_size_vantor},
    {0x8003AB80, "noop_8003AB80_vantor", &noop_8003AB80_vantor},
    {0x8003AE60, "osEepromRead_vantor", &osEepromRead_vantor},
    {0x8003B080, "osEepromWrite_vantor", &osEepromWrite_vantor},
    {0x8003BDA0, "disable_interrupts_noop_vantor", &disable_interrupts_noop_vantor},
    {0x8003BE10, "restore_interrupts_noop_vantor", &restore_interrupts_noop_vantor},
    {0x8003BE30, "set_interrupt_mask_noop_vantor", &set_interrupt_mask_noop_vantor},
    {0x8003F890, "noop_8003F890_vantor", &noop_8003F890_vantor},
    {0x8003F910, "noop_8003F910_vantor", &noop_8003F910_vantor},
    {0x80040940, "noop_80040940_vantor", &noop_80040940_vantor},
    {0x800409F0, "get_count_vantor", &get_count_vantor},
    {0x80040A20, "return_zero_80040A20_vantor", &return_zero_80040A20_vantor},
    {0x80040A40, "noop_80040A40_vantor", &noop_80040A40_vantor},
    {0x80040C4C, "start_sp_task_vantor", &start_sp_task_vantor},
    {0x80040C80, "noop_80040C80_vantor", &noop_80040C80_vantor},
    {0x80040CA0, "return_zero_80040CA0_vantor", &return_zero_80040CA0_vantor},
    {0x80040E80, "destroy_thread_vantor", &destroy_thread_vantor},
    {0x80042860, "noop_80042860_vantor", &noop_80042860_vantor},
};
// Catches an entry added or dropped by accident: any change to the table must change this count
// too.
static_assert(std::size(kReplacements) == 55);

} // namespace

// The span refers to the static table itself, so it costs no copy and stays valid for the whole
// run.
std::span<const LibraryReplacement> library_replacements() {
    return kReplacements;
}

// Builds one CodeFunction per entry, in table order, with the address made relative to
// kReplacementSectionRam: an entry at 0x80031080 with a base B gets 0x80031080 - B. The
// subtraction is unsigned, so an address below the base would wrap around.
std::vector<CodeFunction> library_replacement_code_functions() {
    std::vector<CodeFunction> functions;
    // The result always holds exactly one record per table entry, so this single reservation is
    // enough.
    functions.reserve(std::size(kReplacements));
    for (const LibraryReplacement& r : kReplacements) {
        functions.push_back(CodeFunction{r.func, r.address - kReplacementSectionRam, 0});
    }
    return functions;
}

// Hands every address and its host function to put_function, in table order; each call repeats the
// whole set.
void put_library_replacements() {
    for (const LibraryReplacement& r : kReplacements) {
        put_function(r.address, r.func);
    }
}

} // namespace vantor

// The game's cartridge-request manager, video manager and boot set-up are the runtime's
// own work here; interrupts are never masked because game threads run one at a time;
// the signal processor shares game memory directly and is never interrupted. These
// entries therefore leave every register as they found it.
extern "C" void noop_80031080_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_80033630_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_800336E0_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_80037990_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_8003AB80_vantor(uint8_t*, MipsContext*) {}

extern "C" void disable_interrupts_noop_vantor(uint8_t*, MipsContext*) {}

extern "C" void restore_interrupts_noop_vantor(uint8_t*, MipsContext*) {}

extern "C" void set_interrupt_mask_noop_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_8003F890_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_8003F910_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_80040940_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_80040A40_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_80040C80_vantor(uint8_t*, MipsContext*) {}

extern "C" void noop_80042860_vantor(uint8_t*, MipsContext*) {}

// The signal processor's task never yields here, and the other one is never called:
// both answer 0.
extern "C" void return_zero_80040A20_vantor(uint8_t*, MipsContext* ctx) {
    // v0 carries the routine's return value, so the caller sees 0; no other register changes.
    ctx->r[mips_reg::v0] = 0;
}

extern "C" void return_zero_80040CA0_vantor(uint8_t*, MipsContext* ctx) {
    ctx->r[mips_reg::v0] = 0;
}
