#pragma once
// Display-list command sets: one description per microcode family, the database that
// recognises a task's microcode by hashing its text and data segments, and the manager
// that hands out the description matching a task.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Kova {

class State;

// One 8-byte display-list command as it lies in the memory image: two native words.
struct GBICommand {
    uint32_t word0;
    uint32_t word1;

    uint32_t opcode() const { return word0 >> 24; }
    // (word >> shift) masked to width bits; shift and width are taken mod 32, width 0 gives 0.
    uint32_t bits0(uint32_t shift, uint32_t width) const { return fieldOf(word0, shift, width); }
    uint32_t bits1(uint32_t shift, uint32_t width) const { return fieldOf(word1, shift, width); }

    static uint32_t fieldOf(uint32_t word, uint32_t shift, uint32_t width) {
        return (word >> (shift & 31)) & ~(~0u << (width & 31));
    }
};
static_assert(sizeof(GBICommand) == 8);

// A command handler. The cursor points at the current command inside the memory image; a
// handler may move it (to the command before the next one to run, since the walker adds
// 8 bytes afterwards) or set it to null to end the walk.
using GBICommandHandler = void (*)(State& state, const GBICommand*& cursor);
using GBIHook = void (*)(State& state);

enum class GBIFamily : uint32_t {
    Unsupported = 0,
    RDP = 1,
    F3D = 2,
    F3DTri4 = 3,
    F3DTri4Colors = 4,
    F3DStride5 = 5,
    F3DEX = 6,
    F3DEX2 = 7,
    F3DZEX2 = 8,
    S2DEX = 9,
    S2DEX2 = 10,
    L3DEX2 = 11,
};
inline constexpr uint32_t GBIFamilyCount = 12;

enum class GBIConstant : uint32_t {
    MatrixModelView = 0,
    MatrixProjection = 1,
    MatrixMultiply = 2,
    MatrixLoad = 3,
    MatrixNoPush = 4,
    MatrixPush = 5,
    TextureEnable = 6,
    ShadingSmooth = 7,
    CullFront = 8,
    CullBack = 9,
    CullBoth = 10,
};

struct GBI {
    GBIFamily family = GBIFamily::Unsupported;
    GBIHook taskStartHook = nullptr;
    GBIHook ucodeLoadHook = nullptr;
    std::array<GBICommandHandler, 256> opTable{};
    std::unordered_map<GBIConstant, uint32_t> constants;
    // Byte 0 LX and LP builds, byte 1 NoN builds, byte 2 Rej builds, byte 3 the F3DEX2 H builds.
    std::array<uint8_t, 4> flags{};
    bool pointLighting = false;

    // Installs the RDP commands every command set passes through: at their display-list
    // opcodes (RSP mode) or at the low 6 bits of the command byte (raw RDP lists).
    void setRDPHandlers(bool rspMode);
};

struct GBIVersion {
    const char* name;
    GBIFamily family;
    std::array<uint8_t, 4> flags;
    bool pointLighting;
};

struct GBIDatabaseEntry {
    uint32_t size;
    uint64_t hash;
    std::vector<const GBIVersion*> versions;
};

// Marks a row whose digest is printed at every detection: the way to learn the hash of a
// new microcode.
inline constexpr uint64_t GBIPrintHash = 0xFFFFFFFFFFFFFFFFull;

struct GBIDatabase {
    std::vector<GBIDatabaseEntry> text;
    std::vector<GBIDatabaseEntry> data;

    // The microcode versions this program knows, both tables sorted by size.
    static const GBIDatabase& builtIn();
    void sortBySize();
};

// The display-list call and end commands that every family shares.
void runDisplayListCall(State& state, const GBICommand*& cursor);
void runEndDisplayList(State& state, const GBICommand*& cursor);

// The command sets, each installed over the shared RDP commands (RSP mode).
void setupF3D(GBI& gbi);
void setupF3DVariant(GBI& gbi, GBIFamily family);
void setupF3DEX(GBI& gbi);
void setupF3DEX2(GBI& gbi, GBIFamily family);
void setupS2DEX(GBI& gbi);
void setupS2DEX2(GBI& gbi);

// The renderer's marked no-op ("KVd" in its low 24 bits) and the extended command set it
// switches on: index = low 24 bits of the first word; indices past the table do nothing.
inline constexpr uint32_t ExtendedCommandCount = 52;
void handleMarkerNoOp(State& state, const GBICommand*& cursor);
void dispatchExtendedCommand(State& state, const GBICommand*& cursor);
void fillExtendedCommandTable();
GBICommandHandler extendedCommandHandler(uint32_t index);

class GBIManager {
public:
    // The built-in database, or another one (tests); a given database is copied and sorted.
    GBIManager();
    explicit GBIManager(const GBIDatabase& database);
    ~GBIManager();
    GBIManager(const GBIManager&) = delete;
    GBIManager& operator=(const GBIManager&) = delete;

    // The description for the microcode whose segments lie at these offsets of the memory
    // image, or null (with a message) when the database does not know it.
    GBI* detect(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress);
    GBI* getRDPGBI();
    const GBI& description(GBIFamily family) const { return gbis[uint32_t(family)]; }

private:
    explicit GBIManager(const GBIDatabase* database);
    void setupFamily(GBI& gbi, GBIFamily family);
    int32_t matchSegment(const uint8_t* segment, const std::vector<GBIDatabaseEntry>& table);
    static void printDataName(const uint8_t* rdram, uint32_t dataAddress);

    std::array<GBI, GBIFamilyCount> gbis;
    std::unique_ptr<GBIDatabase> ownDatabase;
    const GBIDatabase* database;
    struct HashState;
    std::unique_ptr<HashState> hashState;
};

} // namespace Kova
