#include "vantorui/program_config.h"

#include "dialog_window.h"
#include "vantorui/dialog_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include <platform/files.h>

namespace vantorui {
namespace {

std::string g_program_name;
std::string g_program_id;
std::atomic<uint64_t> g_dialog_parent{0};

// Runs zenity's file selection with a fixed argument vector (never through a shell) and
// reads the chosen paths, one per line. The dialog bears the program's name and stays over
// the program's window. A quit closes it (as a cancel).
std::optional<std::vector<std::filesystem::path>> run_zenity(bool multiple) {
    DialogWait wait;
    if (wait.closed()) {
        return std::nullopt;
    }
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (!g_program_name.empty()) {
        args.push_back("--title=" + g_program_name);
    }
    const uint64_t parent = g_dialog_parent.load();
    // Watching from before the start: zenity's --attach does not keep its window over ours.
    DialogWindowTie tie(parent);
    if (parent != 0) {
        args.push_back("--modal");
        args.push_back("--attach=" + std::to_string(parent));
    }
    if (multiple) {
        args.push_back("--multiple");
        args.push_back("--separator=\n");
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // Forked inside the wait, so that zenity ends with this thread and with the program, and a
    // quit finds it (posix_spawn would leave it out of both).
    const pid_t pid = fork();
    if (pid == 0) {
        // Only what is safe between fork and exec: the arguments are ready.
        dup2(fds[1], STDOUT_FILENO);
        execvp("zenity", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    tie.set_process(pid);
    // Until zenity closes its output (a quit ends it, too), with the tie's connection beside it.
    std::string output;
    char buffer[4096];
    for (;;) {
        tie.update();
        pollfd watched[2] = {{fds[0], POLLIN, 0}, {tie.descriptor(), POLLIN, 0}};
        if (poll(watched, watched[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[0].revents == 0) {
            continue;
        }
        ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n > 0) {
            output.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        if (end > start) {
            paths.emplace_back(output.substr(start, end - start));
        }
        start = end + 1;
    }
    if (paths.empty()) {
        return std::nullopt;
    }
    return paths;
}

std::mutex g_dialog_mutex;
FileDialogProvider g_dialog_provider;

FileDialogProvider dialog_provider() {
    std::lock_guard lock(g_dialog_mutex);
    return g_dialog_provider ? g_dialog_provider : FileDialogProvider(&run_zenity);
}

} // namespace

namespace programconfig {

void set_program_name(const std::string& name) {
    g_program_name = name;
}
void set_program_id(const std::string& id) {
    g_program_id = id;
}

const std::string& get_program_name() {
    if (g_program_name.empty()) {
        throw std::runtime_error(
            "Program name has not been set. Run vantorui::programconfig::set_program_name(...) first.");
    }
    return g_program_name;
}

const std::string& get_program_id() {
    if (g_program_id.empty()) {
        throw std::runtime_error(
            "Program ID has not been set. Run vantorui::programconfig::set_program_id(...) first.");
    }
    return g_program_id;
}

} // namespace programconfig

std::filesystem::path get_app_folder_path() {
    // Anything named "portable.txt" counts; failures other than "not there" raise the
    // file system's error.
    if (std::filesystem::exists("portable.txt")) {
        return std::filesystem::current_path();
    }
    return platform::app_data_folder(programconfig::get_program_id());
}

std::filesystem::path get_program_path() {
    return {};
}

std::filesystem::path get_asset_path(const std::string& file_name) {
    std::filesystem::path assets = get_program_path() / "assets";
    return file_name.empty() ? assets : assets / file_name;
}

void set_file_dialog_provider(FileDialogProvider provider) {
    std::lock_guard lock(g_dialog_mutex);
    g_dialog_provider = std::move(provider);
}

void set_dialog_parent_window(uint64_t x11_window) {
    g_dialog_parent.store(x11_window);
}

void open_file_dialog(const std::function<void(bool success, const std::filesystem::path& path)>& callback) {
    std::optional<std::vector<std::filesystem::path>> chosen = dialog_provider()(false);
    if (chosen && !chosen->empty()) {
        callback(true, chosen->front());
    } else {
        callback(false, {});
    }
}

void open_file_dialog_multiple(
    const std::function<void(bool success, const std::vector<std::filesystem::path>& paths)>& callback) {
    std::optional<std::vector<std::filesystem::path>> chosen = dialog_provider()(true);
    if (chosen && !chosen->empty()) {
        callback(true, *chosen);
    } else {
        callback(false, {});
    }
}

} // namespace vantorui
