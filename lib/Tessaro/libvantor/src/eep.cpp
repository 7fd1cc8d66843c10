/*
 * Guest-callable EEPROM reads and writes that copy between an RDRAM buffer at the address in a2
 * and the save data at byte offset 8 times the low byte of a1, moving 8 bytes or, for the long
 * variants, the count in a3, and returning 0 in v0. Each first checks that the registered save
 * type allows EEPROM and otherwise reports an error and exits the process. The probe returns
 * eeprom_kind of the registered save type without that check.
 */
#include <vantor/runtime_state.h>
#include <vantor/save.h>

#include <halvane/errors.h>

namespace {

using namespace mips_reg;

// The EEPROM lives at the start of the save data, 8 bytes per block.
uint32_t eeprom_offset(const MipsContext* ctx) {
    // Only the low byte of a1 counts, so block 255 maps to byte 2040 and block 256 wraps to 0.
    return 8 * static_cast<uint32_t>(static_cast<uint8_t>(ctx->r[a1]));
}

void require_eeprom(const char* function) {
    if (!vantor::save_type_allows_eeprom()) {
        Halvane::report_error("Attempted to use EEPROM saving with other save type");
        Halvane::exit_with_status(__FILE__, __LINE__, function, 1);
    }
}

} // namespace

extern "C" void osEepromWrite_vantor(uint8_t* rdram, MipsContext* ctx) {
    require_eeprom(__func__);
    vantor::write_save_from_rdram(rdram, static_cast<uint32_t>(ctx->r[a2]), eeprom_offset(ctx), 8);
    ctx->r[v0] = 0;
}

extern "C" void osEepromLongWrite_vantor(uint8_t* rdram, MipsContext* ctx) {
    require_eeprom(__func__);
    vantor::write_save_from_rdram(rdram, static_cast<uint32_t>(ctx->r[a2]), eeprom_offset(ctx),
                                  static_cast<uint32_t>(ctx->r[a3]));
    ctx->r[v0] = 0;
}

extern "C" void osEepromRead_vantor(uint8_t* rdram, MipsContext* ctx) {
    require_eeprom(__func__);
    vantor::read_save_to_rdram(rdram, static_cast<uint32_t>(ctx->r[a2]), eeprom_offset(ctx), 8);
    ctx->r[v0] = 0;
}

extern "C" void osEepromLongRead_vantor(uint8_t* rdram, MipsContext* ctx) {
    require_eeprom(__func__);
    vantor::read_save_to_rdram(rdram, static_cast<uint32_t>(ctx->r[a2]), eeprom_offset(ctx),
                               static_cast<uint32_t>(ctx->r[a3]));
    ctx->r[v0] = 0;
}

extern "C" void eeprom_probe_vantor(uint8_t* /*rdram*/, MipsContext* ctx) {
    ctx->r[v0] = vantor::eeprom_kind(vantor::get_registered_save_type());
}
