#version 450
// Writes value[i] = i * multiplier + offset for every element of the buffer.
layout(local_size_x = 64) in;
layout(set = 0, binding = 0) buffer Values { uint value[]; };
layout(push_constant) uniform Constants { uint multiplier; uint offset; uint count; };
layout(constant_id = 0) const uint extra = 0;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < count) {
        value[i] = i * multiplier + offset + extra;
    }
}
