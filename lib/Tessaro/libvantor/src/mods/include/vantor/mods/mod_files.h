#pragma once
// Access to the files inside a mod, whether it is a zip archive (on disk or in memory)
// or a folder. Paths inside a mod are narrow strings relative to its root.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vantor/mods/errors.h>

typedef struct zip zip_t;

namespace vantor::mods {

// Archive entries larger than this are treated as absent: an archive is untrusted and
// could claim any size.
inline constexpr uint64_t kMaxModFileSize = 256ull * 1024 * 1024;

class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file; `exists` is true only when it was found and read completely.
    virtual std::vector<char> read_file(const std::string& path, bool& exists) = 0;
    virtual bool file_exists(const std::string& path) = 0;
};

class ZipModFileHandle : public ModFileHandle {
public:
    // An archive on disk. `error` receives FileError when the file cannot be opened and
    // InvalidZip when it is not a zip archive, else Good.
    ZipModFileHandle(const std::filesystem::path& path, ModOpeningError& error);
    // An archive in memory: construct, then `open_memory`, which returns false when the
    // bytes are not a zip archive. The bytes must outlive the handle; it never frees them.
    ZipModFileHandle();
    bool open_memory(const void* data, size_t size);
    ~ZipModFileHandle() override;
    ZipModFileHandle(const ZipModFileHandle&) = delete;
    ZipModFileHandle& operator=(const ZipModFileHandle&) = delete;

    // Entries are matched by their stored names, byte for byte and case-sensitively.
    std::vector<char> read_file(const std::string& path, bool& exists) override;
    bool file_exists(const std::string& path) override;

    // The open archive (null until opened), for listing and extracting all entries.
    zip_t* archive() const { return archive_; }

private:
    bool open_source(void* source);
    int64_t locate(const std::string& path) const;

    zip_t* archive_ = nullptr;
};

class LooseModFileHandle : public ModFileHandle {
public:
    // `error` receives FileError when the folder's status cannot be read and
    // NotAFileOrFolder when the path is not a folder, else Good.
    LooseModFileHandle(const std::filesystem::path& root, ModOpeningError& error);

    std::vector<char> read_file(const std::string& path, bool& exists) override;
    bool file_exists(const std::string& path) override;

private:
    std::filesystem::path root_;
};

} // namespace vantor::mods
