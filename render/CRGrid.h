#pragma once

// CRGrid: the floor grid of the capture volume, a square of 0.2 m cells centred
// on the origin with brighter lines every metre, a brighter border and centre
// cross, and the axis letters 1 m from the origin. In an orthographic view
// looking straight along x or z the grid turns to face the viewer and is drawn
// over the scene. Size, colour, opacity and handedness are read from the
// application every frame. GUI thread only.

#include "render/CRenderable.h"
#include "render/DXVertexLayouts.h"

#include <vector>

class CRGrid : public CRenderable {
public:
    CRGrid();
    ~CRGrid() override;

    int RenderableType() override { return 2; }
    // 1 when the view looks exactly along x, y or z, else 2 (the letters).
    int PassCount(CDXView* view) override;
    void Render(CDXView* view, int pass) override;

    // Builds the letter quads and loads the label atlas (resource 206); false
    // when the atlas cannot be loaded.
    bool Create();
    // Writes the two letter quads of a layout (0, or the orthographic view code
    // 1 to 4 of a turned view) for the handedness, and remembers both.
    void BuildLabels(int layout, bool rightHanded);
    // Rebuilds the line list for size n and colour when either changed.
    void BuildLines(int size, const float colour[4]);

    // The line list, two vertices per line.
    const std::vector<DXColourVertex>& Lines() const { return mLines; }
    const DXMeshVertex (&LetterQuads() const)[2][4] { return mLetters; }
    // The turn of a view facing the grid: 0 none, else its view code 1 to 4.
    static int TurnedLayout(CDXView* view);

    CDXTexture* LabelAtlas = nullptr;

private:
    int mSize = 0;
    int mAlpha255 = 1;
    float mColour[4] = {};
    std::vector<DXColourVertex> mLines;
    DXMeshVertex mLetters[2][4] = {};
    int mLayout = 0;
    bool mRightHanded = true;
};
