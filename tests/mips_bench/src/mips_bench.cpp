/*
 * Finds the bench folder, which is compiled in as MIPS_BENCH_FOLDER, and reads three kinds of
 * files from it. Mod archives are read through libzip, expectation files are parsed line by line
 * into Expectation rows, and objdump section dumps become one flat list of 32-bit words. Every
 * reader throws std::runtime_error when it cannot open a file, and the archive and expectation
 * readers also throw on a missing entry, a short read or a malformed line.
 */
#include <mips_bench/mips_bench.h>

#include <zip.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace mips_bench {

std::filesystem::path folder() {
    return MIPS_BENCH_FOLDER;
}

namespace {

// Reads a whole archive entry into a vector sized by the size zip_stat reports. A missing entry or
// an unknown size throws, and so does a short read, instead of returning partial bytes. The
// unique_ptr closes the entry on every path.
template <typename T> std::vector<T> read_entry(zip_t* archive, const char* name) {
    zip_stat_t stat;
    if (zip_stat(archive, name, ZIP_FL_ENC_GUESS, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        throw std::runtime_error(std::string("bench mod has no ") + name);
    }
    std::vector<T> out(stat.size);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive, name, 0), zip_fclose);
    if (!file || zip_fread(file.get(), out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) {
        throw std::runtime_error(std::string("cannot read ") + name);
    }
    return out;
}

} // namespace

BenchMod read_mod(const std::string& name) {
    const std::string path = (folder() / (name + ".nvm")).string();
    int error = 0;
    // The unique_ptr calls zip_close whether the function returns or throws.
    std::unique_ptr<zip_t, int (*)(zip_t*)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error), zip_close);
    if (!archive) {
        throw std::runtime_error("cannot open " + path);
    }
    BenchMod mod;
    mod.manifest = read_entry<char>(archive.get(), "mod.json");
    mod.symbols = read_entry<char>(archive.get(), "mod_syms.bin");
    mod.binary = read_entry<uint8_t>(archive.get(), "mod_binary.bin");
    return mod;
}

std::vector<Expectation> read_expectations(const std::string& name) {
    const std::filesystem::path path = folder() / (name + ".expected");
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::vector<Expectation> out;
    std::string line;
    // Each line holds a function name, four hexadecimal argument words, optional sig= and mode=
    // tokens, then "->" and one or more hexadecimal result words. For example, "add 1 2 0 0 -> 3"
    // gives args {1,2,0,0} and results {3}. Blank lines are skipped.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Expectation e;
        std::string arrow, value;
        if (!(words >> e.function)) {
            continue;
        }
        for (uint32_t& arg : e.args) {
            words >> value;
            arg = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        }
        // Tokens before "->" other than sig= and mode= are ignored. The loop also stops at the end
        // of the line, and then arrow is not "->", so the check below throws.
        while (words >> arrow && arrow != "->") {
            if (arrow.rfind("sig=", 0) == 0) {
                e.signature = arrow.substr(4);
            } else if (arrow.rfind("mode=", 0) == 0) {
                e.rounding_mode = static_cast<uint32_t>(std::stoul(arrow.substr(5)));
            }
        }
        while (words >> value) {
            e.results.push_back(static_cast<uint32_t>(std::stoul(value, nullptr, 16)));
        }
        if (arrow != "->" || e.results.empty()) {
            throw std::runtime_error("bad expectation line: " + line);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<uint32_t> read_objdump_words(const std::string& file_name) {
    const std::filesystem::path path = folder() / file_name;
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    // " 808000a0 80800024 8080005c 80800068 80800070  ...$...\...h...p"
    std::vector<uint32_t> words;
    std::string line;
    while (std::getline(in, line)) {
        // Only objdump's data rows start with a space followed by a hex digit, so headers and
        // blank lines are skipped here.
        if (line.size() < 2 || line[0] != ' ' || !std::isxdigit(static_cast<unsigned char>(line[1]))) {
            continue;
        }
        // The first 45 characters hold the address and up to four 8-digit words: 9 characters for
        // the address, plus 9 for each word. The ASCII column after them is cut off. A token that
        // is not eight characters long ends the row.
        std::istringstream fields(line.substr(0, 45));
        std::string address, word;
        fields >> address;
        while (fields >> word) {
            if (word.size() != 8) {
                break;
            }
            words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return words;
}

} // namespace mips_bench
