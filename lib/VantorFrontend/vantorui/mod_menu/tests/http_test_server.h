#pragma once
// The local HTTP test server (tests/support/http_server.py) in a child process: files under
// its root are served at /files/<name>, other paths give fixed answers (see the script).
#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace http_test_server {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server for the whole suite; the script's path comes from TAMSEL_HTTP_SERVER_SCRIPT.
class TestServer {
public:
    explicit TestServer(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_ / "root");
        const std::string script = TAMSEL_HTTP_SERVER_SCRIPT;
        const std::string root = (folder_ / "root").string();
        const std::string port_file = (folder_ / "port").string();
        const std::string log = log_path().string();
        std::vector<char*> argv = {const_cast<char*>("python3"),    const_cast<char*>(script.c_str()),
                                   const_cast<char*>(root.c_str()), const_cast<char*>(port_file.c_str()),
                                   const_cast<char*>(log.c_str()),  nullptr};
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        // Python can take many seconds to start on a loaded machine: wait until the server
        // names its port or ends, with a ceiling only against a server that hangs.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(port_file) && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::ifstream(port_file) >> port_;
    }
    ~TestServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool running() const { return port_ != 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    fs::path root() const { return folder_ / "root"; }
    fs::path log_path() const { return folder_ / "requests.log"; }

    // The requests logged so far, one JSON object each.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> entries;
        std::ifstream log(log_path());
        for (std::string line; std::getline(log, line);) {
            entries.push_back(nlohmann::json::parse(line));
        }
        return entries;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace http_test_server
