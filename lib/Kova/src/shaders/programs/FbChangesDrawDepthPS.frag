#version 450
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform FbChangesDrawCommonCB {
    uvec2 Resolution;
};
layout(set = 0, binding = 1) uniform texture2D gColor;
layout(set = 0, binding = 2) uniform texture2D gDepth;
layout(set = 0, binding = 3) uniform utexture2D gBoolean;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(inTexCoord * vec2(Resolution));
    if (texelFetch(gBoolean, p, 0).x == 0u) {
        discard;
    }
    gl_FragDepth = texelFetch(gDepth, p, 0).x;
    outColor = vec4(0.0);
}
