#include "vantorui/dialog_processes.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantorui {
namespace {

constexpr int kSlots = 16;

// The waiting threads' slots, and for each the process its thread forked for the dialog.
// A process is held by a process descriptor (pidfd), taken in the parent before fork returns,
// while the child cannot have been reaped yet: a signal sent through it reaches that process
// or, once it has been reaped, nothing, whichever process has its id by then. Whoever takes a
// descriptor out of its slot (the scope's end, a close) closes it.
std::atomic<int> g_used[kSlots] = {};
// The descriptor plus one; 0: none.
std::atomic<int> g_process[kSlots] = {};
std::atomic<bool> g_closed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The slot of the scope the thread is in; a child forked by the thread inherits it.
thread_local int t_slot = -1;
// From one fork's first handler to its last, on the forking thread: the id of the forking
// process, and the pipe on which the child tells its id (the parent's handler is not told it).
thread_local pid_t t_parent = 0;
thread_local int t_handshake[2] = {-1, -1};

void close_descriptor(int record) {
    if (record > 0) {
        ::close(record - 1);
    }
}

// Sends SIGKILL to the process recorded in `slot`, if it has not been reaped. Only calls that
// are safe in a signal handler.
void end_process(int slot) {
    const int record = g_process[slot].exchange(0);
    if (record == 0) {
        return;
    }
#ifdef __linux__
    ::syscall(SYS_pidfd_send_signal, record - 1, SIGKILL, nullptr, 0);
#endif
    close_descriptor(record);
}

void before_fork() {
    if (t_slot < 0) {
        return;
    }
    t_parent = ::getpid();
    if (::pipe2(t_handshake, O_CLOEXEC) != 0) {
        t_handshake[0] = t_handshake[1] = -1;
    }
}

// The bytes read, fewer than `size` when the pipe was closed first.
size_t read_fully(int fd, void* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(data) + got, size - got);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return got;
}

void after_fork_in_parent() {
    const int slot = t_slot;
    if (slot < 0) {
        return;
    }
    if (t_handshake[0] < 0) {
        std::fprintf(stderr, "A dialog's process is not followed: no pipe to learn its id from\n");
        return;
    }
    ::close(t_handshake[1]);
    // Until the child has told its id, or has ended (or was never made) without telling it.
    pid_t child = 0;
    const size_t got = read_fully(t_handshake[0], &child, sizeof(child));
    ::close(t_handshake[0]);
    t_handshake[0] = t_handshake[1] = -1;
    if (got != sizeof(child)) {
        return;
    }
#ifdef __linux__
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (descriptor < 0) {
        std::fprintf(stderr, "A dialog's process is not followed, a quit cannot end it: %s\n", std::strerror(errno));
        return;
    }
    close_descriptor(g_process[slot].exchange(descriptor + 1));
    // A close that came after the child looked at the flag, and read the slot before it was set.
    if (g_closed.load()) {
        end_process(slot);
    }
#endif
}

void after_fork_in_child() {
    const int slot = t_slot;
    // The parent's dialogs are the parent's: this process neither ends nor waits for them.
    t_slot = -1;
    for (int i = 0; i < kSlots; i++) {
        close_descriptor(g_process[i].exchange(0));
        g_used[i].store(0);
    }
    if (slot < 0) {
        return;
    }
    // The dialog's process: it ends with the thread that waits for it, and never outlives a quit.
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != t_parent) {
        ::_exit(0); // the parent ended before the line above
    }
    // Closed before the fork: not to be shown, and not followed either. A close that comes
    // after this line finds the process in its slot, or the parent's handler ends it.
    if (g_closed.load()) {
        ::_exit(0);
    }
    if (t_handshake[1] >= 0) {
        const pid_t self = ::getpid();
        while (::write(t_handshake[1], &self, sizeof(self)) < 0 && errno == EINTR) {
        }
        ::close(t_handshake[0]);
        ::close(t_handshake[1]);
        t_handshake[0] = t_handshake[1] = -1;
    }
}

void install_fork_handlers() {
    static const bool installed = [] {
        ::pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child);
        return true;
    }();
    (void)installed;
}

} // namespace

DialogWait::DialogWait() {
    install_fork_handlers();
    for (int i = 0; i < kSlots; i++) {
        int expected = 0;
        if (g_used[i].compare_exchange_strong(expected, 1)) {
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
    t_slot = previous_slot_;
    close_descriptor(g_process[slot_].exchange(0));
    g_used[slot_].store(0);
}

bool DialogWait::closed() const {
    return slot_ < 0 || are_dialogs_closed();
}

void close_dialogs() {
    const int saved_errno = errno; // a signal handler's caller keeps its errno
    // Before the slots are read: a record set later is ended by the fork's own handler.
    g_closed.store(true);
    for (int i = 0; i < kSlots; i++) {
        end_process(i);
    }
    errno = saved_errno;
}

bool are_dialogs_closed() {
    return g_closed.load();
}

} // namespace vantorui
