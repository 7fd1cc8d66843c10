#include "vantorui/dialog_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantorui {
namespace {

constexpr int kSlots = 16;

// A scope's quit pipe. The process that the scope's thread forks for the dialog makes itself
// the owner of the read end, with SIGKILL as the signal the kernel sends that owner when a byte
// comes into the pipe. The kernel holds the owner as a process, not as an id: once the dialog's
// process has been reaped (by the thread that waited for it, as zenity's is, or by SDL, as its
// box's is), the byte reaches nothing, whichever process has that id by then. So a close needs
// neither the dialog's id nor a process descriptor, and nothing has to keep it from a reap.
struct QuitPipe {
    int read_end = -1;
    int write_end = -1;
};

// The waiting threads' slots. Whoever takes a quit pipe out of its slot (the scope's end, a
// close, a forked child for its copy) closes both of its ends: a close writes its byte with the
// read end still open, so the write never meets a pipe without a reader.
struct Slot {
    std::atomic<int> used{0};
    std::atomic<QuitPipe> quit_pipe{QuitPipe{}};
};
Slot g_slots[kSlots];
std::atomic<bool> g_closed{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<QuitPipe>::is_always_lock_free);

// The slot of the scope the thread is in; a child forked by the thread inherits it.
thread_local int t_slot = -1;
// From one fork's first handler to the child's, on the forking thread: the forking process.
thread_local pid_t t_parent = 0;

void close_pipe(const QuitPipe& pipe) {
    if (pipe.read_end >= 0) {
        ::close(pipe.read_end);
    }
    if (pipe.write_end >= 0) {
        ::close(pipe.write_end);
    }
}

void say(const char* text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

void before_fork() {
    if (t_slot >= 0) {
        t_parent = ::getpid();
    }
}

// In the dialog's process, between fork and exec: only calls that are safe there.
void after_fork_in_child() {
    const int slot = t_slot;
    // The parent's dialogs are the parent's: this process neither ends nor waits for them.
    t_slot = -1;
    int quit_read = -1;
    for (int i = 0; i < kSlots; i++) {
        QuitPipe pipe = g_slots[i].quit_pipe.exchange(QuitPipe{});
        if (i == slot) {
            quit_read = pipe.read_end;
            pipe.read_end = -1;
        }
        close_pipe(pipe);
        g_slots[i].used.store(0);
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
    // Closed before the fork: not to be shown.
    if (g_closed.load()) {
        ::_exit(0);
    }
    if (quit_read < 0) {
        return; // the scope said so when it began
    }
#ifdef __linux__
    const bool owner = ::fcntl(quit_read, F_SETOWN, ::getpid()) == 0 && ::fcntl(quit_read, F_SETSIG, SIGKILL) == 0 &&
                       ::fcntl(quit_read, F_SETFL, ::fcntl(quit_read, F_GETFL) | O_ASYNC) == 0;
#else
    const bool owner = false;
#endif
    if (!owner) {
        say("A dialog's process is not followed, a quit cannot end it\n");
    }
    // A close that wrote its byte before this process was the pipe's owner: the byte is there.
    pollfd quit{quit_read, POLLIN, 0};
    while (::poll(&quit, 1, 0) < 0 && errno == EINTR) {
    }
    if ((quit.revents & POLLIN) != 0) {
        ::_exit(0);
    }
    ::close(quit_read);
}

void install_fork_handlers() {
    static const bool installed = [] {
        ::pthread_atfork(&before_fork, nullptr, &after_fork_in_child);
        return true;
    }();
    (void)installed;
}

} // namespace

DialogWait::DialogWait() {
    install_fork_handlers();
    for (int i = 0; i < kSlots; i++) {
        int expected = 0;
        if (g_slots[i].used.compare_exchange_strong(expected, 1)) {
            slot_ = i;
            previous_slot_ = t_slot;
            t_slot = i;
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) == 0) {
                g_slots[i].quit_pipe.store(QuitPipe{ends[0], ends[1]});
            } else {
                std::fprintf(stderr, "A dialog's process is not followed, a quit cannot end it: %s\n",
                             std::strerror(errno));
            }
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
    close_pipe(g_slots[slot_].quit_pipe.exchange(QuitPipe{}));
    g_slots[slot_].used.store(0);
}

bool DialogWait::closed() const {
    return slot_ < 0 || are_dialogs_closed();
}

void close_dialogs() {
    const int saved_errno = errno;
    // Before the pipes are taken: a process forked later is not shown.
    g_closed.store(true);
    for (Slot& slot : g_slots) {
        const QuitPipe pipe = slot.quit_pipe.exchange(QuitPipe{});
        if (pipe.write_end >= 0) {
            // The kernel sends SIGKILL to the pipe's owner, if it is still there.
            while (::write(pipe.write_end, "q", 1) < 0 && errno == EINTR) {
            }
        }
        close_pipe(pipe);
    }
    errno = saved_errno;
}

bool are_dialogs_closed() {
    return g_closed.load();
}

} // namespace vantorui
