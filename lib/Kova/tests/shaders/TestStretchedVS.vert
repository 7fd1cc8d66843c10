#version 450
// The full-screen triangle with uv running to 2 across the viewport, so that the right
// and bottom halves lie outside an image that ends at uv 1.
layout(location = 0) out vec2 outTexCoord;

void main() {
    const int i = gl_VertexIndex;
    const vec2 uv = vec2(i == 2 ? 2.0 : 0.0, i == 1 ? 2.0 : 0.0);
    gl_Position = vec4(2.0 * uv.x - 1.0, 2.0 * uv.y - 1.0, 1.0, 1.0);
    outTexCoord = uv * 2.0;
}
