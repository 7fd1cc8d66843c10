#include <vantor/mods/rom_patch.h>

#include <cstring>
#include <optional>

namespace vantor::mods {
namespace {

constexpr size_t kFooterSize = 12;

class PatchReader {
public:
    explicit PatchReader(std::span<const uint8_t> patch) : patch_(patch) {}

    size_t position() const { return position_; }
    size_t remaining() const { return patch_.size() - position_; }
    const uint8_t* here() const { return patch_.data() + position_; }
    void skip(size_t count) { position_ += count; }

    // A variable-length number: seven bits a byte, low bits first, the last byte marked by
    // its top bit, each further byte adding the weight of its position.
    std::optional<uint64_t> number() {
        uint64_t value = 0;
        uint64_t shift = 1;
        while (position_ < patch_.size()) {
            const uint8_t byte = patch_[position_++];
            value += (byte & 0x7F) * shift;
            if (byte & 0x80) {
                return value;
            }
            shift <<= 7;
            value += shift;
        }
        return std::nullopt;
    }

private:
    std::span<const uint8_t> patch_;
    size_t position_ = 0;
};

// Adds the signed delta that `encoded` carries (bit 0 the sign, the rest the magnitude) to
// `offset`; false when the sum leaves the 64-bit range.
bool add_delta(int64_t& offset, uint64_t encoded) {
    const auto magnitude = static_cast<int64_t>(encoded >> 1);
    const int64_t delta = (encoded & 1) ? -magnitude : magnitude;
    return !__builtin_add_overflow(offset, delta, &offset);
}

} // namespace

BpsPatchResult apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                               std::vector<uint8_t>& target) {
    if (patch.size() < 4 || std::memcmp(patch.data(), "BPS1", 4) != 0) {
        return BpsPatchResult::InvalidPatch;
    }
    PatchReader reader(patch);
    reader.skip(4);
    const auto source_size = reader.number();
    const auto target_size = reader.number();
    const auto metadata_size = reader.number();
    if (!source_size || !target_size || !metadata_size || *metadata_size >= reader.remaining()) {
        return BpsPatchResult::InvalidPatch;
    }
    reader.skip(static_cast<size_t>(*metadata_size));
    if (*source_size != source.size()) {
        return BpsPatchResult::WrongSource;
    }
    // The declared size bounds the output: an action that would pass it is malformed.
    if (*target_size > kMaxBpsTargetSize) {
        return BpsPatchResult::InvalidPatch;
    }
    const size_t limit = static_cast<size_t>(*target_size);
    std::vector<uint8_t> output;
    output.reserve(limit);
    int64_t source_offset = 0;
    int64_t target_offset = 0;

    while (reader.remaining() > kFooterSize) {
        const auto word = reader.number();
        if (!word) {
            return BpsPatchResult::InvalidPatch;
        }
        const uint64_t length = (*word >> 2) + 1;
        if (length > limit - output.size()) {
            return BpsPatchResult::InvalidPatch;
        }
        switch (*word & 3) {
        case 0: { // SourceRead: the source bytes at the output's own position
            const size_t at = output.size();
            if (at > source.size() || length > source.size() - at) {
                return BpsPatchResult::InvalidPatch;
            }
            output.insert(output.end(), source.begin() + at, source.begin() + at + length);
            break;
        }
        case 1: { // TargetRead: bytes from the patch itself
            if (length > reader.remaining()) {
                return BpsPatchResult::InvalidPatch;
            }
            output.insert(output.end(), reader.here(), reader.here() + length);
            reader.skip(static_cast<size_t>(length));
            break;
        }
        case 2: { // SourceCopy: source bytes from a moved offset
            const auto delta = reader.number();
            if (!delta || !add_delta(source_offset, *delta) || source_offset < 0 ||
                static_cast<uint64_t>(source_offset) > source.size() ||
                length > source.size() - static_cast<uint64_t>(source_offset)) {
                return BpsPatchResult::InvalidPatch;
            }
            const auto from = source.begin() + source_offset;
            output.insert(output.end(), from, from + length);
            source_offset += static_cast<int64_t>(length);
            break;
        }
        default: { // TargetCopy: earlier output, byte by byte (a run may repeat itself)
            const auto delta = reader.number();
            if (!delta || !add_delta(target_offset, *delta) ||
                static_cast<uint64_t>(target_offset) >= output.size()) {
                return BpsPatchResult::InvalidPatch;
            }
            for (uint64_t i = 0; i < length; i++) {
                output.push_back(output[static_cast<size_t>(target_offset++)]);
            }
            break;
        }
        }
    }
    if (reader.remaining() != kFooterSize) {
        return BpsPatchResult::InvalidPatch;
    }
    target = std::move(output);
    return BpsPatchResult::Good;
}

} // namespace vantor::mods
