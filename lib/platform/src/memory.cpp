/*
 * Maps the memory calls onto mmap, mprotect, munmap and madvise, and reads a page's current
 * protection from /proc/self/maps through mapping_prot. write_code records the flags of each page
 * it touches, opens those pages, writes and flushes the instruction cache, then puts back the
 * recorded flags.
 */
#include <platform/memory.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {
int to_prot(Protection p) {
    switch (p) {
    case Protection::None: return PROT_NONE;
    case Protection::Read: return PROT_READ;
    case Protection::ReadWrite: return PROT_READ | PROT_WRITE;
    case Protection::ReadExecute: return PROT_READ | PROT_EXEC;
    case Protection::ReadWriteExecute: return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}
// The protection flags of the mapping that holds `addr`, read from /proc/self/maps; -1
// when no mapping holds it.
int mapping_prot(uintptr_t addr) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return -1;
    }
    int prot = -1;
    char line[512];
    while (std::fgets(line, sizeof(line), maps) != nullptr) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char perms[5] = {};
        // Each line begins "start-end perms" in hex, such as "7f00-7f10 r-xp"; lines that do not
        // parse are skipped.
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3) {
            continue;
        }
        if (addr >= start && addr < end) {
            // Only r, w and x count, and the fourth letter is dropped, so "r-xp" gives PROT_READ |
            // PROT_EXEC.
            prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                   (perms[2] == 'x' ? PROT_EXEC : 0);
            break;
        }
    }
    std::fclose(maps);
    return prot;
}

} // namespace

bool query_protection(const void* addr, Protection& out) {
    // -1 and any mix without read, such as write-only, fall to default.
    switch (mapping_prot(reinterpret_cast<uintptr_t>(addr))) {
    case PROT_NONE: out = Protection::None; return true;
    case PROT_READ: out = Protection::Read; return true;
    case PROT_READ | PROT_WRITE: out = Protection::ReadWrite; return true;
    case PROT_READ | PROT_EXEC: out = Protection::ReadExecute; return true;
    case PROT_READ | PROT_WRITE | PROT_EXEC: out = Protection::ReadWriteExecute; return true;
    default: return false;
    }
}

bool write_code(void* addr, const void* bytes, size_t size) {
    if (size == 0) {
        return true;
    }
    const uintptr_t page = page_size();
    // With 4096-byte pages, addr 0x1FFA and size 16 end at byte 0x2009, giving first 0x1000 and
    // last 0x2000, so two pages.
    const uintptr_t first = reinterpret_cast<uintptr_t>(addr) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(addr) + size - 1) & ~(page - 1);
    struct Page {
        uintptr_t start;
        int prot;
    };
    std::vector<Page> pages;
    for (uintptr_t p = first;; p += page) {
        // Every page is checked before any is changed, so a range with a gap fails with nothing
        // written.
        const int prot = mapping_prot(p);
        if (prot < 0) {
            return false;
        }
        pages.push_back({p, prot});
        if (p == last) {
            break;
        }
    }
    size_t opened = 0;
    for (; opened < pages.size(); opened++) {
        // A refused page stops the loop: nothing is written, and only the pages already opened are
        // restored below.
        if (mprotect(reinterpret_cast<void*>(pages[opened].start), page, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
            break;
        }
    }
    const bool writable = opened == pages.size();
    if (writable) {
        std::memcpy(addr, bytes, size);
        // Makes the CPU fetch the new bytes rather than stale instructions.
        __builtin___clear_cache(static_cast<char*>(addr), static_cast<char*>(addr) + size);
    }
    for (size_t i = 0; i < opened; i++) {
        mprotect(reinterpret_cast<void*>(pages[i].start), page, pages[i].prot);
    }
    return writable;
}

uint8_t* reserve_memory(size_t size) {
    // MAP_NORESERVE lets a large reservation, such as the tests' 4 GiB, succeed without committing
    // memory.
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

bool protect_memory(void* addr, size_t size, Protection protection) {
    return mprotect(addr, size, to_prot(protection)) == 0;
}

bool release_memory(void* addr, size_t size) {
    return munmap(addr, size) == 0;
}

bool discard_memory(void* addr, size_t size) {
    return madvise(addr, size, MADV_DONTNEED) == 0;
}

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace platform
