// Pre-transformed textured quads, drawn over everything.

//@technique TechRenderQuad depth=off
//@vertex
layout(location = 0) in vec4 inPos;
layout(location = 2) in vec2 inTex0;
out vec2 vTex;
void main() {
    gl_Position = ScreenToClip(inPos);
    vTex = inTex0;
}
//@fragment
in vec2 vTex;
out vec4 outColor;
void main() { outColor = texture(g_QuadSampler, vTex); }
//@end

//@technique TechRenderQuadPt depth=off
//@vertex
layout(location = 0) in vec4 inPos;
layout(location = 2) in vec2 inTex0;
out vec2 vTex;
void main() {
    gl_Position = ScreenToClip(inPos);
    vTex = inTex0;
}
//@fragment
in vec2 vTex;
out vec4 outColor;
void main() { outColor = texture(g_QuadPointSampler, vTex); }
//@end
