/*
 * Shows file and folder dialogs by running zenity as a child process and reading the chosen path
 * from its standard output. FileDialog's static calls go through one process-wide provider,
 * created lazily under providerMutex and replaceable with setProvider. The built-in provider turns
 * each request into zenity arguments and hands them to runForPath. While a dialog runs,
 * FileDialog::isOpen is true.
 */
#include "kova/user_paths.h"

#include <cerrno>
#include <mutex>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Kova {

namespace {

// Example: the filter Images with the patterns png,,jpg gives --file-filter=Images | *.png *.jpg;
// empty entries between commas are skipped.
std::string zenityFilter(const FileFilter& filter) {
    std::string text = filter.first + " |";
    std::stringstream patterns(filter.second);
    std::string extension;
    while (std::getline(patterns, extension, ',')) {
        if (!extension.empty()) {
            text += " *." + extension;
        }
    }
    return "--file-filter=" + text;
}

// Runs the program with the arguments (no shell) and returns its first line of output
// when it exits with status 0, otherwise an empty path.
std::filesystem::path runForPath(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes stdout, and both original pipe descriptors are
    // closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // argv points into the strings of arguments, which must outlive the spawn; posix_spawnp
        // searches PATH for argv[0].
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end at once: while it stays open, read would never see end of
    // file after the child exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }

    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipeFds[0], buffer, sizeof(buffer));
        if (count > 0) {
            output.append(buffer, size_t(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(pipeFds[0]);

    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A non-zero exit status or death by a signal gives an empty path, even if the child printed
    // something.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    // Keeps the first line only: /tmp/a.txt followed by a newline becomes /tmp/a.txt, and empty
    // output gives an empty path.
    const size_t lineEnd = output.find('\n');
    if (lineEnd != std::string::npos) {
        output.resize(lineEnd);
    }
    return std::filesystem::path(output);
}

class ZenityFileDialogProvider final : public FileDialogProvider {
public:
    std::filesystem::path pickFolder() override { return runForPath(zenityPickFolderArguments()); }
    std::filesystem::path openFile(const std::vector<FileFilter>& filters) override {
        return runForPath(zenityOpenFileArguments(filters));
    }
    std::filesystem::path saveFile(const std::vector<FileFilter>& filters) override {
        return runForPath(zenitySaveFileArguments(filters));
    }
};

std::mutex providerMutex;
std::unique_ptr<FileDialogProvider> currentProvider;

// The reference is returned after the lock is released.
FileDialogProvider& provider() {
    std::lock_guard<std::mutex> lock(providerMutex);
    if (!currentProvider) {
        currentProvider = createZenityFileDialogProvider();
    }
    return *currentProvider;
}

// Marks a dialog as open for the span of a scope.
struct OpenScope {
    // The destructor clears the flag even when the dialog call throws.
    OpenScope() { FileDialog::isOpen.exchange(true); }
    ~OpenScope() { FileDialog::isOpen.exchange(false); }
};

} // namespace

std::vector<std::string> zenityPickFolderArguments() {
    return {"zenity", "--file-selection", "--directory"};
}

std::vector<std::string> zenityOpenFileArguments(const std::vector<FileFilter>& filters) {
    std::vector<std::string> arguments = {"zenity", "--file-selection"};
    for (const FileFilter& filter : filters) {
        arguments.push_back(zenityFilter(filter));
    }
    return arguments;
}

std::vector<std::string> zenitySaveFileArguments(const std::vector<FileFilter>& filters) {
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--save"};
    for (const FileFilter& filter : filters) {
        arguments.push_back(zenityFilter(filter));
    }
    return arguments;
}

std::unique_ptr<FileDialogProvider> createZenityFileDialogProvider() {
    return std::make_unique<ZenityFileDialogProvider>();
}

std::atomic<bool> FileDialog::isOpen{false};

int FileDialog::initialize() {
    return 1;
}

void FileDialog::finish() {}

void FileDialog::setProvider(std::unique_ptr<FileDialogProvider> provider) {
    std::lock_guard<std::mutex> lock(providerMutex);
    currentProvider = std::move(provider);
}

std::filesystem::path FileDialog::pickFolder() {
    OpenScope scope;
    return provider().pickFolder();
}

std::filesystem::path FileDialog::openFile(const std::vector<FileFilter>& filters) {
    OpenScope scope;
    return provider().openFile(filters);
}

std::filesystem::path FileDialog::saveFile(const std::vector<FileFilter>& filters) {
    OpenScope scope;
    return provider().saveFile(filters);
}

} // namespace Kova
