#version 450
#extension GL_GOOGLE_include_directive : require
// Anti-aliased pixel scaling: sharp texel edges blended over one screen pixel.
#include "video_interface.glsl"

void main() {
    const vec2 P = inTexCoord * videoResolution;
    const vec2 f = floor(P + 0.5);
    const vec2 s = clamp((P - f) / fwidth(P) + f, f - 0.5, f + 0.5);
    const vec2 t = s / textureResolution;
    outColor = videoColor(t, (s / videoResolution) * vec2(fbWidth, fbHeight));
}
