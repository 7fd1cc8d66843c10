/*
 * Builds a complete zip archive in memory from a list of entries, and writes byte buffers to disk.
 * buildZip makes two passes: the first emits a local header, name, extra field and payload for
 * each entry, compressed according to its method, and records where each header starts. The second
 * emits one central directory record per entry that points back at those offsets, then the
 * end-of-central-directory record. The recorded offsets come back with the bytes, so a test can
 * find and alter individual headers.
 */
#include "zip_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <fstream>

namespace kova_test {

namespace {

// Appends the low 16 bits little-endian, the byte order every zip field uses; put32 builds on it
// low half first, so 0x04034B50 becomes 50 4B 03 04.
void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Negative window bits make zlib emit raw deflate with no zlib header or checksum, which is the
// form zip method 8 stores. deflateBound sizes the output so the single Z_FINISH call can finish,
// and the vector is then cut to the bytes actually produced.
std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& bytes) {
    z_stream stream = {};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, uLong(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

// Compresses at level 3 into a buffer sized by ZSTD_compressBound, then truncates it to the
// returned length.
std::vector<uint8_t> compressZstd(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(ZSTD_compressBound(bytes.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

ZipArchive buildZip(const std::vector<ZipEntrySource>& entries) {
    ZipArchive archive;
    // Payloads are kept so the second pass can write each entry's compressed size again without
    // compressing a second time.
    std::vector<std::vector<uint8_t>> payloads;
    for (const ZipEntrySource& entry : entries) {
        std::vector<uint8_t> payload = entry.method == 8    ? deflateRaw(entry.contents)
                                       : entry.method == 93 ? compressZstd(entry.contents)
                                                            : entry.contents;
        // The CRC always covers the uncompressed contents, whatever the method, as zip requires.
        const uint32_t crc = uint32_t(crc32(0, entry.contents.data(), uInt(entry.contents.size())));
        archive.localHeaderOffsets.push_back(archive.bytes.size());
        auto& out = archive.bytes;
        put32(out, 0x04034B50);
        // Version needed 20 and no flags, then the method and a zero DOS time and date.
        put16(out, 20);
        put16(out, 0);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, uint32_t(payload.size()));
        put32(out, uint32_t(entry.contents.size()));
        put16(out, uint32_t(entry.name.size()));
        // Extra field length of 4, matching the four bytes written after the name.
        put16(out, 4);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        put32(out, 0xCAFE0000); // an unknown extra field of no length
        out.insert(out.end(), payload.begin(), payload.end());
        payloads.push_back(std::move(payload));
    }
    // The central directory starts right after the last payload; its start and size go into the
    // end record.
    archive.centralDirectoryOffset = archive.bytes.size();
    for (size_t i = 0; i < entries.size(); i++) {
        const ZipEntrySource& entry = entries[i];
        auto& out = archive.bytes;
        archive.centralHeaderOffsets.push_back(out.size());
        put32(out, 0x02014B50);
        // Version made by and version needed are both 20; the extra field, comment, disk number
        // and internal attributes are all zero.
        put16(out, 20);
        put16(out, 20);
        put16(out, 0);
        put16(out, entry.method);
        put32(out, 0);
        put32(out, uint32_t(crc32(0, entry.contents.data(), uInt(entry.contents.size()))));
        put32(out, uint32_t(payloads[i].size()));
        put32(out, uint32_t(entry.contents.size()));
        put16(out, uint32_t(entry.name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        // External attribute 0x10 is the MS-DOS directory bit, set only for entries marked as
        // directories.
        put32(out, entry.directory ? 0x10 : 0);
        put32(out, uint32_t(archive.localHeaderOffsets[i]));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
    }
    // Size of all central records, measured before the end record is appended.
    const uint64_t size = archive.bytes.size() - archive.centralDirectoryOffset;
    auto& out = archive.bytes;
    put32(out, 0x06054B50);
    // Single-disk archive: both disk numbers are zero, and the entry counts for this disk and in
    // total are the same; the final zero is the comment length.
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(size));
    put32(out, uint32_t(archive.centralDirectoryOffset));
    put16(out, 0);
    return archive;
}

// Creates any missing parent directories and replaces the contents of an existing file.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace kova_test
