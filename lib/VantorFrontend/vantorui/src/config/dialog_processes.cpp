#include "vantorui/dialog_processes.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

namespace vantorui {
namespace {

constexpr int kSlots = 16;

// The waiting threads' slots and their dialogs' processes, in memory shared with the children
// this process forks: a child forked for a dialog names itself there before its parent could
// learn its id from fork's return, and sees there whether the dialogs were closed meanwhile.
// A process is named by its id and the clock tick it started at (see `process_name`): the
// thread that waits for the dialog reaps its process (or SDL does, for its box) before the
// slot is let go, and the id is free for any new process from then on.
struct DialogTable {
    std::atomic<int> closed{0};
    std::atomic<int> used[kSlots] = {};
    std::atomic<uint64_t> process[kSlots] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);

std::atomic<DialogTable*> g_table{nullptr};
// This process's own flag, which holds without a table too.
std::atomic<bool> g_closed{false};
// The process whose table g_table is.
std::atomic<pid_t> g_owner{0};
// The slot of the scope the thread is in; a child forked by the thread inherits it.
thread_local int t_slot = -1;

// The clock tick (since boot, its low 32 bits) at which the process with the id `pid` started,
// 0 when it cannot be read (`pid` 0: the calling process). Only calls that are safe in a
// signal handler and in a child between fork and exec.
uint32_t start_tick(pid_t pid) {
#ifdef __linux__
    char path[32] = "/proc/self/stat";
    if (pid > 0) {
        char digits[16];
        int n = 0;
        for (unsigned v = static_cast<unsigned>(pid); v != 0; v /= 10) {
            digits[n++] = static_cast<char>('0' + v % 10);
        }
        int at = 6; // after "/proc/"
        while (n > 0) {
            path[at++] = digits[--n];
        }
        for (const char* tail = "/stat"; *tail != 0; tail++) {
            path[at++] = *tail;
        }
        path[at] = 0;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[1024];
    ssize_t length = 0;
    while (length < ssize_t(sizeof(text))) {
        const ssize_t n = ::read(fd, text + length, sizeof(text) - size_t(length));
        if (n > 0) {
            length += n;
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    // The name (field 2) is in parentheses and may hold anything: fields are counted from the
    // last ')'. The start time is field 22, the 20th after it.
    ssize_t at = length;
    while (at > 0 && text[at - 1] != ')') {
        at--;
    }
    if (at == 0) {
        return 0;
    }
    for (int field = 2; field < 22 && at < length; at++) {
        if (text[at] == ' ') {
            field++;
        }
    }
    uint64_t tick = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; at++) {
        tick = tick * 10 + uint64_t(text[at] - '0');
    }
    return static_cast<uint32_t>(tick);
#else
    (void)pid;
    return 0;
#endif
}

uint64_t process_name(pid_t pid, uint32_t tick) {
    return uint64_t(static_cast<uint32_t>(pid)) | (uint64_t(tick) << 32);
}

// Ends the process named `name` if it is still the one with that id: one that has ended and
// been reaped leaves its id to whatever process gets it next, which is left alone.
void end_process(uint64_t name) {
    const pid_t pid = static_cast<pid_t>(static_cast<uint32_t>(name));
    const uint32_t tick = static_cast<uint32_t>(name >> 32);
    if (pid <= 0) {
        return;
    }
#ifdef __linux__
    // The descriptor holds on to the process that has the id now; that one is the dialog's when
    // it started when the dialog's did (the dialog's had the id before and still has it then,
    // so it had it when the descriptor was taken).
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) {
        if (errno == ENOSYS && (tick == 0 || start_tick(pid) == tick)) {
            ::kill(pid, SIGKILL); // a kernel without process descriptors
        }
        return;
    }
    if (tick == 0 || start_tick(pid) == tick) {
        ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
    }
    ::close(process);
#else
    (void)tick;
    ::kill(pid, SIGKILL);
#endif
}

DialogTable* new_table() {
    void* memory = ::mmap(nullptr, sizeof(DialogTable), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    DialogTable* table = new (memory) DialogTable();
    table->closed.store(g_closed.load() ? 1 : 0);
    return table;
}

void on_fork_child() {
    DialogTable* table = g_table.load();
    const int slot = t_slot;
    if (table == nullptr || slot < 0) {
        // Forked for something else: a process of its own, with a table of its own (which the
        // parent's dialogs never reach).
        g_owner.store(::getpid());
        g_table.store(new_table());
        return;
    }
    // The dialog's process: it ends with the thread that waits for it, and never outlives a quit.
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != g_owner.load()) {
        ::_exit(0); // the parent ended before the line above
    }
    table->process[slot].store(process_name(::getpid(), start_tick(0)));
    if (table->closed.load() != 0) {
        ::_exit(0);
    }
}

DialogTable* table() {
    static const bool installed = [] {
        g_owner.store(::getpid());
        g_table.store(new_table());
        ::pthread_atfork(nullptr, nullptr, &on_fork_child);
        return true;
    }();
    (void)installed;
    return g_table.load();
}

} // namespace

DialogWait::DialogWait() {
    DialogTable* t = table();
    if (t == nullptr) {
        std::fprintf(stderr, "A dialog is not shown: no memory to follow it in\n");
        return;
    }
    for (int i = 0; i < kSlots; i++) {
        int expected = 0;
        if (t->used[i].compare_exchange_strong(expected, 1)) {
            t->process[i].store(0);
            slot_ = i;
            previous_slot_ = t_slot;
            t_slot = i;
            return;
        }
    }
    std::fprintf(stderr, "A dialog is not shown: %d are shown already\n", kSlots);
}

DialogWait::~DialogWait() {
    if (slot_ < 0) {
        return;
    }
    DialogTable* t = g_table.load();
    t_slot = previous_slot_;
    t->process[slot_].store(0);
    t->used[slot_].store(0);
}

bool DialogWait::closed() const {
    return slot_ < 0 || are_dialogs_closed();
}

void close_dialogs() {
    const int saved_errno = errno; // a signal handler's caller keeps its errno
    g_closed.store(true);
    DialogTable* t = g_table.load();
    if (t != nullptr) {
        // Before the processes are read: a child that names itself later sees the flag.
        t->closed.store(1);
        for (int i = 0; i < kSlots; i++) {
            end_process(t->process[i].load());
        }
    }
    errno = saved_errno;
}

bool are_dialogs_closed() {
    return g_closed.load();
}

} // namespace vantorui
