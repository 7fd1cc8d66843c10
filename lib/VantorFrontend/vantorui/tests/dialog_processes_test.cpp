// Closing the dialogs a thread waits for: zenity's file selection (a stand-in "zenity" on the
// PATH that waits until it is ended) and a box shown from a child process forked inside a
// DialogWait, the way SDL shows its message box on X11. Closing is for good, so the stages run
// in order in one test, and a test that closes again does it in a process of its own.
#include "test_support/files.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "test_support/system_call_filter.h"
#include "vantorui/dialog_processes.h"
#include "vantorui/program_config.h"

namespace vantorui {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool wait_until(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const Clock::time_point end = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// How a child ended: "killed" by SIGKILL, "exit N", or "running" when it has not ended by
// `timeout`.
std::string child_end(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    int status = 0;
    pid_t ended = 0;
    wait_until([&] { return (ended = ::waitpid(pid, &status, WNOHANG)) != 0; }, timeout);
    if (ended == 0) {
        return "running";
    }
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGKILL ? "killed" : "signal " + std::to_string(WTERMSIG(status));
    }
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// A child that shows nothing and waits to be ended; forked inside a DialogWait it stands for a
// box's process.
pid_t fork_waiting_child() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) {
            ::pause();
        }
    }
    return pid;
}

struct DialogProcesses : ::testing::Test {
    fs::path dir;
    std::string previous_path;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vantorui_dialogs_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Names each run's arguments and its process, then waits in that process until ended.
        const fs::path script = dir / "zenity";
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (dir / "pid").string() << "'\nprintf '%s\\n' \"$@\" >> '"
                              << (dir / "args").string() << "'\nexec sleep 600\n";
        fs::permissions(script, fs::perms::owner_all);
        previous_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (dir.string() + ":" + previous_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", previous_path.c_str(), 1);
        fs::remove_all(dir);
    }
};

TEST_F(DialogProcesses, AQuitEndsTheDialogsWaitedForAndEveryLaterOne) {
    programconfig::set_program_name("Tamsel : Velmorant");
    set_dialog_parent_window(0x4A00007);
    set_file_dialog_provider({});

    // A child forked for something else, which a quit leaves alone (forked before the dialog's
    // pipe exists, so that it holds no end of it).
    const pid_t other = fork_waiting_child();
    // A file dialog waits for the player on a thread of its own.
    std::atomic<int> result{-1};
    std::thread dialog([&] { open_file_dialog([&](bool chosen, const fs::path&) { result.store(chosen ? 1 : 0); }); });
    ASSERT_TRUE(wait_until([&] { return fs::exists(dir / "args") && fs::exists(dir / "pid"); }))
        << "zenity never started";
    // A box's process.
    std::atomic<pid_t> box{0};
    std::atomic<bool> box_returned{false};
    std::thread box_thread([&] {
        DialogWait wait;
        EXPECT_FALSE(wait.closed());
        box = fork_waiting_child();
        int status = 0;
        ::waitpid(box.load(), &status, 0);
        // Killed, or ended by itself when the quit came before it had named itself.
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "status " << status;
        EXPECT_TRUE(wait.closed());
        box_returned.store(true);
    });
    EXPECT_TRUE(wait_until([&] { return box.load() != 0; })) << "the box's process never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result.load(), -1) << "the dialog ended by itself";

    close_dialogs();
    const bool dialog_ended = wait_until([&] { return result.load() != -1; });
    if (!dialog_ended) {
        // Unstick the thread before reporting.
        ::kill(std::stoi(test_support::read_text(dir / "pid")), SIGKILL);
    }
    dialog.join();
    EXPECT_TRUE(dialog_ended) << "the file dialog still waited for zenity after the quit";
    EXPECT_EQ(result.load(), 0) << "a closed dialog reads as cancelled";
    const bool box_ended = wait_until([&] { return box_returned.load(); });
    if (!box_ended) {
        ::kill(box.load(), SIGKILL);
    }
    box_thread.join();
    EXPECT_TRUE(box_ended) << "the box's process outlived the quit";
    EXPECT_EQ(child_end(other, std::chrono::seconds(1)), "running") << "a quit ended a process that shows no dialog";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    // The dialog bore the program's name and stood over the program's window.
    const std::string args = test_support::read_text(dir / "args");
    EXPECT_EQ(args, "--file-selection\n--title=Tamsel : Velmorant\n--modal\n--attach=77594631\n");

    // Later dialogs are not shown: no zenity runs, and a box's process ends at once.
    EXPECT_TRUE(are_dialogs_closed());
    open_file_dialog([&](bool chosen, const fs::path&) { result.store(chosen ? 1 : 2); });
    EXPECT_EQ(result.load(), 2);
    EXPECT_EQ(test_support::read_text(dir / "args"), args) << "zenity ran after the quit";
    {
        DialogWait wait;
        EXPECT_TRUE(wait.closed());
        EXPECT_EQ(child_end(fork_waiting_child()), "exit 0");
    }
    set_dialog_parent_window(0);
}

extern "C" void on_signal_to_reaped(int) {
    constexpr char text[] = "a signal was sent to the id of a dialog's process that had been reaped\n";
    (void)!::write(STDERR_FILENO, text, sizeof(text) - 1);
    ::_exit(2);
}

// From now on every system call of this process that sends a signal to the process or thread
// with the id `pid` ends the process with status 2 instead.
void end_on_signals_to(pid_t pid) {
#if defined(__x86_64__) || defined(__aarch64__)
    struct sigaction action {};
    action.sa_handler = &on_signal_to_reaped;
    ::sigaction(SIGSYS, &action, nullptr);
    const sock_filter rules[] = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tkill, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigqueueinfo, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_tgsigqueueinfo, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The id is the first argument of each (its low half, on these little-endian machines).
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(pid), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    if (!test_support::install_system_call_filter(rules)) {
        std::fprintf(stderr, "no system call filter: %s\n", std::strerror(errno));
        ::_exit(3);
    }
#else
    (void)pid;
#endif
}

// A dialog's process that has ended and been reaped (by the thread that waited for it, as the
// file selection's is, or by SDL, as its box's is) leaves its id free for any new process
// while the wait's scope still lasts: a close then sends nothing to that id, and still ends the
// dialogs that run.
void close_after_a_reap() {
    DialogWait first;
    const pid_t reaped = ::fork();
    if (reaped == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(reaped, &status, 0);
    DialogWait second;
    int ready[2];
    if (::pipe(ready) != 0) {
        ::_exit(5);
    }
    const pid_t running = ::fork();
    if (running == 0) {
        // Named in the wait's slot by now: that happens as it is forked.
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            ::pause();
        }
    }
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    end_on_signals_to(reaped);
    close_dialogs();
    ::waitpid(running, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        std::fprintf(stderr, "the running dialog was not ended (status %d)\n", status);
        ::_exit(4);
    }
    ::_exit(0);
}

TEST(DialogProcessesReaped, ACloseSendsNothingToTheIdOfAProcessThatWasReaped) {
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "no system call filter for this machine";
#endif
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
        GTEST_SKIP() << "the kernel filters no system calls";
    }
    // In a fresh process: a close is for good.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(close_after_a_reap(), ::testing::ExitedWithCode(0), "");
}

// The namespace's last given process id (/proc/sys/kernel/ns_last_pid), open for writing.
int g_last_id = -1;

// Runs `body` as the first process of a pid namespace of its own, with a /proc of that
// namespace mounted (or an empty folder over it, with `hide_proc`), and returns its exit
// status; -1 when no such namespace can be made here. In that namespace the id of the next
// process can be chosen (`start_with_id`).
int run_in_pid_namespace(int (*body)(), bool hide_proc) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) {
        return -1;
    }
    const pid_t first = ::fork();
    if (first == 0) {
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("proc", "/proc", "proc", 0, nullptr) != 0) {
            ::_exit(100);
        }
        g_last_id = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (g_last_id < 0 || (hide_proc && ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    if (first < 0 || ::waitpid(first, &status, 0) != first) {
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 100 ? WEXITSTATUS(status) : -1;
}

// Starts `sleep` with the id `id`, at once (vfork copies no memory, and runs no fork handler:
// to this program it is any process of the system); returns its id, -1 when it failed.
pid_t start_with_id(pid_t id) {
    const std::string last = std::to_string(id - 1);
    if (::pwrite(g_last_id, last.data(), last.size(), 0) != ssize_t(last.size())) {
        return -1;
    }
    const pid_t child = ::vfork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "600", nullptr);
        ::_exit(127);
    }
    return child;
}

int can_choose_an_id() {
    const pid_t child = start_with_id(50);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return child == 50 ? 0 : 1;
}

// What the program's process may see: /proc, nothing of /proc, or neither /proc nor process
// descriptors. A close must reach the right process in each.
enum class Seen { Proc, NoProc, Nothing };
Seen g_seen = Seen::Proc;

// A dialog's process ends and is reaped (by SDL, which reaps its box's process itself) while
// the wait's scope lasts, and another process takes its id at once: a close sends that process
// nothing, and still ends the dialog that runs in another scope.
int close_after_the_id_was_taken_again() {
    if (g_seen == Seen::Nothing && !test_support::refuse_process_descriptors()) {
        return 7;
    }
    DialogWait wait;
    const pid_t dialog = ::fork();
    if (dialog == 0) {
        ::_exit(0);
    }
    ::waitpid(dialog, nullptr, 0);
    const pid_t other = start_with_id(dialog);
    if (other != dialog) {
        std::fprintf(stderr, "no process could take the id %d\n", dialog);
        return 6;
    }
    DialogWait second;
    const pid_t running = fork_waiting_child();
    close_dialogs();
    // A SIGKILL sent by the close came first: the process ends by it.
    ::kill(other, SIGTERM);
    int status = 0;
    ::waitpid(other, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) {
        std::fprintf(stderr, "the process that took a reaped dialog's id ended with status %d\n", status);
        return 2;
    }
    // Killed, or ended by itself when the close came before it was followed.
    const std::string running_end = child_end(running);
    if (running_end != "killed" && running_end != "exit 0") {
        std::fprintf(stderr, "the running dialog was not ended by the close (%s)\n", running_end.c_str());
        ::kill(running, SIGKILL);
        return 4;
    }
    return 0;
}

TEST(DialogProcessesReaped, ACloseSendsNothingToAProcessThatTookTheIdOfAReapedDialog) {
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::_exit(run_in_pid_namespace(&can_choose_an_id, false) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        GTEST_SKIP() << "no pid namespace of its own here, where a process can choose its id";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each in a fresh process: a close is for good.
    for (const Seen seen : {Seen::Proc, Seen::NoProc, Seen::Nothing}) {
        SCOPED_TRACE(seen == Seen::Proc     ? "with /proc"
                     : seen == Seen::NoProc ? "without /proc"
                                            : "without /proc and process descriptors");
        g_seen = seen;
        EXPECT_EXIT(::_exit(run_in_pid_namespace(&close_after_the_id_was_taken_again, seen != Seen::Proc)),
                    ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace vantorui
