/*
 * Identifies a microcode's command set by hashing prefixes of its text and data segments against
 * the database, then hands out one GBI per family. detect matches each segment with matchSegment
 * and keeps a version that both matched entries list. It sets up that family's GBI the first time
 * the family is found, and copies the version's flags onto it on every detection. The GBIs sit in
 * gbis, indexed by family; getRDPGBI fills the RDP slot on its own.
 */
#include <kova/gbi.h>
#include <kova/state.h>

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Kova {

// Owns one XXH3 streaming state for the manager's lifetime; each matchSegment call resets and
// reuses it.
struct GBIManager::HashState {
    XXH3_state_t* state = XXH3_createState();
    ~HashState() { XXH3_freeState(state); }
};

namespace {

// The constants of the families that encode commands as F3D does, and as F3DEX2 does.
const std::unordered_map<GBIConstant, uint32_t> F3DConstants = {
    {GBIConstant::MatrixModelView, 0}, {GBIConstant::MatrixProjection, 0x1}, {GBIConstant::MatrixMultiply, 0},
    {GBIConstant::MatrixLoad, 0x2},    {GBIConstant::MatrixNoPush, 0},       {GBIConstant::MatrixPush, 0x4},
    {GBIConstant::TextureEnable, 0x2}, {GBIConstant::ShadingSmooth, 0x200},  {GBIConstant::CullFront, 0x1000},
    {GBIConstant::CullBack, 0x2000},   {GBIConstant::CullBoth, 0x3000},
};
const std::unordered_map<GBIConstant, uint32_t> F3DEX2Constants = {
    {GBIConstant::MatrixModelView, 0}, {GBIConstant::MatrixProjection, 0x4},   {GBIConstant::MatrixMultiply, 0},
    {GBIConstant::MatrixLoad, 0x2},    {GBIConstant::MatrixNoPush, 0},         {GBIConstant::MatrixPush, 0x1},
    {GBIConstant::TextureEnable, 0},   {GBIConstant::ShadingSmooth, 0x200000}, {GBIConstant::CullFront, 0x200},
    {GBIConstant::CullBack, 0x400},    {GBIConstant::CullBoth, 0x600},
};

// These families take F3DEX2Constants in setupFamily; every other family takes F3DConstants.
bool usesF3DEX2Encoding(GBIFamily family) {
    return family == GBIFamily::F3DEX2 || family == GBIFamily::F3DZEX2 || family == GBIFamily::S2DEX2 ||
           family == GBIFamily::L3DEX2;
}

// The byte at an N64 address of the memory image, whose words are in host order.
uint8_t n64Byte(const uint8_t* rdram, uint32_t address) {
    // XOR 3 reverses the byte order inside each aligned word, so N64 address 0x101 is read from
    // image offset 0x102.
    return rdram[address ^ 3];
}

uint32_t n64Word(const uint8_t* rdram, uint32_t address) {
    uint32_t word;
    std::memcpy(&word, rdram + address, sizeof(word));
    return word;
}

// XOR 2 swaps the two halves of a word, so the half at N64 address 0x414 is read from image offset
// 0x416.
uint16_t n64Half(const uint8_t* rdram, uint32_t address) {
    uint16_t half;
    std::memcpy(&half, rdram + (address ^ 2), sizeof(half));
    return half;
}

} // namespace

GBIManager::GBIManager() : GBIManager(nullptr) {}

GBIManager::GBIManager(const GBIDatabase& database) : GBIManager(&database) {}

// A null database borrows the built-in one. A given one is copied and sorted by size, because
// matchSegment hashes prefixes in table order.
GBIManager::GBIManager(const GBIDatabase* given) : hashState(std::make_unique<HashState>()) {
    fillExtendedCommandTable();
    if (given == nullptr) {
        database = &GBIDatabase::builtIn();
    } else {
        ownDatabase = std::make_unique<GBIDatabase>(*given);
        ownDatabase->sortBySize();
        database = ownDatabase.get();
    }
}

GBIManager::~GBIManager() = default;

// Unsupported and RDP only record the family. As a result, detect sets up an Unsupported slot
// again on each detection, and getRDPGBI fills the RDP slot. Other families start from an empty
// table plus the RDP handlers. S2DEX2 takes the F3DEX2 constants and F3DEX takes the F3D ones.
void GBIManager::setupFamily(GBI& gbi, GBIFamily family) {
    gbi.family = family;
    if (family == GBIFamily::Unsupported || family == GBIFamily::RDP) {
        return;
    }
    // Opcodes that no setup fills stay null, and walk skips any command whose handler is null.
    gbi.opTable = {};
    gbi.setRDPHandlers(true);
    gbi.constants = usesF3DEX2Encoding(family) ? F3DEX2Constants : F3DConstants;
    switch (family) {
    case GBIFamily::F3D:
    case GBIFamily::F3DTri4:
    case GBIFamily::F3DTri4Colors:
    case GBIFamily::F3DStride5: setupF3DVariant(gbi, family); break;
    case GBIFamily::F3DEX: setupF3DEX(gbi); break;
    case GBIFamily::F3DEX2:
    case GBIFamily::F3DZEX2:
    case GBIFamily::L3DEX2: setupF3DEX2(gbi, family); break;
    case GBIFamily::S2DEX: setupS2DEX(gbi); break;
    case GBIFamily::S2DEX2: setupS2DEX2(gbi); break;
    default: break;
    }
}

// The hash is only extended, never restarted, so one pass serves the whole table. For sizes 0x800
// then 0x1000, it hashes bytes 0 to 0x800, takes a digest, then adds the next 0x800. An entry no
// larger than what is already hashed reuses the current digest. Later matches overwrite earlier
// ones, so the last match is returned, or -1 when none matches.
int32_t GBIManager::matchSegment(const uint8_t* segment, const std::vector<GBIDatabaseEntry>& table) {
    XXH3_64bits_reset(hashState->state);
    uint32_t hashed = 0;
    uint64_t digest = 0;
    int32_t index = -1;
    for (size_t i = 0; i < table.size(); i++) {
        const GBIDatabaseEntry& entry = table[i];
        if (entry.size > hashed) {
            XXH3_64bits_update(hashState->state, segment + hashed, entry.size - hashed);
            hashed = entry.size;
            digest = XXH3_64bits_digest(hashState->state);
        }
        // An entry holding GBIPrintHash never matches; instead it prints the digest and size of
        // its prefix.
        if (entry.hash == GBIPrintHash) {
            std::printf("HASH: 0x%016llXULL SIZE: 0x%X\n", static_cast<unsigned long long>(digest), hashed);
        } else if (entry.hash == digest) {
            index = int32_t(i);
        }
    }
    return index;
}

GBI* GBIManager::detect(const uint8_t* rdram, uint32_t textAddress, uint32_t dataAddress) {
    const int32_t textIndex = matchSegment(rdram + textAddress, database->text);
    const int32_t dataIndex = matchSegment(rdram + dataAddress, database->data);
    if (textIndex < 0 || dataIndex < 0) {
        std::fprintf(stderr,
                     "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n");
        printDataName(rdram, dataAddress);
        return nullptr;
    }
    const std::vector<const GBIVersion*>& textVersions = database->text[size_t(textIndex)].versions;
    const std::vector<const GBIVersion*>& dataVersions = database->data[size_t(dataIndex)].versions;
    const GBIVersion* version = nullptr;
    // When several versions are shared, the last one in the text entry's list wins. Versions are
    // compared by pointer, so both lists must point into the same database.
    for (const GBIVersion* candidate : textVersions) {
        if (std::find(dataVersions.begin(), dataVersions.end(), candidate) != dataVersions.end()) {
            version = candidate;
        }
    }
    if (version == nullptr) {
        std::fprintf(stderr, "Unable to find a GBI that is shared between the text and data segment. Is the GBI "
                             "database configured incorrectly?\n");
        return nullptr;
    }
    // Setup runs once per slot, but flags and pointLighting are rewritten on each detection
    // because all versions of a family share this GBI.
    GBI& gbi = gbis[uint32_t(version->family)];
    if (gbi.family == GBIFamily::Unsupported) {
        setupFamily(gbi, version->family);
    }
    gbi.flags = version->flags;
    gbi.pointLighting = version->pointLighting;
    return &gbi;
}

GBI* GBIManager::getRDPGBI() {
    GBI& gbi = gbis[uint32_t(GBIFamily::RDP)];
    if (gbi.family != GBIFamily::RDP) {
        gbi.family = GBIFamily::RDP;
        gbi.setRDPHandlers(false);
    }
    return &gbi;
}

// Reads 2048 bytes past dataAddress and prints from the first "RSP" up to a byte of value 10 or
// less. Names longer than four bytes also get size estimates. A name holding F3DEX and "2." adds
// the word at 0x410, the half at 0x414 and one; a name holding "2." and S2DEX reads 0x31C and
// 0x320 instead.
void GBIManager::printDataName(const uint8_t* rdram, uint32_t dataAddress) {
    char bytes[2048];
    for (uint32_t i = 0; i < sizeof(bytes); i++) {
        bytes[i] = char(n64Byte(rdram, dataAddress + i));
    }
    const std::string_view all(bytes, sizeof(bytes));
    const size_t start = all.find("RSP");
    if (start == std::string_view::npos) {
        return;
    }
    size_t end = start;
    while (end < all.size() && uint8_t(all[end]) > 10) {
        end++;
    }
    const std::string_view name = all.substr(start, end - start);
    std::fprintf(stderr, "Detected name in data: %.*s\n", int(name.size()), name.data());
    if (name.size() <= 4) {
        return;
    }
    const auto contains = [&](std::string_view text) { return name.find(text) != std::string_view::npos; };
    if (contains("F3DEX") && contains("2.")) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     n64Word(rdram, dataAddress + 0x410) + n64Half(rdram, dataAddress + 0x414) + 1);
        std::fprintf(stderr, "Estimated data size is 0x%X\n", uint32_t(n64Half(rdram, dataAddress + 0x380)));
    } else if (contains("2.") && contains("S2DEX")) {
        std::fprintf(stderr, "Detected text size is 0x%X\n",
                     n64Word(rdram, dataAddress + 0x31C) + n64Half(rdram, dataAddress + 0x320) + 1);
    }
}

} // namespace Kova
