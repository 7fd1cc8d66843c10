#version 450
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
};
layout(set = 0, binding = 1) uniform texture2D gInput;

layout(location = 0) in vec2 inTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    const ivec2 p = ivec2(inTexCoord * uvScale + uvScroll);
    outColor = texelFetch(gInput, p, 0);
}
