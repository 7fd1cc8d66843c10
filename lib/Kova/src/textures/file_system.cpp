/*
 * Gives the loader three byte sources: a folder pack that walks and reads a directory tree, a
 * read-only memory mapping of one file, and a zip pack that maps its archive, indexes the central
 * directory into a name-to-entry map and decompresses entries on demand. Both packs hand out
 * shared FileSystemIteratorImplementation objects; end() returns one shared end object per pack,
 * and equals only matches iterators of the same kind. Names are UTF-8 with '/' separators,
 * relative to the folder root or the zip base path.
 */
#include "kova/file_system.h"
#include "little_endian.h"

#include <zlib.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Kova {

namespace {

// Converts between paths and the UTF-8 strings used as pack names, going through u8string so the
// text is taken as UTF-8.
std::string toUTF8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path fromUTF8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace

// Folder packs.

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    // A default-constructed walk is the end position that every begin() walk reaches.
    FileSystemDirectoryIterator() = default;

    // The walk starts on the first regular file and only ever stops on regular files; a root that
    // cannot be opened makes the std::filesystem constructor throw.
    explicit FileSystemDirectoryIterator(const std::filesystem::path& root) : iterator(root), root(root) {
        skipToFile();
    }

    const std::string& value() override {
        // The walk's paths are the root followed by the entries' names, so the relative
        // path is the part after the root; nothing needs resolving on the disk.
        if (!valid) {
            const std::string& full = iterator->path().native();
            const std::string& prefix = root.native();
            // Root /data and entry /data/tex/a.dds give tex/a.dds; with root /data/ the slash
            // already ends the prefix and is not skipped again. Any other shape falls back to
            // lexically_relative.
            if (full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0 &&
                (full[prefix.size()] == '/' || prefix.back() == '/')) {
                cached = full.substr(prefix.size() + (prefix.back() == '/' ? 0 : 1));
            } else {
                cached = toUTF8(iterator->path().lexically_relative(root));
            }
            valid = true;
        }
        return cached;
    }

    void increment() override {
        valid = false;
        ++iterator;
        skipToFile();
    }

    bool equals(const FileSystemIteratorImplementation& other) const override {
        const auto* directory = dynamic_cast<const FileSystemDirectoryIterator*>(&other);
        // Two finished walks compare equal, which is how a walk is found to have reached the
        // shared end object.
        return directory != nullptr && iterator == directory->iterator;
    }

private:
    void skipToFile() {
        // is_regular_file follows symbolic links, so links to files are reported while links to
        // folders are skipped.
        while (iterator != std::filesystem::recursive_directory_iterator() && !iterator->is_regular_file()) {
            ++iterator;
        }
    }

    std::filesystem::recursive_directory_iterator iterator;
    std::filesystem::path root;
    std::string cached;
    bool valid = false;
};

FileSystemDirectory::FileSystemDirectory(const std::filesystem::path& root)
    : root(root), endIterator(std::make_shared<FileSystemDirectoryIterator>()) {
    std::error_code error;
    // canonicalRoot is what makeCanonical strips from resolved paths; when the root cannot be
    // resolved, its absolute, lexically normalised form stands in.
    canonicalRoot = std::filesystem::weakly_canonical(root, error);
    if (error) {
        canonicalRoot = std::filesystem::absolute(root, error).lexically_normal();
    }
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemDirectory::begin() {
    return std::make_shared<FileSystemDirectoryIterator>(root);
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemDirectory::end() {
    return endIterator;
}

bool FileSystemDirectory::load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const {
    const std::filesystem::path filePath = root / fromUTF8(path);
    const int descriptor = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status = {};
    // A file shorter than asked for is refused before anything is written.
    bool result =
        fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && uint64_t(status.st_size) >= destinationSize;
    uint64_t done = 0;
    while (result && done < destinationSize) {
        // pread reads at an explicit offset, so no file position is shared; an interrupted read is
        // retried, and a 0 result, the file ending early, fails the load with earlier bytes
        // already written.
        const ssize_t count = ::pread(descriptor, destination + done, destinationSize - done, off_t(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            result = false;
            break;
        }
        done += uint64_t(count);
    }
    ::close(descriptor);
    return result;
}

uint64_t FileSystemDirectory::getSize(const std::string& path) const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(root / fromUTF8(path), error);
    // A missing or unreadable file reports 0, the same as an empty one.
    return error ? 0 : uint64_t(size);
}

bool FileSystemDirectory::exists(const std::string& path) const {
    // An empty name would name the root folder itself, which exists.
    if (path.empty()) {
        return false;
    }
    // This overload throws std::filesystem::filesystem_error on errors other than the path being
    // absent.
    return std::filesystem::exists(root / fromUTF8(path));
}

std::string FileSystemDirectory::makeCanonical(const std::string& path) const {
    // Packs name many files in few folders: each folder is resolved once, and each file
    // then costs one look at its own entry. Paths stepping up with ".." or naming a folder
    // are resolved whole.
    const size_t slash = path.find_last_of('/');
    // name is empty when the path ends with '/', and is the whole path when there is no slash.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const bool stepsUp = path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos ||
                         (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0);
    std::error_code error;
    // Absolute paths also take this branch: appending an absolute path to root replaces root, so
    // the result is relative to canonicalRoot and may start with '..'. Failure gives an empty
    // string.
    if (stepsUp || name.empty() || name == "." || (!path.empty() && path[0] == '/')) {
        const std::filesystem::path canonical = std::filesystem::canonical(root / fromUTF8(path), error);
        return error ? std::string() : toUTF8(canonical.lexically_relative(canonicalRoot));
    }
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string canonicalFolder;
    {
        // The lock covers the lookup and the first resolution of a folder in the shared cache that
        // const calls fill; a folder that fails to resolve is cached as empty, so later calls for
        // it return empty without asking the disk.
        std::lock_guard<std::mutex> lock(canonicalFoldersMutex);
        const auto found = canonicalFolders.find(folder);
        if (found != canonicalFolders.end()) {
            canonicalFolder = found->second;
        } else {
            const std::filesystem::path resolved = std::filesystem::canonical(root / fromUTF8(folder), error);
            canonicalFolder = error ? std::string() : resolved.native();
            canonicalFolders.emplace(folder, canonicalFolder);
        }
    }
    if (canonicalFolder.empty()) {
        return std::string();
    }
    std::string canonical = canonicalFolder;
    if (canonical.back() != '/') {
        canonical += '/';
    }
    canonical += name;
    struct stat status = {};
    // lstat does not follow a link in the last component, so a link is told apart from a plain
    // file here.
    if (lstat(canonical.c_str(), &status) != 0) {
        return std::string();
    }
    if (S_ISLNK(status.st_mode)) {
        // A link may point anywhere, so its target is resolved in full.
        const std::filesystem::path target = std::filesystem::canonical(canonical, error);
        return error ? std::string() : toUTF8(target.lexically_relative(canonicalRoot));
    }
    const std::string& rootText = canonicalRoot.native();
    // canonicalRoot /data and /data/tex/a.dds give tex/a.dds; the length test keeps at least one
    // character after the separator. Anything else goes through lexically_relative and may start
    // with '..'.
    if (canonical.size() > rootText.size() + 1 && canonical.compare(0, rootText.size(), rootText) == 0 &&
        (canonical[rootText.size()] == '/' || rootText.back() == '/')) {
        return canonical.substr(rootText.size() + (rootText.back() == '/' ? 0 : 1));
    }
    return toUTF8(std::filesystem::path(canonical).lexically_relative(canonicalRoot));
}

// Mapped files.

MappedFile::~MappedFile() {
    close();
}

bool MappedFile::open(const std::filesystem::path& path) {
    close();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Each failure prints one line with errno to the standard error stream and leaves the object
    // closed.
    if (descriptor < 0) {
        std::fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", toUTF8(path).c_str(),
                     static_cast<unsigned long>(errno));
        return false;
    }
    struct stat status = {};
    if (fstat(descriptor, &status) != 0) {
        std::fprintf(stderr, "GetFileSizeEx failed with error %lu.\n", static_cast<unsigned long>(errno));
        ::close(descriptor);
        return false;
    }
    // Only regular files are mapped; a directory is reported as EISDIR, anything else as EINVAL.
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "CreateFileW for %s failed with error %lu.\n", toUTF8(path).c_str(),
                     static_cast<unsigned long>(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
        ::close(descriptor);
        return false;
    }
    fileHandle = descriptor;
    viewSize = uint64_t(status.st_size);
    // A zero-length file is not mapped: open succeeds with no view and size 0.
    if (viewSize > 0) {
        void* mapping = mmap(nullptr, viewSize, PROT_READ, MAP_SHARED, descriptor, 0);
        if (mapping == MAP_FAILED) {
            std::fprintf(stderr, "MapViewOfFile failed with error %lu.\n", static_cast<unsigned long>(errno));
            ::close(descriptor);
            fileHandle = -1;
            viewSize = 0;
            return false;
        }
        view = static_cast<const uint8_t*>(mapping);
    }
    return true;
}

void MappedFile::close() {
    if (view != nullptr) {
        // munmap needs the mapped length, so viewSize is reset only after it.
        munmap(const_cast<uint8_t*>(view), viewSize);
        view = nullptr;
    }
    if (fileHandle >= 0) {
        ::close(fileHandle);
        fileHandle = -1;
    }
    viewSize = 0;
}

// Zip packs.

namespace {

// The pack's own codes; the constructor maps zip method numbers 0, 8 and 93 onto them and leaves
// out entries with any other method.
enum class ZipCompression : uint32_t { Stored = 0, Deflate = 1, Zstd = 2 };

struct ZipEntry {
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc32 = 0;
    ZipCompression compression = ZipCompression::Stored;
};

constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
constexpr uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;
constexpr uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064B50;

// Whether [offset, offset + length) lies inside size bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size) {
    // Nothing can overflow: offset 10 and length UINT64_MAX in size 100 fail because length is
    // compared with size - offset instead of being added to offset.
    return offset <= size && length <= size - offset;
}

// One central-directory record as stored, before it joins the index.
struct CentralRecord {
    std::string name;
    uint16_t method = 0;
    uint32_t externalAttributes = 0;
    ZipEntry entry;
};

// Reads the central directory of the archive in data; false when it is damaged.
template <typename Visit> bool readCentralDirectory(const uint8_t* data, uint64_t size, Visit&& visit) {
    constexpr uint64_t endSize = 22;
    if (data == nullptr || size < endSize) {
        return false;
    }
    // The end record sits at the end, before a comment of up to 65535 bytes.
    uint64_t end = UINT64_MAX;
    // lowest is the earliest start the end record can have; the scan runs backwards from the last
    // start where it fits, so the record nearest the end wins.
    const uint64_t lowest = size >= endSize + 0xFFFF ? size - endSize - 0xFFFF : 0;
    for (uint64_t position = size - endSize + 1; position-- > lowest;) {
        // The comment length at offset 20 must fit in the file, which rejects a signature lying in
        // the comment when the length after it would run past the end.
        if (readLE32(data + position) == END_SIGNATURE && position + endSize + readLE16(data + position + 20) <= size) {
            end = position;
            break;
        }
    }
    if (end == UINT64_MAX) {
        return false;
    }
    uint64_t entryCount = readLE16(data + end + 10);
    uint64_t directorySize = readLE32(data + end + 12);
    uint64_t directoryOffset = readLE32(data + end + 16);
    // Saturated counts or offsets send the reader to the zip64 end record, whose locator sits just
    // before the end record and holds its offset at byte 8.
    if ((entryCount == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) && end >= 20 &&
        readLE32(data + end - 20) == ZIP64_LOCATOR_SIGNATURE) {
        const uint64_t zip64End = readLE64(data + end - 20 + 8);
        if (!inside(zip64End, 56, size) || readLE32(data + zip64End) != ZIP64_END_SIGNATURE) {
            return false;
        }
        entryCount = readLE64(data + zip64End + 32);
        directorySize = readLE64(data + zip64End + 40);
        directoryOffset = readLE64(data + zip64End + 48);
    }
    // The directory must lie wholly inside the archive, so the record checks below only test
    // against directorySize.
    if (!inside(directoryOffset, directorySize, size)) {
        return false;
    }
    const uint8_t* directory = data + directoryOffset;
    uint64_t position = 0;
    for (uint64_t i = 0; i < entryCount; i++) {
        if (!inside(position, 46, directorySize) || readLE32(directory + position) != CENTRAL_HEADER_SIGNATURE) {
            return false;
        }
        const uint8_t* header = directory + position;
        const uint16_t nameLength = readLE16(header + 28);
        const uint16_t extraLength = readLE16(header + 30);
        const uint16_t commentLength = readLE16(header + 32);
        const uint64_t recordSize = 46ull + nameLength + extraLength + commentLength;
        if (!inside(position, recordSize, directorySize)) {
            return false;
        }
        CentralRecord record;
        record.method = readLE16(header + 10);
        record.externalAttributes = readLE32(header + 38);
        record.entry.crc32 = readLE32(header + 16);
        record.entry.compressedSize = readLE32(header + 20);
        record.entry.uncompressedSize = readLE32(header + 24);
        record.entry.localHeaderOffset = readLE32(header + 42);
        record.name.assign(reinterpret_cast<const char*>(header + 46), nameLength);
        // Values that did not fit in 32 bits are in the zip64 extra field, in this order.
        const uint8_t* extra = header + 46 + nameLength;
        for (uint32_t at = 0; at + 4 <= extraLength;) {
            const uint16_t id = readLE16(extra + at);
            const uint16_t length = readLE16(extra + at + 2);
            // A block running past the extra field marks the record damaged; trailing bytes too
            // few for a block header are ignored.
            if (at + 4 + uint32_t(length) > extraLength) {
                return false;
            }
            if (id == 0x0001) {
                const uint8_t* field = extra + at + 4;
                uint32_t left = length;
                for (uint64_t* value :
                     {&record.entry.uncompressedSize, &record.entry.compressedSize, &record.entry.localHeaderOffset}) {
                    // Only fields saturated at 0xFFFFFFFF are present, so a record with only an
                    // oversized offset carries a single 8-byte value.
                    if (*value != 0xFFFFFFFFu) {
                        continue;
                    }
                    if (left < 8) {
                        return false;
                    }
                    *value = readLE64(field);
                    field += 8;
                    left -= 8;
                }
            }
            at += 4 + uint32_t(length);
        }
        // visit gets the record by non-const reference and may rewrite its name; it sees only
        // records that passed every check.
        visit(record);
        position += recordSize;
    }
    return true;
}

class FileSystemZipIterator : public FileSystemIteratorImplementation {
public:
    using Position = std::unordered_map<std::string, ZipEntry>::const_iterator;
    explicit FileSystemZipIterator(Position position) : position(position) {}
    const std::string& value() override { return position->first; }
    void increment() override { ++position; }
    bool equals(const FileSystemIteratorImplementation& other) const override {
        const auto* zip = dynamic_cast<const FileSystemZipIterator*>(&other);
        return zip != nullptr && position == zip->position;
    }

private:
    Position position;
};

} // namespace

// mappedFile stays open for the pack's life because load reads entries from the mapping; loaded is
// false until the whole central directory has been read.
struct FileSystemZip::Implementation {
    std::unordered_map<std::string, ZipEntry> entries;
    std::shared_ptr<FileSystemZipIterator> endIterator;
    std::filesystem::path archivePath;
    MappedFile mappedFile;
    std::string basePath;
    bool loaded = false;
};

std::unique_ptr<FileSystemZip> FileSystemZip::create(const std::filesystem::path& archivePath,
                                                     const std::string& basePath) {
    auto fileSystem = std::make_unique<FileSystemZip>(archivePath, basePath);
    if (!fileSystem->isLoaded()) {
        return nullptr;
    }
    return fileSystem;
}

FileSystemZip::FileSystemZip(const std::filesystem::path& archivePath, const std::string& basePath)
    : impl(std::make_unique<Implementation>()) {
    Implementation& zip = *impl;
    zip.archivePath = archivePath;
    // The base path gets a trailing slash, so base assets matches assets/tex/a.dds, indexed as
    // tex/a.dds, but not assetsX/a.dds.
    zip.basePath = basePath.empty() ? std::string() : basePath + "/";
    if (zip.mappedFile.open(archivePath)) {
        zip.loaded = readCentralDirectory(zip.mappedFile.data(), zip.mappedFile.size(), [&](CentralRecord& record) {
            // Backslash separators become '/' before any test, so names take the same form as the
            // folder pack's.
            std::replace(record.name.begin(), record.name.end(), '\\', '/');
            // Folders are left out, whether marked by a trailing slash or by bit 0x10 of the
            // external attributes.
            if ((!record.name.empty() && record.name.back() == '/') || (record.externalAttributes & 0x10) != 0) {
                return;
            }
            if (!zip.basePath.empty()) {
                if (record.name.compare(0, zip.basePath.size(), zip.basePath) != 0) {
                    return;
                }
                record.name.erase(0, zip.basePath.size());
            }
            switch (record.method) {
            case 0: record.entry.compression = ZipCompression::Stored; break;
            case 8: record.entry.compression = ZipCompression::Deflate; break;
            case 93: record.entry.compression = ZipCompression::Zstd; break;
            default: return;
            }
            // A later record with the same name replaces an earlier one.
            zip.entries[record.name] = record.entry;
        });
        // A damaged directory leaves no entries, not even those visited before the damage.
        if (!zip.loaded) {
            zip.entries.clear();
        }
    }
    // The end object is made only once the map is final, so it matches the end every begin() walk
    // reaches.
    zip.endIterator = std::make_shared<FileSystemZipIterator>(zip.entries.cend());
}

FileSystemZip::~FileSystemZip() = default;

bool FileSystemZip::isLoaded() const {
    return impl->loaded;
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemZip::begin() {
    return std::make_shared<FileSystemZipIterator>(impl->entries.cbegin());
}

std::shared_ptr<FileSystemIteratorImplementation> FileSystemZip::end() {
    return impl->endIterator;
}

bool FileSystemZip::load(const std::string& path, uint8_t* destination, uint64_t destinationSize) const {
    const auto found = impl->entries.find(path);
    if (found == impl->entries.end()) {
        return false;
    }
    const ZipEntry& entry = found->second;
    // destination must hold the whole uncompressed entry; any room past it is left untouched.
    if (destinationSize < entry.uncompressedSize) {
        return false;
    }
    const uint8_t* data = impl->mappedFile.data();
    const uint64_t size = impl->mappedFile.size();
    if (!inside(entry.localHeaderOffset, 30, size) ||
        readLE32(data + entry.localHeaderOffset) != LOCAL_HEADER_SIGNATURE) {
        return false;
    }
    // Data starts after the local header's 30 fixed bytes and the name and extra fields whose
    // lengths that header itself gives.
    const uint64_t dataOffset = entry.localHeaderOffset + 30 + readLE16(data + entry.localHeaderOffset + 26) +
                                readLE16(data + entry.localHeaderOffset + 28);
    if (!inside(dataOffset, entry.compressedSize, size)) {
        return false;
    }
    const uint8_t* source = data + dataOffset;
    // An empty file may come with no destination at all.
    uint8_t none = 0;
    // The local byte gives memcpy, zlib and zstd a real pointer when the caller passed none for an
    // empty entry.
    if (entry.uncompressedSize == 0) {
        destination = &none;
    }
    switch (entry.compression) {
    case ZipCompression::Stored:
        // A stored entry must hold at least as many bytes as it claims to expand to; only
        // uncompressedSize bytes are copied.
        if (entry.compressedSize < entry.uncompressedSize) {
            return false;
        }
        std::memcpy(destination, source, entry.uncompressedSize);
        return true;
    case ZipCompression::Deflate: {
        z_stream stream = {};
        // Negative window bits make zlib read raw deflate data with no zlib header, the form zip
        // stores it in.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return false;
        }
        // zlib counts in 32 bits; larger entries go in pieces.
        uint64_t inputLeft = entry.compressedSize;
        uint64_t outputLeft = entry.uncompressedSize;
        stream.next_in = const_cast<Bytef*>(source);
        stream.next_out = destination;
        int status = Z_OK;
        // A 3 GiB entry is written in three 1 GiB pieces; the loop also stops on Z_BUF_ERROR, when
        // no progress can be made.
        do {
            if (stream.avail_in == 0) {
                stream.avail_in = uInt(std::min<uint64_t>(inputLeft, 1u << 30));
                inputLeft -= stream.avail_in;
            }
            if (stream.avail_out == 0) {
                stream.avail_out = uInt(std::min<uint64_t>(outputLeft, 1u << 30));
                outputLeft -= stream.avail_out;
            }
            status = inflate(&stream, Z_NO_FLUSH);
        } while (status == Z_OK);
        // Success needs the deflate end marker and every output byte filled, so an entry that
        // inflates to fewer bytes than recorded fails.
        const bool complete = status == Z_STREAM_END && outputLeft == 0 && stream.avail_out == 0;
        inflateEnd(&stream);
        return complete;
    }
    case ZipCompression::Zstd: {
        // One call decompresses the whole input, and the size it reports must equal the recorded
        // size exactly.
        const size_t result = ZSTD_decompress(destination, entry.uncompressedSize, source, entry.compressedSize);
        return !ZSTD_isError(result) && result == entry.uncompressedSize;
    }
    }
    return false;
}

uint64_t FileSystemZip::getSize(const std::string& path) const {
    const auto found = impl->entries.find(path);
    return found == impl->entries.end() ? 0 : found->second.uncompressedSize;
}

bool FileSystemZip::exists(const std::string& path) const {
    return impl->entries.find(path) != impl->entries.end();
}

std::string FileSystemZip::makeCanonical(const std::string& path) const {
    // Names are already the entry map's final keys, with '/' separators and the base path removed,
    // so nothing is resolved.
    return path;
}

} // namespace Kova
