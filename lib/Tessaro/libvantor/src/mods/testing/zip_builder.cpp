/*
 * Builds zip archives in memory for tests and damages them in place. make_zip writes the entries
 * with libzip into a file inside a TempFolder, then reads that file back, so the bytes are taken
 * before the folder and its file are removed at the end of the call. TempFolder makes a unique
 * directory with mkdtemp and removes it recursively when destroyed. The damage helpers edit the
 * returned bytes directly and throw when what they look for is absent.
 */
#include "zip_builder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zip.h>

namespace mods_test {

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/mods_test_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "archive.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    for (const ZipEntry& entry : entries) {
        if (entry.directory) {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW) < 0) {
                throw std::runtime_error("zip_dir_add failed");
            }
            continue;
        }
        // With the last argument 0, libzip does not free the buffer, and the data must stay valid
        // until zip_close; the caller's entries outlive that call.
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
        if (index < 0) {
            // A source that zip_file_add rejected is still the caller's to free.
            zip_source_free(source);
            throw std::runtime_error("zip_file_add failed");
        }
        // Stored entries keep their data bytes verbatim in the archive, which is what lets
        // damage_first find them.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("zip_close failed");
    }
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Walks each central directory header, found by its signature; within a header the name length is
// the little-endian pair at 28, the name starts at 46, and the uncompressed size is the four bytes
// at 24. Only the first header whose name matches is changed, and the search resumes one byte past
// each non-matching hit.
void set_central_uncompressed_size(std::vector<uint8_t>& zip, const std::string& name, uint32_t size) {
    const uint8_t signature[] = {'P', 'K', 1, 2};
    for (auto it = zip.begin();
         (it = std::search(it, zip.end(), std::begin(signature), std::end(signature))) != zip.end(); ++it) {
        const size_t at = static_cast<size_t>(it - zip.begin());
        const size_t name_length = zip[at + 28] | (zip[at + 29] << 8);
        if (std::string(zip.begin() + at + 46, zip.begin() + at + 46 + name_length) == name) {
            for (int i = 0; i < 4; i++) {
                zip[at + 24 + i] = static_cast<uint8_t>(size >> (8 * i));
            }
            return;
        }
    }
    throw std::runtime_error("entry not found: " + name);
}

void damage_first(std::vector<uint8_t>& zip, const std::string& needle) {
    auto it = std::search(zip.begin(), zip.end(), needle.begin(), needle.end());
    // The byte changed is the one at half the needle's length, so for a needle of 8 bytes it is
    // the fifth.
    if (it == zip.end()) {
        throw std::runtime_error("bytes not found");
    }
    *(it + static_cast<std::ptrdiff_t>(needle.size() / 2)) ^= 0x5A;
}

} // namespace mods_test
