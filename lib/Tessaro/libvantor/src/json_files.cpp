#include <vantor/json_files.h>

#include <system_error>

#include <nlohmann/json.hpp>

namespace vantor {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
    std::filesystem::path result = path;
    result += suffix;
    return result;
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
        std::filesystem::copy_file(path, with_suffix(path, ".bak"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            return false;
        }
    } else if (ec) {
        return false;
    }
    // A rename replaces the target in one step, so a failure never leaves it half written.
    std::filesystem::rename(with_suffix(path, ".temp"), path, ec);
    return !ec;
}

bool write_file_with_backups(const std::filesystem::path& path, const std::string& text) {
    {
        std::ofstream stream = open_output_file_with_suffix(path);
        if (!stream.is_open()) {
            return false;
        }
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream.close();
        if (stream.fail()) {
            // Disk full or an I/O error: the partial temporary file is of no use.
            std::error_code ec;
            std::filesystem::remove(with_suffix(path, ".temp"), ec);
            return false;
        }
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

} // namespace vantor
