#version 450
// One triangle that covers the viewport, from the vertex index alone; uv (0, 0) is the
// top-left corner.
layout(location = 0) out vec2 outTexCoord;

void main() {
    const int i = gl_VertexIndex;
    const vec2 uv = vec2(i == 2 ? 2.0 : 0.0, i == 1 ? 2.0 : 0.0);
    // Vulkan's clip space has y pointing down.
    gl_Position = vec4(2.0 * uv.x - 1.0, 2.0 * uv.y - 1.0, 1.0, 1.0);
    outTexCoord = uv;
}
