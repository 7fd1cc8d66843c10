#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
};
layout(set = 0, binding = 1) readonly buffer LuminanceHistogramBuffer {
    uint LuminanceHistogram[];
};
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

shared uint histogramShared[64];

void main() {
    const uint i = gl_LocalInvocationIndex;
    const uint bin = LuminanceHistogram[i];
    histogramShared[i] = bin * i;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (i < stride) {
            histogramShared[i] += histogramShared[i + stride];
        }
        barrier();
    }
    if (i == 0u) {
        // Bin 0 holds the pixels too dark to count; with every pixel there the divisor is 1.
        const float average = float(histogramShared[0]) / max(float(pixelCount) - float(bin), 1.0) - 1.0;
        const float l = average / 62.0 * luminanceRange + minLuminance;
        float previous = imageLoad(LuminanceOutput, ivec2(0, 0)).x;
        if (isinf(previous) || isnan(previous)) {
            previous = 1.0;
        }
        const float result = previous + (l - previous) * (1.0 - exp(-timeDelta * tau));
        imageStore(LuminanceOutput, ivec2(0, 0), vec4(max(result, 0.000001)));
    }
}
