// Running the mod functions registered on elements: the UI frame queues one record per
// event and callback; a game thread takes them off and calls each function as game code
// calls a function.
#include <cstring>
#include <type_traits>
#include <variant>

#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/translated_code.h>

#include "vantorui/mod_ui.h"
#include "vantorui/ui_callbacks.h"
#include "vantorui/ui_context.h"

namespace vantorui {
namespace {

// Room below the caller's sp: the record, then the four argument words the called
// function may store at its sp (the game's calling convention), kept 16-byte aligned.
constexpr uint32_t kFrameSize = 0x30;
constexpr uint32_t kArgumentArea = 0x10;

void put_word(uint8_t* rdram, uint32_t address, uint32_t value) {
    vantor::mem_wu(rdram, address) = value;
}
void put_float(uint8_t* rdram, uint32_t address, float value) {
    vantor::mem_f32(rdram, address) = value;
}
void put_flag(uint8_t* rdram, uint32_t address, bool value) {
    vantor::mem_bu(rdram, address) = value ? 1 : 0;
}

// Writes the event record at `record`; a text goes into the guest heap, whose block is
// returned for the caller to free after the call (0 when there is none).
uint32_t write_event(uint8_t* rdram, uint32_t record, const Event& event) {
    std::memset(vantor::host_address(rdram, record), 0, kModEventRecordSize); // word-aligned: no swizzle needed
    put_word(rdram, record + mod_event::type, uint32_t(event.type));
    uint32_t text_block = 0;
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, EventClick>) {
                put_float(rdram, record + mod_event::x, payload.x);
                put_float(rdram, record + mod_event::y, payload.y);
            } else if constexpr (std::is_same_v<T, EventFocus> || std::is_same_v<T, EventHover> ||
                                 std::is_same_v<T, EventEnable>) {
                put_flag(rdram, record + mod_event::active, payload.active);
            } else if constexpr (std::is_same_v<T, EventDrag>) {
                put_float(rdram, record + mod_event::x, payload.x);
                put_float(rdram, record + mod_event::y, payload.y);
                put_word(rdram, record + mod_event::drag_phase, uint32_t(payload.phase));
            } else if constexpr (std::is_same_v<T, EventText>) {
                text_block = vantor::heap_copy_string(rdram, payload.text);
                put_word(rdram, record + mod_event::text, text_block);
            } else if constexpr (std::is_same_v<T, EventNavigate>) {
                put_word(rdram, record + mod_event::direction, uint32_t(payload.direction));
            } else if constexpr (std::is_same_v<T, EventMouseButton>) {
                put_float(rdram, record + mod_event::x, payload.x);
                put_float(rdram, record + mod_event::y, payload.y);
                put_word(rdram, record + mod_event::button, uint32_t(payload.button));
                put_flag(rdram, record + mod_event::pressed, payload.pressed);
            } else if constexpr (std::is_same_v<T, EventMenuAction>) {
                put_word(rdram, record + mod_event::action, uint32_t(payload.action));
            }
        },
        event.variant);
    return text_block;
}

void run_one(uint8_t* rdram, const MipsContext& caller, const QueuedCallback& entry) {
    const uint32_t sp = (static_cast<uint32_t>(caller.r[mips_reg::sp]) & ~15u) - kFrameSize;
    const uint32_t record = sp + kArgumentArea;
    const uint32_t text_block = write_event(rdram, record, entry.event);

    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.status_reg = caller.status_reg;
    set_float_mode(&ctx, caller.mips3_float_mode);
    ctx.r[mips_reg::sp] = sign_extend_32(sp);
    ctx.r[mips_reg::a0] = sign_extend_32(entry.resource.slot_map_key);
    ctx.r[mips_reg::a1] = sign_extend_32(record);
    ctx.r[mips_reg::a2] = sign_extend_32(entry.callback.userdata);
    get_function(entry.callback.callback)(rdram, &ctx);

    if (text_block != 0) {
        vantor::heap_free(rdram, vantor::host_address(rdram, text_block));
    }
}

} // namespace

void run_queued_callbacks(uint8_t* rdram, const MipsContext* caller) {
    // The function may open the context of its element itself: none of this thread's may
    // be open meanwhile (the records wait for the next call then).
    if (find_current_context() != ContextId::null()) {
        return;
    }
    // A record whose context another thread has open (a mod's thread that keeps it open
    // across a message wait, say) waits: its function would wait for that context, and
    // while a game thread waits no other game thread runs to close it. A function that
    // waits for a message holds back only the later records of its own context: the game
    // thread that runs meanwhile delivers those of the others.
    deliver_queued_callbacks([&](const QueuedCallback& entry) {
        ContextId context = entry.callback.context;
        if (!context.is_free()) {
            return false;
        }
        run_one(rdram, *caller, entry);
        return true;
    });
}

} // namespace vantorui
