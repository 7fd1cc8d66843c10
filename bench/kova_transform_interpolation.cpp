// Interpolation of a game frame's world transforms for one displayed frame: each matched
// transform is decomposed once per game frame, then blended and composed at the frame's
// weight, as the upload channels do.
#include <kova/transform_math.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int TransformCount = 5000;

Kova::float4x4 transform(int i, float time) {
    const float angle = 0.001f * float(i) + time;
    Kova::float4x4 m = Kova::mul(Kova::rotationMatrixX(angle), Kova::rotationMatrixY(angle * 0.5f));
    for (int r = 0; r < 3; r++) {
        m[r] = m[r] * (1.0f + 0.1f * float(i % 7));
    }
    m[3] = {float(i % 100), time * 10.0f, float(i / 100), 1.0f};
    return m;
}

void BM_InterpolateWorldTransforms(benchmark::State& state) {
    std::vector<Kova::float4x4> prev(TransformCount), cur(TransformCount);
    std::vector<Kova::TransformInterpolation> records(TransformCount);
    for (int i = 0; i < TransformCount; i++) {
        prev[i] = transform(i, 0.0f);
        cur[i] = transform(i, 0.05f);
        records[i].reset();
        records[i].decompositionStep(prev[i], true);
    }
    std::vector<Kova::float4x4> blended(TransformCount);
    for (auto _ : state) {
        for (int i = 0; i < TransformCount; i++) {
            Kova::TransformInterpolation& record = records[i];
            record.positionStep(prev[i], cur[i], 2);
            record.rotationScaleSkewStep(prev[i], cur[i], 2, 2, 2);
            record.perspectiveStep(0);
            record.decompositionStep(cur[i], true);
            blended[i] = record.blend(0.5f, prev[i], cur[i]);
        }
        benchmark::DoNotOptimize(blended.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * TransformCount);
}
BENCHMARK(BM_InterpolateWorldTransforms)->Unit(benchmark::kMillisecond);

} // namespace
