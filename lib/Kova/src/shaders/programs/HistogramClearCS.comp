#version 450
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer LuminanceHistogramBuffer {
    uint LuminanceHistogram[];
};

void main() {
    // One word per thread, by its index in the whole dispatch.
    const uvec3 id = gl_GlobalInvocationID;
    const uint width = gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    const uint index = id.y * width + id.x;
    if (index < uint(LuminanceHistogram.length())) {
        LuminanceHistogram[index] = 0u;
    }
}
