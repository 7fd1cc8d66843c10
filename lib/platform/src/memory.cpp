#include <platform/memory.h>

#include <sys/mman.h>
#include <unistd.h>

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
} // namespace

uint8_t* reserve_memory(size_t size) {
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
