#pragma once

// Writes small zip archives for tests, with entries stored, deflated (raw deflate through
// zlib), compressed with zstd, or carrying any other method number with stored bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kova_test {

struct ZipEntrySource {
    std::string name;
    std::vector<uint8_t> contents;
    uint16_t method = 0; // 0 stored, 8 deflate, 93 zstd; others store the bytes as they are
    bool directory = false;
};

struct ZipArchive {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> localHeaderOffsets;   // one per entry
    std::vector<uint64_t> centralHeaderOffsets; // one per entry
    uint64_t centralDirectoryOffset = 0;
};

ZipArchive buildZip(const std::vector<ZipEntrySource>& entries);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> compressZstd(const std::vector<uint8_t>& bytes);

} // namespace kova_test
