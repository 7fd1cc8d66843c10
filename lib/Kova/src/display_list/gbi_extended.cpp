// Requests the game's display lists make of this renderer: the marked no-op and the
// extended command set it switches on.
#include <kova/display_list.h>
#include <kova/gbi.h>
#include <kova/state.h>

#include <climits>
#include <cstring>

namespace Kova {

namespace {

using Cursor = const GBICommand*&;

// Packs the characters K, V and d into 24 bits (0x4B5664), the same width handleMarkerNoOp reads
// from word0.
constexpr uint32_t Marker = (uint32_t('K') << 16) | (uint32_t('V') << 8) | uint32_t('d');

// Takes the 16 bits at shift and sign-extends them. For the word 0xFFFE0010, a shift of 16 gives
// -2 and a shift of 0 gives 16.
int32_t s16(uint32_t word, uint32_t shift) {
    return int16_t(uint16_t(word >> shift));
}

// Keeps the low 16 bits of each origin; callers pass 12-bit fields, so nothing is lost. All other
// members stay as a default-constructed ExtendedAlignment has them.
ExtendedAlignment alignment(uint32_t leftOrigin, uint32_t rightOrigin) {
    ExtendedAlignment a;
    a.leftOrigin = uint16_t(leftOrigin);
    a.rightOrigin = uint16_t(rightOrigin);
    return a;
}

// Handler for indices 0 and 1; it reads nothing and leaves the cursor where it is.
void none(State&, Cursor) {}

// Consumes three commands: this one, one holding the corner coordinates and one holding four step
// values.
void alignedTexRect(State& state, Cursor c) {
    const GBICommand* command = c;
    const GBICommand* corners = command + 1;
    const GBICommand* steps = command + 2;
    // The cursor is left on the last command read rather than past it, and every multi-command
    // handler here keeps the same rule.
    c = steps;
    const ExtendedAlignment a = alignment(command->bits1(3, 12), command->bits1(15, 12));
    state.rdp->texRect(s16(corners->word0, 16), s16(corners->word0, 0), s16(corners->word1, 16), s16(corners->word1, 0),
                       uint8_t(command->bits1(0, 3)), int16_t(steps->word0 >> 16), int16_t(steps->word0 & 0xFFFF),
                       int16_t(steps->word1 >> 16), int16_t(steps->word1 & 0xFFFF), command->bits1(7, 1) != 0, a);
}

void alignedFillRect(State& state, Cursor c) {
    const GBICommand* command = c;
    // The pre-increment both fetches the corner command and moves the cursor onto it, so this
    // handler consumes two commands.
    const GBICommand* corners = ++c;
    state.rdp->fillRect(s16(corners->word0, 16), s16(corners->word0, 0), s16(corners->word1, 16),
                        s16(corners->word1, 0), alignment(command->bits1(0, 12), command->bits1(12, 12)));
}

void alignedViewport(State& state, Cursor c) {
    const uint16_t origin = uint16_t(c->bits1(0, 12));
    ++c;
    // Passes the second command's word1 with the 12-bit origin, and zero for the last two
    // arguments.
    state.rsp->setViewport(c->word1, origin, 0, 0);
}

void alignedScissor(State& state, Cursor c) {
    const GBICommand* command = c;
    const GBICommand* corners = ++c;
    // Bits 0–1 give the first setScissor argument, and the origins sit at bits 2–13 and 14–25, two
    // bits higher than in alignedFillRect.
    state.rdp->setScissor(uint8_t(command->bits1(0, 2)), s16(corners->word0, 16), s16(corners->word0, 0),
                          s16(corners->word1, 16), s16(corners->word1, 0),
                          alignment(command->bits1(2, 12), command->bits1(14, 12)));
}

// Shared by rectAlignment and scissorAlignment. The origins come from bits 0–11 and 12–23 of the
// first command's word1, and four signed offsets come from the halves of the second command.
ExtendedAlignment alignmentWithOffsets(const GBICommand* command, const GBICommand* offsets) {
    ExtendedAlignment a = alignment(command->bits1(0, 12), command->bits1(12, 12));
    a.ulxOffset = s16(offsets->word0, 16);
    a.ulyOffset = s16(offsets->word0, 0);
    a.lrxOffset = s16(offsets->word1, 16);
    a.lryOffset = s16(offsets->word1, 0);
    return a;
}

void rectAlignment(State& state, Cursor c) {
    const GBICommand* command = c;
    ++c;
    state.rdp->setRectAlign(alignmentWithOffsets(command, c));
}

void viewportAlignment(State& state, Cursor c) {
    const uint16_t origin = uint16_t(c->bits1(0, 12));
    ++c;
    // Only word0 of the second command is read, as two signed halves; its word1 is ignored.
    state.rsp->setViewportOrigin(origin, int16_t(c->word0 >> 16), int16_t(c->word0 & 0xFFFF));
}

void scissorAlignment(State& state, Cursor c) {
    const GBICommand* command = c;
    ExtendedAlignment a = alignmentWithOffsets(command, command + 1);
    const GBICommand* bounds = command + 2;
    c = bounds;
    // Bounds are read as unsigned halves, so each lies in 0–65535, whereas the offsets above are
    // sign-extended.
    a.minX = int32_t(bounds->word0 >> 16);
    a.minY = int32_t(bounds->word0 & 0xFFFF);
    a.maxX = int32_t(bounds->word1 >> 16);
    a.maxY = int32_t(bounds->word1 & 0xFFFF);
    state.rdp->setScissorAlign(a);
}

void matrixGroup(State& state, Cursor c, bool editByAddress) {
    const uint32_t id = c->word1;
    ++c;
    const uint32_t w = c->word0;
    const auto field = [w](uint32_t shift, uint32_t width) { return uint8_t(GBICommand::fieldOf(w, shift, width)); };
    // The arguments are not in bit order: bits 22–23 come before 15–16, and bits 24–25 before
    // 17–18. Moving a field means checking it against setMatrixGroup's parameter list.
    state.rsp->setMatrixGroup(id, field(0, 1) != 0, field(1, 1) != 0, field(2, 1), field(3, 2), field(5, 2),
                              field(7, 2), field(9, 2), field(11, 2), field(13, 2), field(22, 2), field(15, 2),
                              field(24, 2), field(17, 2), field(20, 2), field(19, 1), editByAddress);
}

void setMatrixFloat(State& state, Cursor c) {
    // Stays 0 when there is no current GBI or the GBI defines no MatrixPush constant, which leaves
    // the parameter byte unchanged.
    uint32_t push = 0;
    if (const GBI* gbi = state.currentGBI()) {
        const auto found = gbi->constants.find(GBIConstant::MatrixPush);
        push = found != gbi->constants.end() ? found->second : 0;
    }
    // The XOR flips the push bits of the game's byte. For example, params 0x01 with a MatrixPush
    // of 0x01 gives 0x00. The result is then cut to 8 bits.
    const uint8_t params = uint8_t(c->bits1(0, 8) ^ push);
    ++c;
    state.rsp->setMatrixFloat(c->word1, params);
}

// Zero-initialised, so every slot is null until fillExtendedCommandTable runs, and any slot that
// function leaves unset stays null.
GBICommandHandler extendedTable[ExtendedCommandCount] = {};

} // namespace

// Must run before any extended command is dispatched; until then every lookup returns null and
// dispatch does nothing. The lambdas capture nothing, so each fits the same handler type as the
// named functions.
void fillExtendedCommandTable() {
    GBICommandHandler* t = extendedTable;
    t[0] = &none;
    t[1] = &none;
    t[2] = &alignedTexRect;
    t[3] = &alignedFillRect;
    t[4] = &alignedViewport;
    t[5] = &alignedScissor;
    t[6] = &rectAlignment;
    t[7] = &viewportAlignment;
    t[8] = &scissorAlignment;
    t[9] = [](State& s, Cursor c) { s.setGameFrameRate(uint16_t(c->bits1(0, 16))); };
    t[10] = [](State& s, Cursor c) { s.rsp->vertexTestZ(c->bits1(0, 8)); };
    t[11] = [](State& s, Cursor) { s.rsp->endVertexTestZ(); };
    // Indices 12 and 19 share matrixGroup and differ only in the final editByAddress flag.
    t[12] = [](State& s, Cursor c) { matrixGroup(s, c, false); };
    t[13] = [](State& s, Cursor c) { s.rsp->popMatrixGroup(c->bits1(0, 8), c->bits1(8, 1) != 0); };
    t[14] = [](State& s, Cursor c) { s.rdp->setRectUpscale(c->bits1(0, 1) != 0); };
    t[15] = [](State& s, Cursor c) { s.rdp->setFilteringOverride(uint8_t(c->bits1(0, 2))); };
    t[16] = [](State& s, Cursor c) { s.rdp->setScaleLOD(c->bits1(0, 1) != 0); };
    t[17] = [](State& s, Cursor c) { s.rsp->setForceBranch(c->bits1(0, 1) != 0); };
    t[18] = [](State& s, Cursor c) { s.setRenderToRAM(uint8_t(c->bits1(0, 1))); };
    t[19] = [](State& s, Cursor c) { matrixGroup(s, c, true); };
    // The count is bits 8–15 and first is bits 0–7 of this command, while the address is the next
    // command's word1.
    t[20] = [](State& s, Cursor c) {
        const uint32_t count = c->bits1(8, 8);
        const uint32_t first = c->bits1(0, 8);
        ++c;
        s.rsp->setVertexWithVelocity(c->word1, count, first);
    };
    // Indices 21 to 42 come in pairs: each odd index pushes a piece of state and the even index
    // after it pops the same state.
    t[21] = [](State& s, Cursor) { s.rsp->pushViewport(); };
    t[22] = [](State& s, Cursor) { s.rsp->popViewport(); };
    t[23] = [](State& s, Cursor) { s.rdp->pushScissor(); };
    t[24] = [](State& s, Cursor) { s.rdp->popScissor(); };
    t[25] = [](State& s, Cursor) { s.rsp->pushOtherMode(); };
    t[26] = [](State& s, Cursor) { s.rsp->popOtherMode(); };
    t[27] = [](State& s, Cursor) { s.rdp->pushCombine(); };
    t[28] = [](State& s, Cursor) { s.rdp->popCombine(); };
    t[29] = [](State& s, Cursor) { s.rsp->pushProjectionMatrix(); };
    t[30] = [](State& s, Cursor) { s.rsp->popProjectionMatrix(); };
    t[31] = [](State& s, Cursor) { s.rdp->pushEnvColor(); };
    t[32] = [](State& s, Cursor) { s.rdp->popEnvColor(); };
    t[33] = [](State& s, Cursor) { s.rdp->pushBlendColor(); };
    t[34] = [](State& s, Cursor) { s.rdp->popBlendColor(); };
    t[35] = [](State& s, Cursor) { s.rdp->pushFogColor(); };
    t[36] = [](State& s, Cursor) { s.rdp->popFogColor(); };
    t[37] = [](State& s, Cursor) { s.rdp->pushFillColor(); };
    t[38] = [](State& s, Cursor) { s.rdp->popFillColor(); };
    t[39] = [](State& s, Cursor) { s.rdp->pushPrimColor(); };
    t[40] = [](State& s, Cursor) { s.rdp->popPrimColor(); };
    t[41] = [](State& s, Cursor) { s.rsp->pushGeometryMode(); };
    t[42] = [](State& s, Cursor) { s.rsp->popGeometryMode(); };
    // Scales a 16-bit value by 1/1024, so 1024 gives 1.0, 512 gives 0.5 and the maximum of 65535
    // gives about 64.0.
    t[43] = [](State& s, Cursor c) { s.setDitherNoiseStrength(float(c->bits1(0, 16)) * (1.0f / 1024.0f)); };
    t[44] = [](State& s, Cursor c) { s.setExtendedAddressing(c->bits1(0, 1) != 0); };
    t[45] = [](State& s, Cursor c) { s.rsp->setExtendedProjectionMatrix(c->word1); };
    t[46] = [](State& s, Cursor c) { s.rsp->setExtendedViewMatrix(c->word1); };
    // The bit is inverted: a clear bit 0 passes true.
    t[47] = [](State& s, Cursor c) { s.rsp->setNoN(c->bits1(0, 1) == 0); };
    t[48] = &setMatrixFloat;
    // enabled comes from bit 0 and kind from bits 1–4, and both words of the following command
    // pass through unchanged.
    t[49] = [](State& s, Cursor c) {
        const bool enabled = c->bits1(0, 1) != 0;
        const uint32_t kind = c->bits1(1, 4);
        ++c;
        s.rsp->setVertexOverride(enabled, kind, c->word0, c->word1);
    };
    t[50] = [](State& s, Cursor c) { s.setScreenOffset(int16_t(c->word1 >> 16), int16_t(c->word1 & 0xFFFF)); };
    t[51] = [](State& s, Cursor c) { s.rdp->setRectMode(uint8_t(c->bits1(0, 2))); };
}

// Any index at or beyond ExtendedCommandCount yields null instead of reading past the table.
GBICommandHandler extendedCommandHandler(uint32_t index) {
    return index < ExtendedCommandCount ? extendedTable[index] : nullptr;
}

// The index is the low 24 bits of word0. An out-of-range or unset index is skipped silently, and
// the chosen handler may move the cursor forward.
void dispatchExtendedCommand(State& state, const GBICommand*& cursor) {
    const GBICommandHandler handler = extendedCommandHandler(cursor->bits0(0, 24));
    if (handler != nullptr) {
        handler(state, cursor);
    }
}

// Acts only on no-ops whose low 24 bits equal Marker. Bits 28–31 of word1 pick the action, and
// bits 0–27 hold its argument.
void handleMarkerNoOp(State& state, const GBICommand*& cursor) {
    if (cursor->bits0(0, 24) != Marker) {
        return;
    }
    const uint32_t argument = cursor->bits1(0, 28);
    switch (cursor->bits1(28, 4)) {
    case 0: {
        const uint32_t one = 1;
        // Stores a 32-bit 1 in host byte order at the translated address; memcpy avoids assuming
        // that address is aligned for uint32_t.
        std::memcpy(state.fromSegmented(state.rsp->fromSegmentedMasked(argument)), &one, sizeof(one));
        break;
    }
    // The extended opcode keeps only the argument's low 8 bits.
    case 1: state.setExtendedOpcode(uint8_t(argument)); break;
    case 2: state.setExtendedOpcode(0); break;
    case 3:
        // Saves the current position before jumping. If it cannot be saved, the cursor is set to
        // null and no jump happens.
        if (!state.pushReturnAddress(cursor)) {
            cursor = nullptr;
            return;
        }
        [[fallthrough]];
    // Points one command before the target, so the step past the current command lands on the
    // target itself. Case 3 falls through to here after saving its return address.
    case 4: cursor = state.commandAt(state.rsp->fromSegmentedMasked(argument)) - 1; break;
    // Selectors 5 to 15 do nothing.
    default: break;
    }
}

} // namespace Kova
