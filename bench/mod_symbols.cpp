// Reading a large mod symbol file: 5,000 functions and 50,000 relocations in four
// sections, with exports for a fifth of the functions.
#include <n64vantor/code_context.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Four sections of 1250 functions make 5000 functions. Four sections of 12500 relocations make
// 50000 relocations.
constexpr uint32_t kSections = 4;
constexpr uint32_t kFuncsPerSection = 1250;
constexpr uint32_t kRelocsPerSection = 12500;
constexpr uint32_t kFuncSize = 0x40;

struct File {
    std::vector<char> symbols;
    std::vector<uint8_t> binary;
};

// Appends the four bytes of v in host byte order.
void put(std::vector<char>& out, uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

File make_file() {
    std::string strings;
    std::vector<std::pair<uint32_t, uint32_t>> export_names;
    // Every fifth function, i = 0, 5, ... 4995, gets a name, which makes 1000 exports. Names are
    // joined with no separator, so each pair records its offset and length.
    for (uint32_t i = 0; i < kSections * kFuncsPerSection; i += 5) {
        const std::string name = "mod_function_" + std::to_string(i);
        export_names.emplace_back(static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(name.size()));
        strings += name;
    }
    // Rounds the string table up to a multiple of four: a length of 5 becomes 8 and 8 stays 8.
    // This keeps the following words four-byte aligned.
    strings.resize((strings.size() + 3) & ~size_t(3));

    File file;
    std::vector<char>& out = file.symbols;
    out.assign({'N', '6', '4', 'V', 'S', 'Y', 'M', 'S'});
    put(out, 1);
    put(out, kSections);
    for (int i = 0; i < 4; i++) {
        put(out, 0);
    }
    put(out, static_cast<uint32_t>(export_names.size()));
    for (int i = 0; i < 3; i++) {
        put(out, 0);
    }
    put(out, static_cast<uint32_t>(strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());

    // 1250 functions of 0x40 bytes make 80000 bytes per section.
    const uint32_t section_size = kFuncsPerSection * kFuncSize;
    for (uint32_t s = 0; s < kSections; s++) {
        // Seven header words per section. For s = 2 the second and third are 160000 and 0x80827100
        // (0x80800000 + 0x27100).
        for (uint32_t v : {0u, s * section_size, 0x80800000 + s * section_size, section_size, 0u, kFuncsPerSection,
                           kRelocsPerSection}) {
            put(out, v);
        }
        for (uint32_t f = 0; f < kFuncsPerSection; f++) {
            // Functions tile the section with no gaps: function 1249 ends exactly at 80000.
            put(out, f * kFuncSize);
            put(out, kFuncSize);
        }
        for (uint32_t r = 0; r < kRelocsPerSection; r++) {
            // Offsets step by 4 up to 49996, inside the section. Types alternate between 5 and 6.
            // Targets step by 16 and wrap: r = 5000 gives 0. The last word sets the top bit over
            // section (s + r) % 4, so s = 1, r = 2 gives 0x80000003.
            put(out, (r * 4) % section_size);
            put(out, 5 + (r & 1));
            put(out, (r * 16) % section_size);
            put(out, 0x80000000u | ((s + r) % kSections));
        }
    }
    for (size_t e = 0; e < export_names.size(); e++) {
        // Export e points at function e * 5, matching the step of 5 used when the names were made.
        put(out, static_cast<uint32_t>(e * 5));
        put(out, export_names[e].first);
        put(out, export_names[e].second);
    }
    // The binary spans all four sections, 320000 bytes, every one set to 0x24.
    file.binary.assign(kSections * section_size, 0x24);
    return file;
}

void BM_ParseModSymbols(benchmark::State& state) {
    const File file = make_file();
    // An empty game section map is passed.
    const std::unordered_map<uint32_t, size_t> game_sections;
    for (auto _ : state) {
        // A fresh context each iteration makes every parse start empty.
        N64Vantor::CodeContext context;
        const auto result = N64Vantor::parse_mod_symbols(file.symbols, file.binary, game_sections, context);
        if (result != N64Vantor::ModSymbolsError::Good) {
            state.SkipWithError("the symbol file did not parse");
            break;
        }
        // Using the functions' storage keeps the parse from being dropped as unused.
        benchmark::DoNotOptimize(context.functions.data());
    }
    // Only the symbol file's bytes are counted, not the binary.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.symbols.size()));
}
BENCHMARK(BM_ParseModSymbols)->Unit(benchmark::kMillisecond);

} // namespace
