#pragma once
// Zip archives for tests, written with libzip, and the byte patches that damage them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mods_test {

struct ZipEntry {
    std::string name;
    std::string data;
    bool store = false;     // kept uncompressed, so its bytes can be found and damaged
    bool directory = false; // a folder entry ("name/")
};

std::vector<uint8_t> make_zip(const std::vector<ZipEntry>& entries);
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

// Sets the uncompressed size recorded for `name` in the central directory.
void set_central_uncompressed_size(std::vector<uint8_t>& zip, const std::string& name, uint32_t size);
// Flips one byte of the first occurrence of `needle` in the archive.
void damage_first(std::vector<uint8_t>& zip, const std::string& needle);

// A fresh folder under /tmp, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace mods_test
