#include <kova/display_list.h>
#include <kova/state.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Kova {

DisplayListInterpreter::DisplayListInterpreter() : extendedDispatcher(&dispatchExtendedCommand) {}

DisplayListInterpreter::DisplayListInterpreter(const GBIDatabase& database)
    : extendedDispatcher(&dispatchExtendedCommand), gbiManager(database) {}

void DisplayListInterpreter::loadUcodeGBI(uint32_t textAddress, uint32_t dataAddress, bool taskStart) {
    textAddress &= 0xFFFFF8u;
    dataAddress &= 0xFFFFF8u;
    if (textAddress != lastTextAddress || dataAddress != lastDataAddress) {
        currentGBI = gbiManager.detect(state->rdram, textAddress, dataAddress);
        if (currentGBI != nullptr) {
            state->rsp->setGBI(currentGBI);
        }
        lastTextAddress = textAddress;
        lastDataAddress = dataAddress;
    }
    if (currentGBI != nullptr) {
        const GBIHook hook = taskStart ? currentGBI->taskStartHook : currentGBI->ucodeLoadHook;
        if (hook != nullptr) {
            hook(*state);
        }
    }
}

void DisplayListInterpreter::processDisplayLists(uint32_t address, const uint8_t* pointer) {
    state->beginDisplayListTimer();
    state->displayListAddress = address;
    state->displayListCount++;
    state->checkFramebufferChanges();
    // Without a detected command set, or with one of a microcode that is recognised but not
    // supported (it has no end command), the list cannot be walked and is skipped.
    if (pointer != nullptr && currentGBI != nullptr && currentGBI->family != GBIFamily::Unsupported) {
        walk(reinterpret_cast<const GBICommand*>(pointer));
    }
    state->endDisplayListTimer();
}

void DisplayListInterpreter::processRDPLists(uint32_t address, const uint64_t* first, const uint64_t* last) {
    RDP& rdp = *state->rdp;
    const GBI* gbi = rdp.rdpGBI != nullptr ? rdp.rdpGBI : gbiManager.getRDPGBI();
    state->displayListAddress = address;
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(first);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(last);
    if (cursor >= end) {
        return;
    }
    const auto run = [&](const uint8_t* bytes) {
        const GBICommand* command = reinterpret_cast<const GBICommand*>(bytes);
        if (const GBICommandHandler handler = gbi->opTable[(command->word0 >> 24) & 0x3F]) {
            handler(*state, command);
        }
    };
    if (rdp.carryMissing != 0) {
        const uint32_t n = uint32_t(std::min<size_t>(size_t(end - cursor), rdp.carryMissing));
        std::memcpy(rdp.carryBuffer + rdp.carryHeld, cursor, n);
        cursor += n;
        if (n < rdp.carryMissing) {
            rdp.carryHeld += n;
            rdp.carryMissing -= n;
            return;
        }
        rdp.carryHeld = 0;
        rdp.carryMissing = 0;
        run(rdp.carryBuffer);
    }
    while (cursor != nullptr && cursor < end) {
        const GBICommand* command = reinterpret_cast<const GBICommand*>(cursor);
        const uint32_t opcode = (command->word0 >> 24) & 0x3F;
        if (extendedOpcode != 0 && opcode == extendedOpcode && extendedDispatcher != nullptr) {
            extendedDispatcher(*state, command);
            cursor = command == nullptr ? nullptr : reinterpret_cast<const uint8_t*>(command) + 8;
            continue;
        }
        const size_t length = size_t(8) * rdp.commandWords[opcode];
        if (length > size_t(end - cursor)) {
            rdp.carryHeld = uint32_t(end - cursor);
            rdp.carryMissing = uint32_t(length) - rdp.carryHeld;
            std::memcpy(rdp.carryBuffer, cursor, rdp.carryHeld);
            return;
        }
        run(cursor);
        cursor += length;
    }
}

namespace {

// The walk looks at its workload's size every this many commands: in between, commands add
// at most a few thousand vertices, far less than the bounds.
constexpr uint64_t WorkloadCheckInterval = 16;

// The name of what the workload holds more of than it may, or null while it is within its
// bounds.
const char* workloadOverflow(const Workload& workload, const DisplayListInterpreter::WorkloadBounds& bounds,
                             uint32_t& limit) {
    const DrawData& d = workload.drawData;
    // A rectangle records six corners of four floats.
    constexpr size_t RectangleFloats = 24;
    if (d.vertexCount() > bounds.vertices) {
        limit = bounds.vertices;
        return "vertices";
    }
    if (d.faceIndices.size() > bounds.triangleIndices) {
        limit = bounds.triangleIndices;
        return "triangle indices";
    }
    if (workload.drawCallCount > bounds.drawCalls) {
        limit = bounds.drawCalls;
        return "draw calls";
    }
    if (d.triPosRaw.size() > size_t(bounds.rectangles) * RectangleFloats) {
        limit = bounds.rectangles;
        return "rectangles";
    }
    if (d.worldTransforms.size() + d.viewProjTransforms.size() > bounds.transforms) {
        limit = bounds.transforms;
        return "transforms";
    }
    if (workload.pairCount > bounds.framebufferPairs) {
        limit = bounds.framebufferPairs;
        return "framebuffer pairs";
    }
    // The pairs are bounded above, so this sum stays short.
    uint64_t projections = 0;
    for (uint32_t p = 0; p < workload.pairCount; p++) {
        projections += workload.framebufferPairs[p].projectionCount;
    }
    if (projections > bounds.projections) {
        limit = bounds.projections;
        return "projections";
    }
    if (workload.hashedImageBytes > bounds.hashedImageBytes) {
        limit = bounds.hashedImageBytes;
        return "bytes of hashed images";
    }
    if (workload.tmemLoadBytes > bounds.tmemLoadBytes) {
        limit = bounds.tmemLoadBytes;
        return "bytes of TMEM loads";
    }
    return nullptr;
}

// Ends the workload when it holds more than its bounds allow: one message, then the
// workload is submitted as it is. Kept out of line: the walk's loop only calls it.
[[gnu::noinline]] bool endOverfullWorkload(State& hub, const DisplayListInterpreter::WorkloadBounds& bounds) {
    uint32_t limit = 0;
    const char* what = workloadOverflow(hub.currentWorkload(), bounds, limit);
    if (what == nullptr) {
        return false;
    }
    std::fprintf(stderr, "Display list at 0x%08X ended: its frame holds more than %u %s.\n", hub.displayListAddress,
                 limit, what);
    hub.fullSync();
    return true;
}

} // namespace

void DisplayListInterpreter::walk(const GBICommand* cursor) {
    State& hub = *state;
    hub.returnStack.clear();
    hub.returnStackOverflow = false;
    hub.unloadedVertexSlotUsed = false;
    uint64_t steps = 0;
    while (cursor != nullptr) {
        if (steps == MaxCommandsPerWalk) {
            std::fprintf(stderr, "Display list at 0x%08X ended after %llu commands without reaching its end.\n",
                         hub.displayListAddress, static_cast<unsigned long long>(steps));
            break;
        }
        steps++;
        // A microcode load inside the list changes the command set for the commands after it;
        // a microcode the database does not know ends the walk.
        if (currentGBI == nullptr) {
            break;
        }
        const uint32_t opcode = cursor->word0 >> 24;
        if (extendedOpcode != 0 && opcode == extendedOpcode && extendedDispatcher != nullptr) {
            extendedDispatcher(hub, cursor);
        } else if (const GBICommandHandler handler = currentGBI->opTable[opcode]) {
            handler(hub, cursor);
        }
        if (steps % WorkloadCheckInterval == 0 && endOverfullWorkload(hub, workloadBounds)) {
            break;
        }
        if (cursor == nullptr) {
            break;
        }
        cursor++;
    }
    if (hub.unloadedVertexSlotUsed) {
        std::fprintf(stderr,
                     "Display list at 0x%08X used vertex slots not loaded in its frame; those commands were "
                     "skipped.\n",
                     hub.displayListAddress);
        hub.unloadedVertexSlotUsed = false;
    }
    if (hub.returnStackOverflow) {
        std::fprintf(stderr, "Display list at 0x%08X ended: its calls nest deeper than %u lists.\n",
                     hub.displayListAddress, State::MaxReturnDepth);
        hub.returnStackOverflow = false;
    }
    hub.returnStack.clear();
}

} // namespace Kova
