#version 450
#extension GL_GOOGLE_include_directive : require
#include "video_interface.glsl"

void main() {
    const vec2 t = inTexCoord * videoResolution / textureResolution;
    outColor = videoColor(t, inTexCoord * vec2(fbWidth, fbHeight));
}
