#pragma once
// Files replaced safely: new content goes to "<path>.temp", the previous file is kept as
// "<path>.bak", and readers fall back to the ".bak" copy when the file is missing or
// damaged. The JSON helpers below build on this.
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vantor {

// "<path>.bak", opened for reading with `mode` (std::ios::in is always added).
std::ifstream open_input_file_with_suffix(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in);
// "<path>.temp", opened for writing with `mode` and truncated (std::ios::out and
// std::ios::trunc are always added).
std::ofstream open_output_file_with_suffix(const std::filesystem::path& path, std::ios::openmode mode = std::ios::out);
// `path` when it opens, otherwise "<path>.bak"; the caller tests the stream.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in);

// Moves a finished "<path>.temp" into place: the current file (if any) is copied to
// "<path>.bak" first; the temporary file then replaces `path` in one rename. Returns false
// and leaves `path` unchanged when either step fails.
bool finalize_output_file_with_backups(const std::filesystem::path& path);

// Writes `text` to "<path>.temp", checks that every byte reached the file, and finalises
// it. A failed write removes the temporary file; `path` and its backup stay untouched.
bool write_file_with_backups(const std::filesystem::path& path, const std::string& text);

// Parses `path`, else "<path>.bak", into `value`. Returns false when neither opens and
// parses. Only parse errors are caught.
bool read_json_with_backups(const std::filesystem::path& path, nlohmann::json& value);
// Writes `value` pretty-printed with an indent of 4 spaces through the safe protocol above.
bool save_json_with_backups(const std::filesystem::path& path, const nlohmann::json& value);
// Whether `path` opens and holds exactly what save_json_with_backups would write for `value`.
bool file_holds_json(const std::filesystem::path& path, const nlohmann::json& value);
// The text form of every JSON file of the program: indent 4, members in key order,
// non-ASCII characters unescaped (invalid UTF-8 is replaced rather than thrown on), no
// final line break.
std::string dump_json_file_text(const nlohmann::json& value);

} // namespace vantor
