// Pre-transformed coloured shapes, drawn over everything.

//@technique TechRenderColorQuad depth=off
//@vertex
layout(location = 0) in vec4 inPos;
layout(location = 3) in vec4 inColor;
out vec4 vColor;
void main() {
    gl_Position = ScreenToClip(inPos);
    vColor = inColor;
}
//@fragment
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
//@end
