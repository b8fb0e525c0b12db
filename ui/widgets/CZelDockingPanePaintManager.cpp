/*
 * Draws docked panes, their captions, splitters and the floating frame, mostly as flat fills in
 * which later ones cover earlier ones. RefreshMetrics sets the caption font and height, and the
 * drawing and layout methods all build on that height, so it has to run before them. ClientMargins
 * and CaptionSpace report the room that callers must leave free for what DrawPane paints. The
 * drawing methods are const and get the pane's state passed in.
 */
#include "ui/widgets/CZelDockingPanePaintManager.h"

#include "ui/widgets/CZelTabPaintManager.h"
#include "ui/widgets/ZelColors.h"
#include "ui/widgets/ZelPaint.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

using ZelPaint::Bottom;
using ZelPaint::Right;

namespace {

constexpr int kCaptionInset = 3;
constexpr int kCaptionButtonWidth = 16;
constexpr int kMinimumTabRowHeight = 24;

}  // namespace

// A virtual call in a constructor runs this class's version, so a derived class with its own
// metrics has to call RefreshMetrics itself.
CZelDockingPanePaintManager::CZelDockingPanePaintManager() { RefreshMetrics(); }

// Defined here, where CZelTabPaintManager is a complete type, as the unique_ptr needs for deleting
// it.
CZelDockingPanePaintManager::~CZelDockingPanePaintManager() = default;

void CZelDockingPanePaintManager::RefreshMetrics() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setHintingPreference(QFont::PreferDefaultHinting);
    mCaptionFont = font;
    // A font height of 15 gives 23, raised to 24, and a caption of 28; a font height of 18 gives
    // 26 and a caption of 30. The font must be final before it is measured.
    const int tabRow = std::max(QFontMetrics(mCaptionFont).height() + 8, kMinimumTabRowHeight);
    mCaptionHeight = tabRow + 4;
}

// Takes ownership and destroys the previous manager, so pointers obtained earlier from
// TabPaintManager() become invalid. Null leaves no manager.
void CZelDockingPanePaintManager::SetTabPaintManager(std::unique_ptr<CZelTabPaintManager> manager) {
    mTabPaintManager = std::move(manager);
}

void CZelDockingPanePaintManager::DrawPane(QPainter& painter, const PaneState& pane, const QRect& r) const {
    ZelPaint::Fill(painter, r, ZelColors::PaneBackground);
    if (!pane.showsTabs && pane.hasCaption) DrawCaption(painter, r, pane.title, pane.active, pane.closeButton);
    // A pane alone in a floating frame gets no lines, since that frame has its own border. Tabs
    // inside a floating frame do get them, unless the selected pane floats.
    const bool frame = (pane.showsTabs || !pane.inFloatingFrame) && !pane.selectedPaneFloating;
    if (!frame) return;
    const int left = r.x();
    const int right = Right(r);
    const int bottom = Bottom(r);
    const int top = r.y() + mCaptionHeight;
    // The vertical lines start below the caption height, even when no caption was drawn, and stop
    // two rows early to leave room for the two horizontal ones.
    const int h = bottom - 2 - top;
    ZelPaint::Fill(painter, left, top, 1, h, ZelColors::FrameOuter);
    ZelPaint::Fill(painter, left + 1, top, 1, h, ZelColors::FrameInner);
    ZelPaint::Fill(painter, right - 2, top, 1, h, ZelColors::FrameInner);
    ZelPaint::Fill(painter, right - 1, top, 1, h, ZelColors::FrameOuter);
    ZelPaint::Fill(painter, left + 1, bottom - 2, right - left - 2, 1, ZelColors::FrameShadow);
    ZelPaint::Fill(painter, left + 1, bottom - 1, right - left - 2, 1, ZelColors::FrameLight);
}

QRect CZelDockingPanePaintManager::CloseButtonRect(const QRect& rect) const {
    const QRect inner = rect.adjusted(kCaptionInset, 0, -kCaptionInset, 0);
    // The button is centred vertically and shrinks only in height: a 28-pixel band gives a side of
    // 16 at offset 6, a 10-pixel band a side of 10 at offset 0.
    const int side = std::min(kCaptionButtonWidth, inner.height());
    return QRect(Right(inner) - kCaptionButtonWidth, inner.y() + (inner.height() - side) / 2,
                 kCaptionButtonWidth, side);
}

void CZelDockingPanePaintManager::DrawCaption(QPainter& painter, const QRect& rect, const QString& title,
                                              bool active, bool closeButton) const {
    const QRect caption(rect.x(), rect.y(), rect.width(), mCaptionHeight);
    // Without the desktop's caption style the flat fill is the caption.
    ZelPaint::Fill(painter, caption, ZelColors::Caption);
    QRect content = caption.adjusted(kCaptionInset, 0, -kCaptionInset, 0);
    const QColor text = active && mHighlightActiveCaption ? ZelColors::HighlightedText : ZelColors::Text;
    if (closeButton) {
        // The close glyph: a cross in the caption's text colour.
        const QRect button = CloseButtonRect(caption);
        const int cx = button.x() + button.width() / 2;
        const int cy = button.y() + button.height() / 2;
        // Two diagonals of seven pixels that cross at the centre.
        for (int i = -3; i <= 3; ++i) {
            ZelPaint::Fill(painter, cx + i, cy + i, 1, 1, text);
            ZelPaint::Fill(painter, cx + i, cy - i, 1, 1, text);
        }
        // The right edge of a QRect is inclusive, so one column stays free between the title area
        // and the button.
        content.setRight(button.x() - 2);
    }
    // Saving and restoring keeps the caption's font and pen from leaking into the caller's later
    // drawing.
    painter.save();
    painter.setFont(mCaptionFont);
    painter.setPen(text);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(mCaptionFont).elidedText(title, Qt::ElideRight, content.width()));
    painter.restore();
}

// The 2 pixels match the line pairs DrawPane puts at the left, right and bottom. The top is 0
// because CaptionSpace accounts for the caption.
QMargins CZelDockingPanePaintManager::ClientMargins(bool hostsDialog, bool inFloatingFrame) const {
    if (hostsDialog || inFloatingFrame) return QMargins();
    return QMargins(2, 0, 2, 2);
}

// Inside a floating frame the frame shows the caption, so the pane reserves no room for a second
// one.
int CZelDockingPanePaintManager::CaptionSpace(const PaneState& pane) const {
    if (pane.showsTabs || !pane.hasCaption || pane.inFloatingFrame) return 0;
    return mCaptionHeight;
}

void CZelDockingPanePaintManager::DrawFloatingFrame(QPainter& painter, const QRect& r, bool hostsDialog,
                                                    const QString& title, bool active) const {
    const int left = r.x();
    const int top = r.y();
    const int right = Right(r);
    const int bottom = Bottom(r);
    // The black side and bottom bands below the caption.
    ZelPaint::Fill(painter, left, top + mCaptionHeight, 3, bottom - top, ZelColors::Black);
    ZelPaint::Fill(painter, right - 1, top + mCaptionHeight, 3, bottom - top, ZelColors::Black);
    ZelPaint::Fill(painter, left, bottom - 3, right - left, 3, ZelColors::Black);
    if (hostsDialog) {
        // A plain 3-pixel black border: all of the rectangle but its inside.
        ZelPaint::Fill(painter, left, top, right - left, 3, ZelColors::Black);
        ZelPaint::Fill(painter, left, bottom - 3, right - left, 3, ZelColors::Black);
        ZelPaint::Fill(painter, left, top, 3, bottom - top, ZelColors::Black);
        ZelPaint::Fill(painter, right - 3, top, 3, bottom - top, ZelColors::Black);
        return;
    }
    // Drawn after the black bands so that it covers them where they meet. Its lower edge is the
    // 5-pixel border plus the caption, 33 for a height of 28, which is where the frame's client
    // begins.
    const QRect band = ZelPaint::FromEdges(left, top, right, top + mCaptionHeight + 5);
    ZelPaint::Fill(painter, band, ZelColors::Caption);
    // The caption content: the band inside the frame's 5-pixel border.
    DrawCaption(painter, QRect(left + 5, top + 5, right - left - 10, mCaptionHeight), title, active, true);
}

void CZelDockingPanePaintManager::DrawSplitter(QPainter& painter, const QRect& rect) const {
    ZelPaint::Fill(painter, rect, ZelColors::Caption);
}
