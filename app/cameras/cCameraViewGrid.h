#pragma once

// The geometry behind the 2-D camera view: a grid of cells, one per camera,
// each an image area with a caption band above it. From the number of views,
// the window size, the image size, the spacing, the zoom and the pan it
// chooses the column count, places every cell in the window, sizes the
// caption bands for the zoom, finds the cell under a window point and the
// zoom at which the whole grid fits. It draws nothing.
//
// Window coordinates: pixels, x right, y down, origin at the top-left corner.
// Grid units: pixels of the image size before zoom (d units cover d x zoom
// window pixels). Plain object; one per camera view window, GUI thread.

class cCameraViewGrid {
public:
    // Each marks the layout dirty only when a value really changes.
    void SetWindowSize(int width, int height);
    void SetImageSize(int width, int height);
    void SetViewCount(int count);
    void SetSpacing(int spacing);
    // Never marks the layout dirty.
    void SetPan(double x, double y);

    // Caption sizes for the zoom; when dirty also columns, rows, layout size
    // and fit scale. Without views or with a window under 1 pixel: nothing.
    void UpdateLayout();
    // The divisor of the caption sizes at zoom z.
    double CaptionScale(double z) const;
    // Image rectangle of cell n in grid units from the grid's top-left corner.
    void CellBounds(int n, double& left, double& top, double& right, double& bottom) const;
    // Image rectangle of cell n in window pixels (zoom and pan; whole pixels
    // at zoom 1).
    void CellRect(int n, double& left, double& top, double& right, double& bottom) const;
    // The cell whose image holds the window point strictly inside, with the
    // point's fractions of that image (0 left/top .. 1 right/bottom).
    bool HitTest(int x, int y, int& cell, float& u, float& v) const;
    // The same fractions for cell n, inside or not.
    void ToCellCoordinates(int x, int y, int n, float& u, float& v) const;
    // Scale at which an image of that size fits the cell's image area.
    double ImageFitScale(double width, double height) const;

    int ViewCount() const { return mViewCount; }
    int Spacing() const { return mSpacing; }
    int WindowWidth() const { return mWindowWidth; }
    int WindowHeight() const { return mWindowHeight; }
    int ImageWidth() const { return mImageWidth; }
    int ImageHeight() const { return mImageHeight; }
    bool Dirty() const { return mDirty; }
    int LayoutWidth() const { return mLayoutWidth; }
    int LayoutHeight() const { return mLayoutHeight; }
    int Rows() const { return mRows; }
    int Columns() const { return mColumns; }
    double FitScale() const { return mFitScale; }
    double PanX() const { return mPanX; }
    double PanY() const { return mPanY; }
    int CaptionHeight() const { return mCaptionHeight; }
    int CaptionCornerRadius() const { return mCaptionCornerRadius; }
    int FooterHeight() const { return mFooterHeight; }

    // Window pixels per grid unit; writing it does not mark the layout dirty.
    double zoom = 1.0;

    // The zoom range the views keep to, so that cell arithmetic stays finite:
    // a zoom outside it is brought to its nearer end, one that is not a
    // number becomes 1.
    static constexpr double kMinZoom = 0.001;
    static constexpr double kMaxZoom = 1000.0;
    static double ClampZoom(double zoom);

private:
    // The grid's top-left corner in window pixels; snapped to whole pixels
    // at zoom 1 when snap is true.
    void Corner(bool snap, double& x, double& y) const;

    int mViewCount = 0;
    int mSpacing = 0;
    int mWindowWidth = 0;
    int mWindowHeight = 0;
    int mImageWidth = 0;
    int mImageHeight = 0;
    bool mDirty = true;
    int mLayoutHeight = 0;
    int mLayoutWidth = 0;
    int mRows = 0;
    int mColumns = 0;
    double mFitScale = 1.0;
    double mPanX = 0;
    double mPanY = 0;
    int mCaptionHeight = 120;
    int mCaptionCornerRadius = 14;
    int mFooterHeight = 14;
};
