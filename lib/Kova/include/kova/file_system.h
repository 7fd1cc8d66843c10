#pragma once

// Read-only file systems of texture packs: a folder of the host file system, or a zip
// archive (the ".kvz" pack archive) mapped into memory and decompressed entry by entry.
// Paths are UTF-8 and relative to the pack root.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Kova {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    virtual const std::string& value() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation& other) const = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // First file of the pack; equals end() when there is none.
    virtual std::shared_ptr<FileSystemIteratorImplementation> begin() = 0;
    // The end position: the same object on every call.
    virtual std::shared_ptr<FileSystemIteratorImplementation> end() = 0;
    // Reads or decompresses the whole file into destination. False, with the destination
    // left as it was, when the file is absent, larger than destinationSize or damaged.
    virtual bool load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const = 0;
    // Size of the file's contents; 0 when absent.
    virtual uint64_t getSize(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
    // The path in this file system's own canonical form; empty when it has none.
    virtual std::string makeCanonical(const std::string& path) const = 0;
};

class FileSystemDirectoryIterator;

class FileSystemDirectory : public FileSystem {
public:
    explicit FileSystemDirectory(const std::filesystem::path& root);
    std::shared_ptr<FileSystemIteratorImplementation> begin() override;
    std::shared_ptr<FileSystemIteratorImplementation> end() override;
    bool load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const override;
    uint64_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    std::string makeCanonical(const std::string& path) const override;

private:
    std::filesystem::path root;
    std::filesystem::path canonicalRoot;
    std::shared_ptr<FileSystemDirectoryIterator> endIterator;
    // Canonical forms of the folders makeCanonical has seen (empty for missing ones).
    mutable std::mutex canonicalFoldersMutex;
    mutable std::unordered_map<std::string, std::string> canonicalFolders;
};

// A whole file mapped read-only.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();
    // Maps the file; false after printing why it could not.
    bool open(const std::filesystem::path& path);
    void close();
    const uint8_t* data() const { return view; }
    uint64_t size() const { return viewSize; }

private:
    int fileHandle = -1;
    const uint8_t* view = nullptr;
    uint64_t viewSize = 0;
};

class FileSystemZip : public FileSystem {
public:
    // Null when the archive cannot be opened or its central directory cannot be read.
    static std::unique_ptr<FileSystemZip> create(const std::filesystem::path& archivePath,
                                                 const std::string& basePath = std::string());
    FileSystemZip(const std::filesystem::path& archivePath, const std::string& basePath);
    ~FileSystemZip() override;
    bool isLoaded() const;
    std::shared_ptr<FileSystemIteratorImplementation> begin() override;
    std::shared_ptr<FileSystemIteratorImplementation> end() override;
    bool load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const override;
    uint64_t getSize(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    std::string makeCanonical(const std::string& path) const override;

    struct Implementation;

private:
    std::unique_ptr<Implementation> impl;
};

} // namespace Kova
