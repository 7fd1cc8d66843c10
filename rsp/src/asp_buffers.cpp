// Parameter commands and the commands that move sample data.
#include "asp_state.h"

#include <cstring>

namespace rsp::asp {

// The top byte of w1 picks a 4-byte segment slot, and the low 24 bits are stored there. For
// example, w1 0x03123456 stores 0x123456 at kSegments + 12.
Flow set_segment(Asp& a) {
    dmem_write_u32(layout::kSegments + 4 * (a.w1() >> 24), a.w1() & 0xFFFFFF);
    return Flow::Loop;
}

// With the aux flag, the three halves become the right dry, left wet and right wet buffers.
// Otherwise they become in, out and count, and the count is stored as given rather than through
// buffer_address.
Flow set_buffers(Asp& a) {
    const uint32_t first = a.w0() & 0xFFFF;
    const uint32_t second = a.w1() >> 16;
    const uint32_t third = a.w1() & 0xFFFF;
    if (a.flags() & flag::kAux) {
        dmem_write_u16(param::kDryRight, static_cast<uint16_t>(buffer_address(first)));
        dmem_write_u16(param::kWetLeft, static_cast<uint16_t>(buffer_address(second)));
        dmem_write_u16(param::kWetRight, static_cast<uint16_t>(buffer_address(third)));
    } else {
        dmem_write_u16(param::kIn, static_cast<uint16_t>(buffer_address(first)));
        dmem_write_u16(param::kOut, static_cast<uint16_t>(buffer_address(second)));
        dmem_write_u16(param::kCount, static_cast<uint16_t>(third));
    }
    return Flow::Loop;
}

// The flags choose one of four targets. Aux sets the dry and wet gains. The volume flag sets one
// side's starting volume. The left flag sets the left target and the two halves of its rate.
// Otherwise the right target is set and all of w1 becomes its rate.
Flow set_volume(Asp& a) {
    const uint32_t flags = a.flags();
    const auto value = static_cast<uint16_t>(a.w0());
    const auto high = static_cast<uint16_t>(a.w1() >> 16);
    const auto low = static_cast<uint16_t>(a.w1());
    if (flags & flag::kAux) {
        dmem_write_u16(param::kDryGain, value);
        dmem_write_u16(param::kWetGain, low);
    } else if (flags & flag::kVolume) {
        dmem_write_u16((flags & flag::kLeft) ? param::kVolLeft : param::kVolRight, value);
    } else if (flags & flag::kLeft) {
        dmem_write_u16(param::kTargetLeft, value);
        dmem_write_u16(param::kRateLeftHigh, high);
        dmem_write_u16(param::kRateLeftLow, low);
    } else {
        dmem_write_u16(param::kTargetRight, value);
        dmem_write_u32(param::kRateRight, a.w1());
    }
    return Flow::Loop;
}

// adpcm_decode reads this address back when its loop flag is set.
Flow set_loop(Asp& a) {
    dmem_write_u32(param::kLoopAddr, a.segmented(a.w1()));
    return Flow::Loop;
}

// A zero count skips the DMA, since the length passed is count minus one.
Flow load_buffer(Asp& a) {
    const uint32_t count = dmem_read_u16(param::kCount);
    if (count != 0) {
        a.dma_in(dmem_read_u16(param::kIn), a.segmented(a.w1()), count - 1);
    }
    return Flow::Loop;
}

Flow save_buffer(Asp& a) {
    const uint32_t count = dmem_read_u16(param::kCount);
    if (count != 0) {
        a.dma_out(dmem_read_u16(param::kOut), a.segmented(a.w1()), count - 1);
    }
    return Flow::Loop;
}

Flow load_adpcm_table(Asp& a) {
    // No test of the length: 0 gives the length register -1, which moves nothing.
    a.dma_in(layout::kAdpcmTable, a.segmented(a.w1()), (a.w0() & 0xFFFF) - 1);
    return Flow::Loop;
}

namespace {

// A word-aligned group of 16 bytes that does not wrap: the same bytes in host order.
bool whole_group(uint32_t addr) {
    // Groups that fail this test go byte by byte through dmem_byte.
    return (addr & 3) == 0 && (addr & kDmemMask) <= kDmemSize - 16;
}

} // namespace

Flow clear_buffer(Asp& a) {
    const uint32_t addr = buffer_address(a.w0() & 0xFFFF);
    const uint32_t count = a.w1() & 0xFFFF;
    // Counts round up to whole 16-byte groups. A count of 20 clears 32 bytes, and 0 clears
    // nothing.
    const uint32_t groups = (count + 15) / 16;
    for (uint32_t k = 0; k < groups; k++) {
        const uint32_t at = addr + 16 * k;
        if (whole_group(at)) {
            std::memset(dmem + (at & kDmemMask), 0, 16);
            continue;
        }
        for (uint32_t j = 0; j < 16; j++) dmem_byte(dmem, at + j) = 0;
    }
    return Flow::Loop;
}

Flow dmem_move(Asp& a) {
    const uint32_t src = buffer_address(a.w0() & 0xFFFF);
    const uint32_t dst = buffer_address(a.w1() >> 16);
    const uint32_t count = a.w1() & 0xFFFF;
    // Groups move forward in order. With src 0x100, dst 0x110 and count 32, group 1 reads bytes
    // that group 0 has just written, so the first 16 bytes appear twice.
    const uint32_t groups = (count + 15) / 16;
    for (uint32_t k = 0; k < groups; k++) {
        const uint32_t from = src + 16 * k, to = dst + 16 * k;
        if (whole_group(from) && whole_group(to)) {
            // Read whole before written, as one group.
            const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + (from & kDmemMask)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dmem + (to & kDmemMask)), group);
            continue;
        }
        // The whole group is copied out before any byte is written, so a group that overlaps its
        // own destination still moves intact.
        uint8_t group[16];
        for (uint32_t j = 0; j < 16; j++) group[j] = dmem_byte(dmem, from + j);
        for (uint32_t j = 0; j < 16; j++) dmem_byte(dmem, to + j) = group[j];
    }
    return Flow::Loop;
}

} // namespace rsp::asp
