/*
 * Arranges equally sized camera images in a grid with captions and converts between window pixels
 * and positions inside an image. Changed sizes, counts or spacing mark the layout dirty, and
 * UpdateLayout then chooses the columns and the fit scale. The rectangle and hit-test methods only
 * read that result, so UpdateLayout has to run after a change. Pan and zoom leave the column
 * choice alone and enter when cell bounds are turned into window positions.
 */
#include "app/cameras/cCameraViewGrid.h"

#include <algorithm>
#include <cmath>

void cCameraViewGrid::SetWindowSize(int width, int height) {
    if (width == mWindowWidth && height == mWindowHeight) return;
    mWindowWidth = width;
    mWindowHeight = height;
    mDirty = true;
}

void cCameraViewGrid::SetImageSize(int width, int height) {
    if (width == mImageWidth && height == mImageHeight) return;
    mImageWidth = width;
    mImageHeight = height;
    mDirty = true;
}

void cCameraViewGrid::SetViewCount(int count) {
    if (count == mViewCount) return;
    mViewCount = count;
    mDirty = true;
}

void cCameraViewGrid::SetSpacing(int spacing) {
    if (spacing == mSpacing) return;
    mSpacing = spacing;
    mDirty = true;
}

// NaN is handled first because std::clamp would pass it through.
double cCameraViewGrid::ClampZoom(double zoom) {
    if (std::isnan(zoom)) return 1.0;
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

void cCameraViewGrid::SetPan(double x, double y) {
    mPanX = x;
    mPanY = y;
}

// Grows as a square root for small zooms and linearly above 0.6 * a, with a ceiling; both parts
// meet at 0.6 * a. For a 1280 wide image a is 0.5, and zoom 1.0 gives sqrt(0.3) + 0.7, about 1.25.
double cCameraViewGrid::CaptionScale(double z) const {
    const double a = 640.0 / (mImageWidth > 0 ? mImageWidth : 640);
    z = std::max(z, 0.2 * a);
    if (z < 0.6 * a) return std::sqrt(z);
    return std::sqrt(0.6 * a) + std::min(z - 0.6 * a, 5.0 * a);
}

void cCameraViewGrid::UpdateLayout() {
    if (mViewCount < 1 || mWindowWidth < 1 || mWindowHeight < 1) return;
    int caption = 34, radius = 7, footer = 0;
    if (mImageWidth > 832) {
        caption = 40;
        radius = 8;
    }
    // Runs before the dirty test because the caption size depends on the zoom, which does not mark
    // the layout dirty. At width 640 and zoom 1 the scale is about 1.17, so 34 becomes 28.
    const float s = static_cast<float>(CaptionScale(zoom));
    mCaptionHeight = static_cast<int>(static_cast<float>(caption) / s);
    mCaptionCornerRadius = static_cast<int>(static_cast<float>(radius) / s);
    mFooterHeight = static_cast<int>(static_cast<float>(footer) / s);
    const int cellHeight = mImageHeight + mFooterHeight + mCaptionHeight;
    if (!mDirty || cellHeight <= 0) return;
    const double aspect = static_cast<double>(mImageWidth) / cellHeight;

    int bestColumns = 0, bestRows = 0;
    double bestScore = 0;
    const double window = static_cast<double>(mWindowWidth) * mWindowHeight;
    for (int c = 1; c <= mViewCount; ++c) {
        // Rounds up: 5 views in 3 columns need 2 rows.
        const int r = (mViewCount + c - 1) / c;
        double h = static_cast<double>(mWindowHeight) / r;
        double w = h * aspect;
        if (c * w > mWindowWidth) {
            w = static_cast<double>(mWindowWidth) / c;
            h = aspect > 0 ? w / aspect : 0;
        }
        // The score is the share of the window that the cells cover, spacing ignored. Four 4:3
        // cells in 1600 x 900 score 0.75 with 2 columns and 0.59 with 3. On a tie the smaller
        // column count stays.
        const double score = w * h * mViewCount / window;
        if (score > bestScore) {
            bestScore = score;
            bestColumns = c;
            bestRows = r;
        }
    }
    // No candidate scored, for instance with a zero image width; the old layout stays and remains
    // dirty for the next call.
    if (bestColumns == 0) return;
    mColumns = bestColumns;
    mRows = bestRows;
    mDirty = false;
    mLayoutWidth = mColumns * mImageWidth + (mColumns - 1) * mSpacing;
    mLayoutHeight = mRows * cellHeight + (mRows - 1) * mSpacing;
    // Dividing by the zoom makes the margin 9 window pixels at the current zoom.
    const float margin = 9.0f / static_cast<float>(zoom);
    mFitScale = mWindowHeight / (mLayoutHeight + margin);
    if ((mLayoutWidth + margin) * mFitScale > mWindowWidth) mFitScale = mWindowWidth / (mLayoutWidth + margin);
}

// Bounds of the image alone, in unzoomed layout units; row r lies below r + 1 captions. With 640 x
// 480 images, 2 columns, spacing 4, caption 28 and no footer, cell 3 starts at 644, 540.
void cCameraViewGrid::CellBounds(int n, double& left, double& top, double& right, double& bottom) const {
    const int columns = std::max(mColumns, 1);
    const int c = n % columns, r = n / columns;
    left = static_cast<double>(mImageWidth + mSpacing) * c;
    top = static_cast<double>(r + 1) * mCaptionHeight +
          static_cast<double>(r) * (mFooterHeight + mImageHeight + mSpacing);
    right = left + mImageWidth;
    bottom = top + mImageHeight;
}

// Window position of the layout's top left corner. Snapping at zoom 1 puts it on whole pixels: a
// 801 wide window centres at 400, not 400.5.
void cCameraViewGrid::Corner(bool snap, double& x, double& y) const {
    const int halfWidth = mLayoutWidth / 2, halfHeight = mLayoutHeight / 2;
    if (snap && std::fabs(zoom - 1.0) < 0.000001) {
        x = std::trunc(mWindowWidth * 0.5 + mPanX) - halfWidth;
        y = std::trunc(mWindowHeight * 0.5 + mPanY) - halfHeight;
    } else {
        x = mWindowWidth * 0.5 + mPanX - halfWidth * zoom;
        y = mWindowHeight * 0.5 + mPanY - halfHeight * zoom;
    }
}

void cCameraViewGrid::CellRect(int n, double& left, double& top, double& right, double& bottom) const {
    double x, y, l, t, r, b;
    Corner(true, x, y);
    CellBounds(n, l, t, r, b);
    left = x + zoom * l;
    top = y + zoom * t;
    right = left + mImageWidth * zoom;
    bottom = top + mImageHeight * zoom;
}

// Values run from 0 to 1 across the image and go beyond that range for points outside it.
void cCameraViewGrid::ToCellCoordinates(int x, int y, int n, float& u, float& v) const {
    double cx, cy, l, t, r, b;
    Corner(false, cx, cy);
    CellBounds(n, l, t, r, b);
    const double a = cx + zoom * l, bTop = cy + zoom * t;
    const double w = mImageWidth * zoom, h = mImageHeight * zoom;
    u = static_cast<float>(w != 0 ? (x - a) / w : 0);
    v = static_cast<float>(h != 0 ? (y - bTop) / h : 0);
}

bool cCameraViewGrid::HitTest(int x, int y, int& cell, float& u, float& v) const {
    if (mViewCount < 1) return false;
    double cx, cy;
    Corner(false, cx, cy);
    const double w = mImageWidth * zoom, h = mImageHeight * zoom;
    for (int n = 0; n < mViewCount; ++n) {
        double l, t, r, b;
        CellBounds(n, l, t, r, b);
        const double a = cx + zoom * l, top = cy + zoom * t;
        // Strict comparisons exclude the image's border, and captions and gaps never hit. They
        // also fail for an empty image, so the divisions below have non-zero divisors.
        if (a < x && x < a + w && top < y && y < top + h) {
            cell = n;
            u = static_cast<float>((x - a) / w);
            v = static_cast<float>((y - top) / h);
            return true;
        }
    }
    return false;
}

// Largest scale at which the picture fits the cell both ways: 640 x 960 in a 640 x 480 cell starts
// at 1.0 and drops to 0.5.
double cCameraViewGrid::ImageFitScale(double width, double height) const {
    if (width <= 0 || height <= 0) return 1.0;
    double s = mImageWidth / width;
    if (height * s > mImageHeight) s = mImageHeight / height;
    return s;
}
