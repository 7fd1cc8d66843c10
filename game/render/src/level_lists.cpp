// Region display lists: compiled once when a region is loaded from its node byte stream,
// one list per flagged node of the box tree, and called at draw time for the flagged nodes
// that are not culled.
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>

using namespace game;
using namespace game::render;
using namespace mips_reg;

namespace {

namespace op {
constexpr uint8_t kVertices = 0, kTexture = 1, kTriangle = 2, kEnd = 3, kCombiner = 4, kColour = 5;
constexpr uint8_t kRenderMode = 6, kCullList = 7;
} // namespace op

// The commands as the stream holds them: the operand bytes after the opcode.
constexpr uint32_t kCommandBytes[8] = {5, 3, 4, 1, 2, 4, 2, 1};

// Bytes reserved per command. A texture load writes 13 commands, and one more for a
// scrolling texture: its 112 bytes are the longest load.
constexpr uint32_t kReserved[8] = {8, 112, 8, 8, 8, 8, 8, 8};

constexpr uint32_t kCombinerFog[3] = {24, 5, 18};
constexpr uint32_t kCombinerPlain[3] = {30, 20, 31};
struct RenderMode {
    uint32_t cycle1, cycle2;
};
constexpr RenderMode kModeFog[3] = {{0xC8000000, 0x00112230}, {0xC8000000, 0x00113278}, {0xC8000000, 0x01124F50}};
constexpr RenderMode kModePlain[3] = {{0x00442230, 0x00112230}, {0x00443278, 0x00113278}, {0x04484F50, 0x01124F50}};

uint32_t node_addr(uint8_t* rdram, uint32_t n) {
    return MEM_WU(kCurNodes) + world::kNodeSize * n;
}
uint32_t first_child(uint8_t* rdram, uint32_t n) {
    return MEM_HU(node_addr(rdram, n) + region_node::kFirstChild);
}
uint32_t second_child(uint8_t* rdram, uint32_t n) {
    return MEM_HU(node_addr(rdram, n) + region_node::kSecondChild);
}
bool compiled(uint8_t* rdram, uint32_t n) {
    return (MEM_WU(node_addr(rdram, n) + region_node::kFlags) & region_node::kCompiled) != 0;
}

uint32_t node_count(uint8_t* rdram) {
    return MEM_WU(kCurNodeCount);
}

// Depths of the recursive walks over the current region's tree.
thread_local uint32_t t_measure_depth = 0, t_compile_depth = 0, t_call_depth = 0;

uint32_t command_bytes(uint8_t opcode) {
    return opcode < 8 ? kCommandBytes[opcode] : 1;
}

// The triangle word of corners (x, y, z), rotated so that the cyclic order is kept.
uint32_t triangle(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t a = x, b = z, c = y;
    if (x == 0) {
        a = z, b = y, c = x;
    } else if (x == 1) {
        a = y, b = x, c = z;
    }
    return ((a * 2) & 0xFF) << 16 | ((b * 2) & 0xFF) << 8 | ((c * 2) & 0xFF);
}

// The size of one node's run, or of the runs of the flagged nodes below it, visited in the
// compiler's order so that the stream pointer passes over the same runs. A tree deeper than
// its count stops the game (0 then).
uint32_t measure(uint8_t* rdram, MipsContext* ctx, uint32_t n) {
    const TreeDepth depth(t_measure_depth);
    if (depth.beyond(node_count(rdram))) {
        stop_at_tree_cycle(rdram, ctx, 0x80015DFC, node_count(rdram));
        return 0;
    }
    if (compiled(rdram, n)) {
        uint32_t size = 0;
        for (;;) {
            const uint32_t at = MEM_WU(kStreamPointer);
            const uint8_t opcode = MEM_BU(at);
            MEM_WU(kStreamPointer) = at + command_bytes(opcode);
            size += opcode < 8 ? kReserved[opcode] : 0;
            if (opcode == op::kEnd) {
                return size;
            }
        }
    }
    const uint32_t first = first_child(rdram, n);
    if (first == 0) {
        return 0;
    }
    const uint32_t second = second_child(rdram, n);
    const uint32_t size = measure(rdram, ctx, first);
    return size + measure(rdram, ctx, second);
}

// Translates the commands at the stream pointer up to and including the end of the list.
void compile_run(uint8_t* rdram, MipsContext* ctx, bool fog) {
    for (;;) {
        const uint32_t at = MEM_WU(kStreamPointer);
        const uint8_t opcode = MEM_BU(at);
        auto operand = [&](uint32_t i) { return static_cast<uint32_t>(MEM_BU(at + 1 + i)); };
        MEM_WU(kStreamPointer) = at + command_bytes(opcode);
        switch (opcode) {
        case op::kVertices: {
            const uint32_t index = operand(0) * 256 + operand(1);
            const uint32_t count = operand(2), first = operand(3);
            write_command(rdram, 0x01000000 | count << 12 | (((first + count) * 2) & 0xFF),
                          MEM_WU(world::kCurVertices) + world::kVertexSize * index);
            break;
        }
        case op::kTexture:
            set_reg32(ctx, a0, static_cast<uint32_t>(sext16(operand(0) << 8 | operand(1))));
            call_function(rdram, ctx, kTextureLoad);
            break;
        case op::kTriangle:
            if (MEM_BU(at + 4) == op::kTriangle) {
                MEM_WU(kStreamPointer) = at + 8;
                write_command(rdram, 0x06000000 | triangle(operand(0), operand(1), operand(2)),
                              triangle(operand(4), operand(5), operand(6)));
            } else {
                write_command(rdram, 0x05000000 | triangle(operand(0), operand(1), operand(2)), 0);
            }
            break;
        case op::kEnd: write_command(rdram, 0xDF000000, 0); return;
        case op::kCombiner:
            if (operand(0) < 3) {
                call_setter(rdram, ctx, func_800239CC, (fog ? kCombinerFog : kCombinerPlain)[operand(0)]);
            }
            break;
        case op::kColour:
            write_command(rdram, 0xFA000000, operand(0) << 24 | operand(1) << 16 | operand(2) << 8 | 0xFF);
            break;
        case op::kRenderMode:
            if (operand(0) < 3) {
                const RenderMode mode = (fog ? kModeFog : kModePlain)[operand(0)];
                call_setter(rdram, ctx, func_80023968, mode.cycle1, mode.cycle2);
            }
            break;
        case op::kCullList: write_command(rdram, 0x03000000, 0x0000000E); break;
        default: break;
        }
    }
}

} // namespace

extern "C" void func_80015DFC(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kStreamPointer) = MEM_WU(kCurStream);
    set_reg32(ctx, v0, MEM_WU(kCurNodeCount) != 0 ? measure(rdram, ctx, 0) : 0);
}

extern "C" void func_8001652C(uint8_t* rdram, MipsContext* ctx) {
    MEM_WU(kStreamPointer) = MEM_WU(kCurStream);
    MEM_WU(kListCursor) = MEM_WU(kCurCompiled);
    const uint32_t room = MEM_WU(kRooms) + kRoomSize * MEM_WU(world::kCurrentRegion);
    set_reg32(ctx, a0, 0);
    set_reg32(ctx, a1, MEM_BU(room + room::kFogMode));
    func_80015EC4(rdram, ctx);
}

extern "C" void func_80015EC4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0), fog = reg32(ctx, a1);
    const TreeDepth depth(t_compile_depth);
    if (depth.beyond(node_count(rdram))) {
        stop_at_tree_cycle(rdram, ctx, 0x80015EC4, node_count(rdram));
        return;
    }
    if (compiled(rdram, n)) {
        MEM_WU(MEM_WU(kCurListTable) + 4 * n) = MEM_WU(kListCursor);
        func_80023810(rdram, ctx);
        compile_run(rdram, ctx, fog != 0);
        return;
    }
    const uint32_t first = first_child(rdram, n);
    if (first == 0) {
        return;
    }
    const uint32_t second = second_child(rdram, n);
    StackFrame frame(ctx, 0x18);
    set_reg32(ctx, a0, first);
    set_reg32(ctx, a1, fog);
    func_80015EC4(rdram, ctx);
    set_reg32(ctx, a0, second);
    set_reg32(ctx, a1, fog);
    func_80015EC4(rdram, ctx);
}

extern "C" void func_80015914(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t n = reg32(ctx, a0);
    const TreeDepth depth(t_call_depth);
    if (depth.beyond(node_count(rdram))) {
        stop_at_tree_cycle(rdram, ctx, 0x80015914, node_count(rdram));
        return;
    }
    if (MEM_BU(MEM_WU(kCurNodeStates) + n) == kNodeCulled) {
        return;
    }
    if (compiled(rdram, n)) {
        write_command(rdram, 0xDE000000, MEM_WU(MEM_WU(kCurListTable) + 4 * n));
        return;
    }
    const uint32_t first = first_child(rdram, n);
    if (first == 0) {
        return;
    }
    const uint32_t second = second_child(rdram, n);
    StackFrame frame(ctx, 0x18);
    set_reg32(ctx, a0, first);
    func_80015914(rdram, ctx);
    set_reg32(ctx, a0, second);
    func_80015914(rdram, ctx);
}
