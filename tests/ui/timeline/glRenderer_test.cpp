// The graph renderer: the font file it bakes from, its debug log, and the
// dispatch of input to its objects.

#include "ui/timeline/glRenderer.h"

#include "tests/support/TempFolder.h"
#include "ui/timeline/CGLWnd.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An istreambuf_iterator on a file that did not open is at its end from the start, so a missing
// file reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(glRenderer, ReadsOnlyWholeFontsWithinTheLimit) {
    TarvexTest::TempFolder folder;
    std::vector<unsigned char> bytes;
    // This success fills bytes, so the first refused path below also proves that a failed read
    // empties what the vector held before.
    EXPECT_TRUE(glRenderer::ReadFontFile(glRenderer::DefaultFontPath(), bytes));
    EXPECT_FALSE(bytes.empty());
    const std::string junk = folder.Path() + "/junk.ttf";
    std::ofstream(junk) << "not a font at all, just some text";
    const std::string big = folder.Path() + "/big.ttf";
    {
        // The file starts as the real font and is padded by the limit itself, so it is over the
        // limit whatever the font's own size. The braces close the stream, and so flush it, before
        // the file is read.
        std::ofstream out(big, std::ios::binary);
        std::ifstream in(glRenderer::DefaultFontPath(), std::ios::binary);
        out << in.rdbuf();
        out << std::string(glRenderer::kMaxFontBytes, '\0');
    }
    const std::string truncated = folder.Path() + "/truncated.ttf";
    {
        std::ifstream in(glRenderer::DefaultFontPath(), std::ios::binary);
        std::string head(64, '\0');
        // The first 64 bytes of the real font look right on their own, so a check of the opening
        // bytes alone would accept this file.
        in.read(head.data(), 64);
        std::ofstream(truncated, std::ios::binary) << head;
    }
    for (const std::string& path : {folder.Path() + "/missing.ttf", junk, big, truncated, std::string()}) {
        EXPECT_FALSE(glRenderer::ReadFontFile(path, bytes)) << path;
        EXPECT_TRUE(bytes.empty()) << path;
    }
}

TEST(glRenderer, WithoutAFontTheGraphsDrawWithoutText) {
    CGLWnd wnd;
    wnd.resize(200, 100);
    wnd.show();
    // The renderer is made by the window's first frame; a second window's
    // renderer gets a missing font before its context starts.
    wnd.RenderNow(true);
    ASSERT_TRUE(wnd.IsGLReady());
    EXPECT_EQ(wnd.Renderer()->AtlasCount(), 2);
    int w = 0, h = 0;
    wnd.Renderer()->MeasureGlyph(w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);

    glRenderer bare;
    bare.SetFontPath("/nonexistent/font.ttf");
    // InitContext and DrawText need a current GL context, and bare has no window of its own, so it
    // borrows this one's.
    wnd.makeCurrent();
    // A missing font is not a failed start: the context comes up with no atlases.
    EXPECT_TRUE(bare.InitContext(&wnd));
    EXPECT_EQ(bare.AtlasCount(), 0);
    bare.MeasureGlyph(w, h);
    // w still holds the positive width measured above, so zero here shows that the call writes it
    // even without a font.
    EXPECT_EQ(w, 0);
    bare.DrawText(0, 0, "%s", "nothing drawn");
    wnd.doneCurrent();
}

// DrawText writes in the graph's small font, a 12-pixel character height: a
// capital H stands about 0.7 of that tall (the cap height of the Arial
// metrics), lower than in the 16-pixel atlas.
TEST(glRenderer, DrawTextUsesTheTwelvePixelFont) {
    CGLWnd wnd;
    wnd.resize(120, 60);
    wnd.show();
    wnd.RenderNow(true);
    ASSERT_TRUE(wnd.IsGLReady());
    glRenderer& renderer = *wnd.Renderer();
    wnd.makeCurrent();
    const int w = wnd.width(), h = wnd.height();
    // The rows a capital H lights, drawn by `draw`.
    const auto litRows = [&](const std::function<void()>& draw) {
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel and y runs upwards, matching the bottom-up rows that glReadPixels
        // returns.
        glOrtho(0, w, 0, h, 1, -1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        draw();
        glFinish();
        std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int rows = 0;
        for (int y = 0; y < h; ++y) {
            bool lit = false;
            // The text is white on black, so the red byte is enough; values up to 128 leave out
            // faint smoothed edges. With w = 120, pixel (3, 2) is at (2 x 120 + 3) x 4 = 972.
            for (int x = 0; x < w && !lit; ++x) lit = pixels[(static_cast<std::size_t>(y) * w + x) * 4] > 128;
            rows += lit ? 1 : 0;
        }
        return rows;
    };
    const int text = litRows([&] { renderer.DrawText(10, 20, "%s", "H"); });
    const int atlas = litRows([&] { renderer.DrawAtlasText(10, 20, 0, 1, 1, "%s", "H"); });
    wnd.doneCurrent();
    // At 12 pixels this is 0.7 x 12 = 8.4, so 8 or 9 lit rows pass.
    EXPECT_NEAR(text, 0.7 * glRenderer::kTextEmPixels, 1.0);
    EXPECT_LT(text, atlas);
}

TEST(glRenderer, LogsOnlyWhenOnAndAppends) {
    TarvexTest::TempFolder folder;
    // LogPath follows this variable, so it must be set before any path is asked for or line
    // logged.
    TarvexTest::ScopedEnvironmentVariable data("XDG_DATA_HOME", folder.Path());
    const std::string path = folder.Path() + "/Tarvex/glRenderer.log";
    EXPECT_EQ(glRenderer::LogPath(), path);
    {
        glRenderer renderer;
        renderer.Log("%s", "off");
        // With logging off, not even an empty file is created.
        EXPECT_FALSE(std::ifstream(path).good());
        renderer.SetLogging(true);
        renderer.Log("first %d", 1);
        renderer.Log("%s", "second %d");  // text is never a format
    }
    EXPECT_EQ(ReadAll(path), "first 1\nsecond %d\n");

    // A render numbers only the visible objects.
    CGLWnd wnd;
    wnd.resize(200, 100);
    wnd.show();
    wnd.RenderNow(true);
    ASSERT_TRUE(wnd.IsGLReady());
    glObject hidden;
    hidden.visible = false;
    glObject shown;
    // At the front, the hidden object comes before every other; if it used up a number, the log
    // would reach 2.
    wnd.Renderer()->Objects().insert(wnd.Renderer()->Objects().begin(), {&hidden, &shown});
    wnd.Renderer()->SetLogging(true);
    wnd.RenderNow(true);
    wnd.Renderer()->SetLogging(false);
    // The list holds plain pointers to locals that are destroyed before wnd, so they must come out
    // first. They are still the first two entries.
    wnd.Renderer()->Objects().erase(wnd.Renderer()->Objects().begin(), wnd.Renderer()->Objects().begin() + 2);
    const std::string log = ReadAll(path);
    // The file still holds the two lines from the first renderer, so the test searches it instead
    // of comparing the whole.
    EXPECT_NE(log.find("[Render] Render 3D Object : 0\n[Render] Render 3D Object : 1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Object : 2"), std::string::npos) << log;
}

// An object that takes every event and says so.
struct Probe : glObject {
    // The answer decides the dispatch: 0 passes an event on to the next object, 1 takes it and
    // ends the search.
    Probe(float x0, float x1, int answer) : mX0(x0), mX1(x1), mAnswer(answer) { mouseInput = keyInput = true; }
    void GetRect(float& x0, float& y0, float& x1, float& y1) const override {
        x0 = mX0;
        x1 = mX1;
        y0 = 0;
        y1 = 100;
    }
    int OnButtonDown(int, int, int y) override {
        lastY = y;
        ++downs;
        return mAnswer;
    }
    int OnMouseMove(int, int, int) override { return mAnswer; }
    int OnMouseEnter() override {
        ++enters;
        return 1;
    }
    int OnMouseLeave() override {
        ++leaves;
        return 0;
    }
    int OnKeyDown(int, int, int) override {
        ++keys;
        return mAnswer;
    }
    float mX0, mX1;
    int mAnswer;
    int downs = 0, enters = 0, leaves = 0, keys = 0, lastY = -1;
};

TEST(glRenderer, DispatchesToTheObjectsUnderThePointer) {
    glRenderer renderer;
    renderer.SetSize(200, 100);
    // At x = 100 all three overlap; at x = 10 only declines and never do.
    Probe declines(0, 200, 0), takes(50, 150, 1), never(0, 200, 1);
    renderer.Objects() = {&declines, &takes, &never};
    EXPECT_EQ(renderer.DispatchButtonDown(0, 100, 30), 1);
    EXPECT_EQ(renderer.PressedObject(), &takes);
    // 100 - 30 = 70, from the height given to SetSize.
    EXPECT_EQ(takes.lastY, 70);  // y measured upwards
    EXPECT_EQ(never.downs, 0);
    EXPECT_EQ(renderer.DispatchButtonDown(0, 10, 30), 1);
    // The new press replaces the pressed object although no release came between.
    EXPECT_EQ(renderer.PressedObject(), &never);
    renderer.DispatchMouseMove(0, 100, 30);
    EXPECT_EQ(renderer.HoverObject(), &takes);
    EXPECT_EQ(renderer.DispatchKeyDown(65, 0, 0), 1);
    // Keys go down the list as well: declines is asked and passes, and the key is taken before
    // never is reached.
    EXPECT_EQ(declines.keys, 1);
    EXPECT_EQ(never.keys, 0);
    // Outside every object: the hovered one is left.
    renderer.DispatchMouseMove(0, 500, 30);
    EXPECT_EQ(renderer.HoverObject(), nullptr);
    // Only the hovered object is told; declines lay under the pointer too but gets no leave.
    EXPECT_EQ(takes.leaves + declines.leaves, 1);
    // The probes are destroyed before the renderer, so its list must not keep pointers to them.
    renderer.Objects().clear();
}

}  // namespace
