// The prediction scheme's eight-lane sum and rows against the vector operations they
// stand for, on random registers.
#include "asp_predict.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using rsp::VectorUnit;
namespace el = rsp::el;

// Register numbers shared by the scheme and its reference sequence; kRows is the first of eight
// consecutive registers, kRows to kRows + 7.
constexpr int kHigh = 11, kLow = 12, kA = 9, kB = 10, kHist = 4, kRows = 16, kInput = 6;

void randomize(VectorUnit& vu, std::mt19937& rng) {
    // A quarter of the lanes (rng() % 4 == 0) take one of these edge values so that saturation and
    // sign cases turn up often.
    constexpr int16_t kEdges[] = {-0x8000, 0x7FFF, -1, 0, 1};
    for (auto& r : vu.v)
        for (auto& e : r.e) e = rng() % 4 == 0 ? kEdges[rng() % 5] : static_cast<int16_t>(rng());
    // The arithmetic shift right by 16 leaves a sign-extended 48-bit value, which set_acc keeps
    // whole.
    for (int i = 0; i < 8; i++) vu.set_acc(i, static_cast<int64_t>(uint64_t(rng()) << 32 | rng()) >> 16);
}

void expect_same(const VectorUnit& a, const VectorUnit& b, const char* what) {
    for (int r = 0; r < 32; r++)
        for (int i = 0; i < 8; i++) ASSERT_EQ(a.v[r].e[i], b.v[r].e[i]) << what << " register " << r << " lane " << i;
    for (int i = 0; i < 8; i++) ASSERT_EQ(a.acc(i), b.acc(i)) << what << " accumulator lane " << i;
}

TEST(AspPrediction, SumEqualsTheMultiplyAccumulateSequence) {
    std::mt19937 rng(17);
    for (int round = 0; round < 2000; round++) {
        VectorUnit vu{};
        randomize(vu, rng);
        VectorUnit ops = vu;
        // p_lane runs 0, 2, 4, 6, so p_lane + 1 stays a valid lane.
        const int p_lane = 2 * (round % 4);
        rsp::asp::prediction_sum(vu, kHigh, kLow, kA, kB, kHist, p_lane, kRows, kInput);
        ops.vmudh(kHigh, kA, kHist, el::lane(p_lane));
        ops.vmadh(kHigh, kB, kHist, el::lane(p_lane + 1));
        for (int j = 0; j < 8; j++) ops.vmadh(kHigh, kRows + j, kInput, el::lane(j));
        ops.vsar(kHigh, rsp::AccPart::high);
        ops.vsar(kLow, rsp::AccPart::middle);
        expect_same(vu, ops, "prediction sum");
    }
}

TEST(AspPrediction, RowsShiftTheSecondLineBehindTheWeight) {
    std::mt19937 rng(18);
    VectorUnit vu{};
    randomize(vu, rng);
    const int16_t weight = 0x0800;
    VectorUnit lanes = vu;
    rsp::asp::prediction_rows(vu, kRows, kB, weight);
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) lanes.v[kRows + j].e[i] = i < j ? 0 : i == j ? weight : lanes.v[kB].e[i - 1 - j];
    expect_same(vu, lanes, "rows");
}

} // namespace
