// BPS patches: round trips through a small encoder of the format, the edge cases of the
// decoder, and patches that claim more than they hold.
#include <vantor/mods/rom_patch.h>

#include <gtest/gtest.h>

#include "bps_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rom_patch_test {

using vantor::mods::apply_bps_patch;
using vantor::mods::BpsPatchResult;
using Bytes = std::vector<uint8_t>;
using mods_test::PatchWriter;

// Fills count bytes with i*7+3 truncated to 8 bits, so neighbouring bytes differ and a misplaced
// block shows up; numbered(4) is {3, 10, 17, 24}, the values the repeat test expects.
Bytes numbered(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// Each case applies a patch to the same 32-byte source. The source_copy and target_copy offsets
// are relative to a cursor that starts at 0 and ends up at the end of each copy, as the expected
// targets below show.
TEST(BpsPatch, RoundTripsOfEveryAction) {
    const Bytes source = numbered(32);
    // Expected insertion: the first 8 source bytes, three new bytes, then the remaining 24. The
    // patch's source_copy(24, 8) moves the source cursor from 0 to 8 to fetch that tail.
    Bytes inserted(source.begin(), source.begin() + 8);
    inserted.insert(inserted.end(), {0xAA, 0xBB, 0xCC});
    inserted.insert(inserted.end(), source.begin() + 8, source.end());
    // Expected moved block: bytes 16..31, then 0..15. The first source_copy jumps the cursor to 16
    // and leaves it at 32, so the second needs -32 to get back to 0.
    Bytes moved(source.begin() + 16, source.end());
    moved.insert(moved.end(), source.begin(), source.begin() + 16);
    // Expected run: the literal {1, 2} followed by six bytes that target_copy(6, 0) reads from the
    // output while it is still writing them, so the pair repeats.
    Bytes run = {1, 2};
    run.insert(run.end(), {1, 2, 1, 2, 1, 2});
    const struct {
        const char* name;
        Bytes patch;
        Bytes target;
    } cases[] = {
        {"identity", PatchWriter(32, 32).source_read(32).finish(), source},
        {"insertion",
         PatchWriter(32, 35, "made by hand").source_read(8).target_read({0xAA, 0xBB, 0xCC}).source_copy(24, 8).finish(),
         inserted},
        {"moved block", PatchWriter(32, 32).source_copy(16, 16).source_copy(16, -32).finish(), moved},
        {"overlapping target copy", PatchWriter(32, 8).target_read({1, 2}).target_copy(6, 0).finish(), run},
        {"no actions", PatchWriter(32, 0).finish(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts non-empty, so each case shows that the patch replaces its contents
        // rather than appending to them.
        Bytes target = {0x55};
        ASSERT_EQ(apply_bps_patch(source, c.patch, target), BpsPatchResult::Good);
        EXPECT_EQ(target, c.target);
    }
}

// source_read(4) gives {3, 10, 17, 24}. target_copy(5, 3) then starts at output offset 3, and each
// byte it writes becomes the next one it reads, so it writes 24 five times for the declared 9
// bytes.
TEST(BpsPatch, TargetCopyRepeatsTheLastByte) {
    const Bytes source = numbered(4);
    Bytes target;
    ASSERT_EQ(apply_bps_patch(source, PatchWriter(4, 9).source_read(4).target_copy(5, 3).finish(), target),
              BpsPatchResult::Good);
    EXPECT_EQ(target, Bytes({3, 10, 17, 24, 24, 24, 24, 24, 24}));
}

TEST(BpsPatch, MalformedPatchesLeaveTheTargetAlone) {
    const Bytes source = numbered(16);
    // A valid patch with one stray zero byte after its footer.
    Bytes extra_byte = PatchWriter(16, 16).source_read(16).finish();
    extra_byte.push_back(0);
    // Drops the 12-byte footer of a patch with no actions, then adds an action byte without the
    // BPS end-of-number bit, followed by 12 zero bytes in the footer's place, so the number can
    // only run on into the footer.
    Bytes truncated_number = PatchWriter(16, 16).finish();
    truncated_number.resize(truncated_number.size() - 12);
    truncated_number.push_back(0x05); // an action word that never ends
    truncated_number.insert(truncated_number.end(), 12, 0);
    // An action word keeps its kind in its low two bits and its length minus one above them. So
    // (63 << 2) | 1 below is a target read of 64 literal bytes that the patch does not carry. In
    // the "target copy at the output's end" case, the target cursor moves to 2, where nothing has
    // been written yet.
    const struct {
        const char* name;
        Bytes patch;
        BpsPatchResult result;
    } cases[] = {
        {"only the magic", {'B', 'P', 'S', '1'}, BpsPatchResult::InvalidPatch},
        {"another magic", {'U', 'P', 'S', '1', 0x90, 0x90, 0x80}, BpsPatchResult::InvalidPatch},
        {"source one byte larger", PatchWriter(17, 16).source_read(16).finish(), BpsPatchResult::WrongSource},
        {"metadata past the end", [] {
             // After the magic, 0x90 and 0x90 encode source and target sizes of 16, and 0xFF
             // claims 127 metadata bytes that never follow.
             Bytes patch = {'B', 'P', 'S', '1', 0x90, 0x90, 0xFF};
             return patch;
         }(), BpsPatchResult::InvalidPatch},
        {"one byte after the footer", extra_byte, BpsPatchResult::InvalidPatch},
        {"source read past the source", PatchWriter(16, 17).source_read(17).finish(), BpsPatchResult::InvalidPatch},
        {"target read past the patch", PatchWriter(16, 64).number((63 << 2) | 1).finish(),
         BpsPatchResult::InvalidPatch},
        {"source copy before the source", PatchWriter(16, 4).source_copy(4, -1).finish(), BpsPatchResult::InvalidPatch},
        {"source copy past the source", PatchWriter(16, 4).source_copy(4, 13).finish(), BpsPatchResult::InvalidPatch},
        {"target copy of nothing yet", PatchWriter(16, 4).target_copy(4, 0).finish(), BpsPatchResult::InvalidPatch},
        {"target copy at the output's end", PatchWriter(16, 8).source_read(2).target_copy(4, 2).finish(),
         BpsPatchResult::InvalidPatch},
        {"a number that runs into the footer", truncated_number, BpsPatchResult::InvalidPatch},
        {"output past the declared size", PatchWriter(16, 15).source_read(16).finish(), BpsPatchResult::InvalidPatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pre-filled and compared afterwards, because a failed apply must not leave even a partial
        // output behind.
        Bytes target = {0x55};
        EXPECT_EQ(apply_bps_patch(source, c.patch, target), c.result);
        EXPECT_EQ(target, Bytes({0x55}));
    }
}

// A few bytes of patch must not make the program allocate without bound.
TEST(BpsPatch, HugeClaimsAreRefusedBeforeAnythingGrows) {
    const Bytes source = numbered(16);
    // 2^40 bytes, far beyond both the 16-byte source and the declared 16-byte target.
    const uint64_t huge = uint64_t{1} << 40;
    // The two overflow cases move a cursor by INT64_MAX twice. The second step would exceed the
    // signed 64-bit range, and the test expects the decoder to refuse it.
    const struct {
        const char* name;
        Bytes patch;
    } cases[] = {
        {"declared target over the bound", PatchWriter(16, vantor::mods::kMaxBpsTargetSize + 1).finish()},
        {"target copy of 2^40 bytes", PatchWriter(16, 16).target_read({1}).target_copy(huge, 0).finish()},
        {"source read of 2^40 bytes", PatchWriter(16, 16).source_read(huge).finish()},
        {"source offset overflow", PatchWriter(16, 16)
                                       .source_copy(1, INT64_MAX)
                                       .source_copy(1, INT64_MAX)
                                       .finish()},
        {"target offset overflow", PatchWriter(16, 16)
                                       .target_read({1})
                                       .target_copy(1, INT64_MAX)
                                       .target_copy(1, INT64_MAX)
                                       .finish()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty and must stay empty, which shows each refusal comes before the output is
        // resized.
        Bytes target;
        EXPECT_EQ(apply_bps_patch(source, c.patch, target), BpsPatchResult::InvalidPatch);
        EXPECT_TRUE(target.empty());
    }
}

} // namespace rom_patch_test
