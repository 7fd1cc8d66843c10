#include <game/pak/test_service.h>

#include <game/pak/service.h>

#include <vantor/pak.h>

namespace game::pak::testing {

namespace {

uint32_t param(uint8_t* rdram, uint32_t n) {
    return MEM_WU(kParams + 4 * (n - 1));
}

uint32_t run(uint8_t* rdram, MipsContext* ctx, MipsFunction* fn, std::initializer_list<uint32_t> args) {
    StackFrame frame(ctx, 0x28);
    int index = 0;
    for (uint32_t value : args) {
        if (index < 4) {
            set_reg32(ctx, 4 + index, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * (index - 4)) = value;
        }
        index++;
    }
    fn(rdram, ctx);
    return reg32(ctx, 2);
}

} // namespace

void service_step(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t code = MEM_BU(kPending);
    auto p = [&](uint32_t n) { return param(rdram, n); };
    auto result = [&](uint32_t value) { MEM_WU(kResult) = value; };
    switch (code) {
    case kRequestDirectoryUse: result(run(rdram, ctx, func_80039540, {p(1), p(2), p(3)})); break;
    case kRequestFreeSpace: result(run(rdram, ctx, func_80039430, {p(1), p(2)})); break;
    case kRequestFileStatus: result(run(rdram, ctx, func_800390D0, {p(1), p(2), p(3)})); break;
    case kRequestDelete: result(run(rdram, ctx, func_80038A70, {p(1), p(2) & 0xFFFF, p(3), p(4), p(5)})); break;
    case kRequestOpen: result(run(rdram, ctx, func_80039640, {kControllerQueue, p(1), p(2)})); break;
    case kRequestRecheck: result(run(rdram, ctx, func_80039910, {p(1)})); break;
    case kRequestReadWrite:
        result(run(rdram, ctx, func_80038C90, {p(1), p(2), p(3) & 0xFF, p(4), p(5), p(6)}));
        break;
    case kRequestCreate:
        result(run(rdram, ctx, func_80038640, {p(1), p(2) & 0xFFFF, p(3), p(4), p(5), p(6), p(7)}));
        break;
    case kRequestLookup: result(run(rdram, ctx, func_80039270, {p(1), p(2) & 0xFFFF, p(3), p(4), p(5), p(6)})); break;
    case kRequestRumbleSetup: {
        const uint32_t answer = run(rdram, ctx, get_function(kInitRumblePak), {kControllerQueue, p(1), p(2)});
        result(is_controller_port_present(p(2)) != 0 ? kUnusable : answer);
        break;
    }
    default: break;
    }
    MEM_BU(kPending) = 0;
}

} // namespace game::pak::testing
