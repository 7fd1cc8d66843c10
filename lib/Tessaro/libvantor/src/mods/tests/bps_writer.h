#pragma once
// Writes patches in the BPS layout for tests: header numbers, metadata, actions, and a
// footer of three checksum words (which the decoder does not verify).
#include <cstdint>
#include <string>
#include <vector>

namespace mods_test {

class PatchWriter {
public:
    PatchWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = "") {
        bytes_ = {'B', 'P', 'S', '1'};
        number(source_size);
        number(target_size);
        number(metadata.size());
        bytes_.insert(bytes_.end(), metadata.begin(), metadata.end());
    }
    PatchWriter& number(uint64_t value) {
        for (;;) {
            const uint8_t low = value & 0x7F;
            value >>= 7;
            if (value == 0) {
                bytes_.push_back(low | 0x80);
                return *this;
            }
            bytes_.push_back(low);
            value--;
        }
    }
    PatchWriter& source_read(uint64_t length) { return action(0, length); }
    PatchWriter& target_read(const std::vector<uint8_t>& data) {
        action(1, data.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    PatchWriter& source_copy(uint64_t length, int64_t delta) { return action(2, length).number(signed_number(delta)); }
    PatchWriter& target_copy(uint64_t length, int64_t delta) { return action(3, length).number(signed_number(delta)); }
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> patch = bytes_;
        patch.insert(patch.end(), 12, 0xEE); // checksums are not verified
        return patch;
    }

    // The patch as the text of a mod file.
    std::string text() const {
        const std::vector<uint8_t> patch = finish();
        return std::string(patch.begin(), patch.end());
    }

private:
    PatchWriter& action(uint64_t command, uint64_t length) { return number(((length - 1) << 2) | command); }
    static uint64_t signed_number(int64_t delta) {
        return delta < 0 ? (static_cast<uint64_t>(-delta) << 1) | 1 : static_cast<uint64_t>(delta) << 1;
    }
    std::vector<uint8_t> bytes_;
};

} // namespace mods_test
