#include <vantor/json_files.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace vantor {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
}

// System calls that a signal interrupts (a timer without SA_RESTART, for one) are
// retried; only real failures fail.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes to the disk and closes; the descriptor is gone afterwards whatever happens
// (an interrupted close has still closed it on Linux, so it is not retried).
bool sync_and_close(int fd) {
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    return synced == 0 && closed;
}

// Writes a whole file: created or truncated, every byte written, flushed.
bool write_whole_file(const std::filesystem::path& path, const char* data, size_t size) {
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, data, size);
    return sync_and_close(fd) && written;
}

// Copies `from` to `to` (created or truncated) with plain reads and writes.
bool copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = open_retrying(from, O_RDONLY);
    if (in < 0) {
        return false;
    }
    const int out = open_retrying(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(out, buffer, static_cast<size_t>(n));
    }
    ::close(in);
    return sync_and_close(out) && ok;
}

bool rename_retrying(const std::filesystem::path& from, const std::filesystem::path& to) {
    int result;
    do {
        result = std::rename(from.c_str(), to.c_str());
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Parses one JSON value from `stream`; text after the value is left unread.
bool parse_stream(std::ifstream& stream, nlohmann::json& value) {
    if (!stream.is_open()) {
        return false;
    }
    try {
        nlohmann::json parsed;
        stream >> parsed;
        value = std::move(parsed);
        return true;
    } catch (const nlohmann::json::parse_error&) {
        return false;
    } catch (const nlohmann::json::out_of_range&) {
        // A number too large for a double ("1e400") is damaged text like any parse error.
        return false;
    }
}

} // namespace

std::ifstream open_input_file_with_suffix(const std::filesystem::path& path, std::ios::openmode mode) {
    return std::ifstream(with_suffix(path, ".bak"), mode | std::ios::in);
}

std::ofstream open_output_file_with_suffix(const std::filesystem::path& path, std::ios::openmode mode) {
    return std::ofstream(with_suffix(path, ".temp"), mode | std::ios::out | std::ios::trunc);
}

std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode) {
    std::ifstream stream(path, mode | std::ios::in);
    if (stream.is_open()) {
        return stream;
    }
    return open_input_file_with_suffix(path, mode);
}

bool finalize_output_file_with_backups(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        // The backup is written beside its final name and renamed over it, so a failed or
        // interrupted copy never leaves the previous backup empty or cut short.
        const std::filesystem::path backup_temp = with_suffix(path, ".bak.temp");
        if (!copy_whole_file(path, backup_temp) || !rename_retrying(backup_temp, with_suffix(path, ".bak"))) {
            std::filesystem::remove(backup_temp, ec);
            return false;
        }
    } else if (ec) {
        return false;
    }
    // A rename replaces the target in one step, so a failure never leaves it half written.
    return rename_retrying(with_suffix(path, ".temp"), path);
}

bool write_file_with_backups(const std::filesystem::path& path, const std::string& text) {
    if (!write_whole_file(with_suffix(path, ".temp"), text.data(), text.size())) {
        // Disk full or an I/O error: the partial temporary file is of no use.
        std::error_code ec;
        std::filesystem::remove(with_suffix(path, ".temp"), ec);
        return false;
    }
    return finalize_output_file_with_backups(path);
}

bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& value) {
    std::ifstream stream(path);
    if (parse_stream(stream, value)) {
        return true;
    }
    std::ifstream backup = open_input_file_with_suffix(path);
    return parse_stream(backup, value);
}

std::string dump_json_file_text(const nlohmann::json& value) {
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& value) {
    return write_file_with_backups(path, dump_json_file_text(value));
}

bool file_holds_json(const std::filesystem::path& path, const nlohmann::json& value) {
    std::ifstream stream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        return false;
    }
    std::string held((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    return !stream.bad() && held == dump_json_file_text(value);
}

} // namespace vantor
