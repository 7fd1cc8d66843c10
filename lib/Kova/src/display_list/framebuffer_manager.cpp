#include <kova/framebuffer_manager.h>
#include <kova/workload.h>

#include <xxhash.h>

#include <algorithm>

namespace Kova {

uint32_t bytesForWidth(uint8_t siz, uint32_t width) {
    switch (siz) {
    case 0: return width / 2;
    case 1: return width;
    case 2: return width * 2;
    default: return width * 4;
    }
}

Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    Framebuffer& record = framebuffers[address];
    record.widthChanged = width != record.width ? 1 : 0;
    record.sizChanged = siz != record.siz ? 1 : 0;
    if (record.widthChanged == 0 && record.sizChanged == 0) {
        height = std::max(height, record.maxHeight);
        record.maxHeight = height;
    } else {
        record.maxHeight = height;
        record.rowsUploaded = 0;
    }
    record.height = height;
    record.siz = siz;
    record.width = width;
    record.addressStart = address;
    record.addressEnd = address + record.bytesForWidth(width) * height;
    return record;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    auto it = framebuffers.find(address);
    return it == framebuffers.end() ? nullptr : &it->second;
}

Framebuffer* FramebufferManager::findLatestOverlapping(uint32_t start, uint32_t end) {
    Framebuffer* latest = nullptr;
    for (auto& [address, record] : framebuffers) {
        if (record.addressStart < end && start < record.addressEnd) {
            if (latest == nullptr || record.writeTimestamp >= latest->writeTimestamp) {
                latest = &record;
            }
        }
    }
    return latest;
}

void FramebufferManager::markOverlapping(const Framebuffer& drawn, uint32_t start, uint32_t end) {
    for (auto& [address, record] : framebuffers) {
        if (&record != &drawn && record.addressStart < end && start < record.addressEnd) {
            record.overlapped = 1;
        }
    }
}

void FramebufferManager::discardFramebuffers(const std::vector<uint32_t>& addresses) {
    for (uint32_t address : addresses) {
        framebuffers.erase(address);
    }
}

void FramebufferManager::resetFrameCounters() {
    for (auto& [address, record] : framebuffers) {
        record.maxHeight = 0;
        std::fill(std::begin(record.ditherCounts), std::end(record.ditherCounts), 0u);
    }
}

void FramebufferManager::snapshotRAM(RDRAMSnapshot& snapshot, const uint8_t* rdram, uint32_t pairIndex) const {
    for (const auto& [address, record] : framebuffers) {
        snapshot.add(pairIndex, record.addressStart, rdram + record.addressStart, record.hashedBytes);
    }
}

void FramebufferManager::collectChangedRAM(const uint8_t* rdram, std::vector<Framebuffer*>& changed, bool store) {
    changed.clear();
    for (auto& [address, record] : framebuffers) {
        const uint64_t hash = XXH3_64bits(rdram + record.addressStart, record.hashedBytes);
        if (hash != record.RAMHash) {
            changed.push_back(&record);
            if (store) {
                record.RAMHash = hash;
            }
        }
    }
}

void FramebufferManager::storeRAMHashes(const uint8_t* rdram) {
    for (auto& [address, record] : framebuffers) {
        if (record.maxHeight != 0 && record.hashedBytes != 0) {
            record.RAMHash = XXH3_64bits(rdram + record.addressStart, record.hashedBytes);
        }
    }
}

} // namespace Kova
