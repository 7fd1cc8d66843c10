/*
 * Builds the bytes of a mod symbol file from plain vectors, so tests can write a valid file and
 * then bend any part of it. Names go through name, which appends to one shared string blob padded
 * to 4 bytes and returns start and size for the record helpers. bytes writes, in host byte order,
 * the magic, the version, ten header words of counts and string size, the strings, each section's
 * seven header words followed by its functions and relocations, then the remaining tables in a
 * fixed order, and finally extra_bytes of zeros. header_override, func_count and reloc_count
 * change only the counts that are written, never the records, so counts and contents can be made
 * to disagree.
 */
#pragma once
// Builds mod symbol files for tests, with every header field open to be overridden.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace n64vantor_test {

struct SymsSection {
    uint32_t flags = 0;
    uint32_t rom = 0;
    uint32_t ram = 0;
    uint32_t size = 0;
    uint32_t bss_size = 0;
    std::vector<std::array<uint32_t, 2>> funcs;  // offset, size
    std::vector<std::array<uint32_t, 4>> relocs; // offset, type, target, target section code
    std::optional<uint32_t> func_count;          // header count instead of funcs.size()
    std::optional<uint32_t> reloc_count;
};

struct SymsFile {
    char magic[8] = {'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'};
    uint32_t version = 1;
    // Shared name data; it stays a multiple of 4 bytes as long as it is filled only through name.
    std::string strings;
    std::vector<SymsSection> sections;
    std::vector<std::array<uint32_t, 3>> dependencies;      // reserved, name start, name size
    std::vector<std::array<uint32_t, 3>> imports;           // name start, size, dependency
    std::vector<std::array<uint32_t, 3>> dependency_events; // name start, size, dependency
    // Raw four-word records with no helper; each is written word for word.
    std::vector<std::array<uint32_t, 4>> replacements;
    std::vector<std::array<uint32_t, 3>> exports;   // function, name start, size
    std::vector<std::array<uint32_t, 2>> callbacks; // dependency event, function
    std::vector<std::array<uint32_t, 2>> events;    // name start, size
    std::vector<std::array<uint32_t, 4>> hooks;
    // Header words 3 to 12 (counts and string data size) replacing the real values.
    std::array<std::optional<uint32_t>, 10> header_override;
    // Zero bytes appended after the hooks, past the last table.
    size_t extra_bytes = 0;

    // Appends a name (padded to 4 bytes) and returns its start and size.
    std::array<uint32_t, 2> name(const std::string& text) {
        // start is the blob length before appending: with "abc" already present (4 bytes with
        // padding), name("de") returns {4, 2} and grows the blob to 8.
        const uint32_t start = static_cast<uint32_t>(strings.size());
        strings += text;
        while (strings.size() % 4 != 0) {
            strings += '\0';
        }
        // The size is the unpadded length, so padding never becomes part of a name.
        return {start, static_cast<uint32_t>(text.size())};
    }
    void dependency(const std::string& id) {
        auto n = name(id);
        // The first word is always written as 0.
        dependencies.push_back({0, n[0], n[1]});
    }
    void import(const std::string& import_name, uint32_t dependency) {
        auto n = name(import_name);
        imports.push_back({n[0], n[1], dependency});
    }
    void dependency_event(const std::string& event_name, uint32_t dependency) {
        auto n = name(event_name);
        dependency_events.push_back({n[0], n[1], dependency});
    }
    void export_function(uint32_t func, const std::string& export_name) {
        auto n = name(export_name);
        exports.push_back({func, n[0], n[1]});
    }
    void event(const std::string& event_name) {
        auto n = name(event_name);
        events.push_back({n[0], n[1]});
    }

    std::vector<char> bytes() const {
        // The eight magic bytes are copied with no terminator.
        std::vector<char> out(magic, magic + 8);
        auto put = [&out](uint32_t v) {
            char b[4];
            // memcpy copies v in host byte order.
            std::memcpy(b, &v, 4);
            out.insert(out.end(), b, b + 4);
        };
        put(version);
        // This order fixes the header_override indices: 0 is sections, 1 dependencies and so on
        // through 8 hooks, with 9 the string data size.
        const uint32_t counts[10] = {uint32_t(sections.size()),     uint32_t(dependencies.size()),
                                     uint32_t(imports.size()),      uint32_t(dependency_events.size()),
                                     uint32_t(replacements.size()), uint32_t(exports.size()),
                                     uint32_t(callbacks.size()),    uint32_t(events.size()),
                                     uint32_t(hooks.size()),        uint32_t(strings.size())};
        for (size_t i = 0; i < 10; i++) {
            // An override replaces only this header word; the tables below are still written from
            // the vectors.
            put(header_override[i].value_or(counts[i]));
        }
        // The strings follow the 52-byte header directly, before any section.
        out.insert(out.end(), strings.begin(), strings.end());
        for (const SymsSection& s : sections) {
            for (uint32_t v :
                 {s.flags, s.rom, s.ram, s.size, s.bss_size, s.func_count.value_or(uint32_t(s.funcs.size())),
                  s.reloc_count.value_or(uint32_t(s.relocs.size()))}) {
                put(v);
            }
            for (const auto& f : s.funcs) {
                put(f[0]);
                put(f[1]);
            }
            for (const auto& r : s.relocs) {
                for (uint32_t v : r) {
                    put(v);
                }
            }
        }
        auto put_all = [&put](const auto& table) {
            for (const auto& record : table) {
                for (uint32_t v : record) {
                    put(v);
                }
            }
        };
        put_all(dependencies);
        put_all(imports);
        put_all(dependency_events);
        put_all(replacements);
        put_all(exports);
        put_all(callbacks);
        put_all(events);
        put_all(hooks);
        // resize value-initialises the new chars, so the extra bytes are zeros.
        out.resize(out.size() + extra_bytes);
        return out;
    }
};

} // namespace n64vantor_test
