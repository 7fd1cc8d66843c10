// Writes an end-to-end program's cartridge image (the opening's or the level's) and a header
// that sets the program's TAMSEL_ROM_HASH to the image's XXH3-64 hash:
//   tamsel_e2e_image opening|level <image file> <header file>
// Each file is written only when its contents change, so that an unchanged image leaves the
// program that includes the header as it is.
#include "e2e_cartridge.h"
#include "test_support/files.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool write_if_changed(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    if (std::filesystem::exists(path) && test_support::read_bytes(path) == bytes) {
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc == 4 ? argv[1] : "";
    if (scenario != "opening" && scenario != "level") {
        std::fprintf(stderr, "usage: %s opening|level <image file> <header file>\n", argv[0]);
        return 2;
    }
    const test_support::SyntheticRom rom = shell_test::e2e_cartridge(
        scenario == "level" ? shell_test::E2eScenario::Level : shell_test::E2eScenario::Opening);
    const shell_test::MicrocodePrefixes microcode = shell_test::graphics_microcode_prefixes(rom);
    char lines[512];
    std::snprintf(lines, sizeof(lines),
                  "#define TAMSEL_ROM_HASH 0x%016" PRIX64 "ULL\n"
                  "#define TAMSEL_E2E_MICROCODE_TEXT_SIZE 0x%" PRIX32 "u\n"
                  "#define TAMSEL_E2E_MICROCODE_TEXT_HASH 0x%016" PRIX64 "ULL\n"
                  "#define TAMSEL_E2E_MICROCODE_DATA_SIZE 0x%" PRIX32 "u\n"
                  "#define TAMSEL_E2E_MICROCODE_DATA_HASH 0x%016" PRIX64 "ULL\n",
                  rom.hash(), microcode.text_size, microcode.text_hash, microcode.data_size, microcode.data_hash);
    const std::string header =
        std::string("// Written by tamsel_e2e_image: the hash of its cartridge image and the prefixes of its\n"
                    "// graphics microcode.\n") +
        lines;
    if (!write_if_changed(argv[2], rom.image()) ||
        !write_if_changed(argv[3], std::vector<uint8_t>(header.begin(), header.end()))) {
        std::fprintf(stderr, "%s: cannot write %s or %s\n", argv[0], argv[2], argv[3]);
        return 1;
    }
    return 0;
}
