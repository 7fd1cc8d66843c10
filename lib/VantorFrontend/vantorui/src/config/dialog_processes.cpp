#include "vantorui/dialog_processes.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cstdio>
#include <new>

namespace vantorui {
namespace {

constexpr int kSlots = 16;

// The waiting threads' slots and their dialogs' processes, in memory shared with the children
// this process forks: a child forked for a dialog names itself there before its parent could
// learn its id from fork's return, and sees there whether the dialogs were closed meanwhile.
struct DialogTable {
    std::atomic<int> closed{0};
    std::atomic<int> used[kSlots] = {};
    std::atomic<pid_t> process[kSlots] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

std::atomic<DialogTable*> g_table{nullptr};
// This process's own flag, which holds without a table too.
std::atomic<bool> g_closed{false};
// The process whose table g_table is.
std::atomic<pid_t> g_owner{0};
// The slot of the scope the thread is in; a child forked by the thread inherits it.
thread_local int t_slot = -1;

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
    table->process[slot].store(::getpid());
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

void DialogWait::set_process(pid_t pid) {
    if (slot_ < 0) {
        ::kill(pid, SIGKILL);
        return;
    }
    g_table.load()->process[slot_].store(pid);
    // close_dialogs sets the flag before it reads the processes: one of the two ends it.
    if (are_dialogs_closed()) {
        ::kill(pid, SIGKILL);
    }
}

bool DialogWait::closed() const {
    return slot_ < 0 || are_dialogs_closed();
}

void close_dialogs() {
    g_closed.store(true);
    DialogTable* t = g_table.load();
    if (t == nullptr) {
        return;
    }
    t->closed.store(1);
    for (int i = 0; i < kSlots; i++) {
        const pid_t pid = t->process[i].load();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
    }
}

bool are_dialogs_closed() {
    return g_closed.load();
}

} // namespace vantorui
