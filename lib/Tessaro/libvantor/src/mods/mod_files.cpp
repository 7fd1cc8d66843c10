#include <vantor/mods/mod_files.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <zip.h>

namespace vantor::mods {

namespace {

// Deflate turns each compressed byte into at most about 1032 bytes; a stored entry is its
// own size. An entry claiming more than its compressed data can give is refused before
// anything is allocated for it.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool size_is_plausible(uint64_t size, uint64_t compressed_size, uint16_t method) {
    if (method == ZIP_CM_STORE) {
        return size == compressed_size;
    }
    if (compressed_size >= UINT64_MAX / kMaxDeflateRatio) {
        return true;
    }
    return size <= compressed_size * kMaxDeflateRatio + 64;
}

} // namespace

ZipModFileHandle::ZipModFileHandle(const std::filesystem::path& path, ModOpeningError& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = ModOpeningError::FileError;
        return;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The source owns the stream from here on and closes it when it is freed.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &zip_error);
    zip_error_fini(&zip_error);
    if (source == nullptr) {
        std::fclose(file);
        error = ModOpeningError::InvalidZip;
        return;
    }
    error = open_source(source) ? ModOpeningError::Good : ModOpeningError::InvalidZip;
}

ZipModFileHandle::ZipModFileHandle() = default;

bool ZipModFileHandle::open_memory(const void* data, size_t size) {
    if (archive_ != nullptr || data == nullptr) {
        return false;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &zip_error);
    zip_error_fini(&zip_error);
    return source != nullptr && open_source(source);
}

bool ZipModFileHandle::open_source(void* opaque_source) {
    auto* source = static_cast<zip_source_t*>(opaque_source);
    // An empty file would open as an empty archive; it is no zip archive.
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || ((stat.valid & ZIP_STAT_SIZE) && stat.size == 0)) {
        zip_source_free(source);
        return false;
    }
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &zip_error);
    zip_error_fini(&zip_error);
    if (archive_ == nullptr) {
        zip_source_free(source);
        return false;
    }
    return true;
}

ZipModFileHandle::~ZipModFileHandle() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

int64_t ZipModFileHandle::locate(const std::string& path) const {
    if (archive_ == nullptr || path.empty() || path.find('\0') != std::string::npos) {
        return -1;
    }
    // Stored names as they are: case-sensitive, no separator conversion.
    return zip_name_locate(archive_, path.c_str(), ZIP_FL_ENC_RAW);
}

std::vector<char> ZipModFileHandle::read_file(const std::string& path, bool& exists) {
    exists = false;
    const int64_t index = locate(path);
    if (index < 0 || path.back() == '/') {
        return {};
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        !(stat.valid & ZIP_STAT_COMP_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD) || stat.size > kMaxModFileSize ||
        !size_is_plausible(stat.size, stat.comp_size, stat.comp_method)) {
        return {};
    }
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return {};
    }
    // The recorded size is only a claim: memory grows with the data actually inflated,
    // so an entry whose data runs out early costs no more than the data it has.
    std::vector<char> data;
    std::vector<char> chunk(64 * 1024);
    bool ok = true;
    while (true) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        // Reading on to the end makes the reader compare the checksum; the entry must
        // also hold no more than its recorded size.
        if (data.size() + static_cast<uint64_t>(n) > stat.size) {
            ok = false;
            break;
        }
        data.insert(data.end(), chunk.data(), chunk.data() + n);
    }
    if (zip_fclose(file) != 0) {
        ok = false;
    }
    if (!ok || data.size() != stat.size) {
        return {};
    }
    exists = true;
    return data;
}

bool ZipModFileHandle::file_exists(const std::string& path) {
    return locate(path) >= 0 && path.back() != '/';
}

namespace {

// A path inside a folder mod: either separator, never absolute, never leaving the root.
bool join_inside(const std::filesystem::path& root, std::string path, std::filesystem::path& out) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::filesystem::path relative(path);
    if (path.empty() || path.find('\0') != std::string::npos || relative.is_absolute()) {
        return false;
    }
    for (const auto& part : relative) {
        if (part == "..") {
            return false;
        }
    }
    out = root / relative;
    return true;
}

} // namespace

LooseModFileHandle::LooseModFileHandle(const std::filesystem::path& root, ModOpeningError& error) : root_(root) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(root_, ec);
    if (ec) {
        error = ModOpeningError::FileError;
    } else if (!std::filesystem::is_directory(status)) {
        error = ModOpeningError::NotAFileOrFolder;
    } else {
        error = ModOpeningError::Good;
    }
}

std::vector<char> LooseModFileHandle::read_file(const std::string& path, bool& exists) {
    exists = false;
    std::filesystem::path full;
    if (!join_inside(root_, path, full)) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(full, ec);
    if (ec || std::filesystem::is_directory(status)) {
        return {};
    }
    std::ifstream stream(full, std::ios::binary);
    if (!stream.good()) {
        return {};
    }
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxModFileSize) {
        return {};
    }
    stream.seekg(0, std::ios::beg);
    std::vector<char> data(static_cast<size_t>(size));
    stream.read(data.data(), size);
    if (stream.gcount() != size) {
        return {};
    }
    exists = true;
    return data;
}

bool LooseModFileHandle::file_exists(const std::string& path) {
    std::filesystem::path full;
    if (!join_inside(root_, path, full)) {
        return false;
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(full, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace vantor::mods
