/*
 * Checks how dialog controls follow a new dialog size, first for a single edge, then for whole
 * controls, then over a series of sizes. In mode 0 a near edge stays and a far edge moves by the
 * growth, mode 1 does the reverse, and mode 2 scales the edge by new size over reference size. The
 * layout takes its reference size when it is constructed and a control's rectangle when it is
 * added, so dialog and control need their geometry before those calls.
 */
#include "ui/widgets/CAnchorLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// One edge at position v along one axis, with the dialog's size there going from reference to
// size.
struct EdgeCase {
    const char* name;
    int v;
    int mode;
    bool farEdge;
    int reference;
    int size;
    int expected;
};

class AnchorEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(AnchorEdge, FollowsItsMode) {
    const EdgeCase& c = GetParam();
    EXPECT_EQ(CAnchorLayout::Item::EdgePosition(c.v, c.mode, c.farEdge, c.reference, c.size), c.expected);
}

// Shifts are not clamped: 50 + (100 - 200) gives -50. Scaled edges are cut to whole pixels, so 100
// * 451 / 300 = 150.33 becomes 150 and 3.5 becomes 3. For 13 at 22 to 44 the exact result is 26,
// but 13 / 22 rounded to a float and multiplied by 44 lands just below it and is cut to 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorEdge,
    ::testing::Values(EdgeCase{"Mode0LeftUnchanged", 10, 0, false, 200, 300, 10},
                      EdgeCase{"Mode0RightShifted", 50, 0, true, 200, 300, 150},
                      EdgeCase{"Mode1LeftShifted", 10, 1, false, 200, 300, 110},
                      EdgeCase{"Mode1RightUnchanged", 50, 1, true, 200, 300, 50},
                      EdgeCase{"UnknownModeActsAs0", 50, 7, true, 200, 300, 150},
                      EdgeCase{"ShrinkingShiftsBack", 50, 0, true, 200, 100, -50},
                      EdgeCase{"ScaledTruncatesInSinglePrecision", 100, 2, false, 300, 451, 150},
                      EdgeCase{"ScaledDoubledOnePixelShort", 13, 2, true, 22, 44, 25},
                      EdgeCase{"ScaledShrunk", 7, 2, false, 10, 5, 3},
                      // At the reference size a scaled edge stays put (the
                      // quotient alone would give 12).
                      EdgeCase{"ScaledAtReferenceStays13", 13, 2, true, 22, 22, 13},
                      EdgeCase{"ScaledAtReferenceStays7", 7, 2, false, 10, 10, 7},
                      // A zero reference cannot divide: the edge stays.
                      EdgeCase{"ZeroReferenceUnscaled", 40, 2, false, 0, 300, 40}),
    [](const auto& info) { return std::string(info.param.name); });

struct ControlCase {
    const char* name;
    int left, right;  // horizontal modes; top 0 and bottom 1 as the dialogs pass
    QSize size;
    QRect expected;
};

class AnchorControl : public ::testing::TestWithParam<ControlCase> {};

// A 200 x 100 dialog with a control at (20, 10) of 60 x 20.
TEST_P(AnchorControl, MovesTheControlForTheNewSize) {
    const ControlCase& c = GetParam();
    QWidget dialog;
    dialog.resize(200, 100);
    auto* control = new QWidget(&dialog);
    control->setGeometry(20, 10, 60, 20);
    CAnchorLayout layout(&dialog);
    // The modes go in as left, top, right, bottom. Top 0 and bottom 1 both hold their edge, so y
    // stays 10 and the height 20 even when the dialog grows to 150.
    CAnchorLayout::Item* item = layout.AddControl(control, c.left, 0, c.right, 1);
    EXPECT_EQ(item->Geometry(c.size.width(), c.size.height()), c.expected);
    layout.Resize(c.size.width(), c.size.height());
    // Geometry may return a negative width, but a widget's size cannot go below zero, so the
    // expected size is raised to 0 for the control itself.
    EXPECT_EQ(control->geometry(), QRect(c.expected.topLeft(), c.expected.size().expandedTo(QSize(0, 0))));
    // Back at the initial size every edge is where it started.
    layout.Resize(200, 100);
    EXPECT_EQ(control->geometry(), QRect(20, 10, 60, 20));
}

// The control's edges start at 20 and 80. With modes 2 and 0 at width 400 the left doubles to 40
// and the right moves to 280, which leaves 240. With 1 and 1 at width 100 the left moves to -80
// and the right stays at 80, so the control is 160 wide. With 0 and 0 at width 130 the right drops
// to 10, left of the left edge, hence -10.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorControl,
    ::testing::Values(ControlCase{"StretchesWith00", 0, 0, {300, 150}, QRect(20, 10, 160, 20)},
                      ControlCase{"MovesWithTheRightSide10", 1, 0, {300, 150}, QRect(120, 10, 60, 20)},
                      ControlCase{"KeepsRelativePlace22", 2, 2, {400, 150}, QRect(40, 10, 120, 20)},
                      ControlCase{"KeepsLeftScalesRight02", 0, 2, {400, 150}, QRect(20, 10, 140, 20)},
                      ControlCase{"ScaledLeftShiftedRight20", 2, 0, {400, 150}, QRect(40, 10, 240, 20)},
                      ControlCase{"SqueezedToNegativeWidth", 1, 1, {100, 100}, QRect(-80, 10, 160, 20)},
                      ControlCase{"ShrunkBelowNothing", 0, 0, {130, 100}, QRect(20, 10, -10, 20)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnchorLayout, KeepsTheConstructionSizeAsReferenceAndStartsFromTheInitialRectangle) {
    QWidget dialog;
    dialog.resize(200, 100);
    auto* first = new QWidget(&dialog);
    first->setGeometry(13, 0, 9, 10);
    CAnchorLayout layout(&dialog);
    layout.AddControl(first, 2, 0, 2, 1);
    // Resized after construction on purpose: the reference must stay 200 for the control added
    // next.
    dialog.resize(400, 100);
    auto* late = new QWidget(&dialog);
    late->setGeometry(10, 50, 20, 10);
    layout.AddControl(late, 0, 0, 0, 1);
    // Many sizes in a row: no rounding carried over.
    for (int width = 201; width < 260; width += 3) layout.Resize(width, 100);
    // At twice the reference width the edges 13 and 22 of the first control become 26 and 44. The
    // late control's right edge moves from 30 to 230, so it is 220 wide.
    layout.Resize(400, 100);
    EXPECT_EQ(first->geometry(), QRect(26, 0, 18, 10));
    // The late control's reference is the 200-pixel construction width.
    EXPECT_EQ(late->geometry(), QRect(10, 50, 220, 10));
    layout.Resize(200, 100);
    EXPECT_EQ(first->geometry(), QRect(13, 0, 9, 10));
}

TEST(AnchorLayout, AZeroSizedDialogLeavesThatDirectionUnscaled) {
    QWidget dialog;
    dialog.resize(0, 100);
    auto* control = new QWidget(&dialog);
    control->setGeometry(0, 40, 10, 20);
    CAnchorLayout layout(&dialog);
    layout.AddControl(control, 2, 2, 2, 2);
    layout.Resize(300, 200);
    // The width had no reference to scale by, so x keeps 0 and 10. The height doubles from 100,
    // which takes the edges 40 and 60 to 80 and 120.
    EXPECT_EQ(control->geometry(), QRect(0, 80, 10, 40));
}

}  // namespace
