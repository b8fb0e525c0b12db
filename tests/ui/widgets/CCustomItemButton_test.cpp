#include "ui/widgets/CCustomItemButton.h"

#include "tests/ui/widgets/WidgetProbe.h"
#include "ui/widgets/CZelPropertyGrid.h"


#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct GridFixture {
    CZelPropertyGrid grid;
    CZelPropertyGridItem* category = nullptr;
    std::unique_ptr<CCustomItemButton> button;
    explicit GridFixture(bool fullRow) {
        grid.resize(300, 200);
        category = grid.AddCategory(QStringLiteral("Devices"));
        grid.AddItem(CZelPropertyGridItem::Kind::Text, QStringLiteral("Serial"), category)->SetValueText("M12345");
        button = std::make_unique<CCustomItemButton>(grid, category, QStringLiteral("Rescan"), fullRow, false);
        grid.SetItemExpanded(category, true);
        grid.show();
        button->PlaceButton();
    }
};

TEST(CCustomItemButton, TwoClicksReportTwoChangesAndLeaveTheState) {
    GridFixture f(false);
    ASSERT_NE(f.button->Button(), nullptr);
    std::vector<CZelPropertyGridItem*> changes;
    QObject::connect(&f.grid, &CZelPropertyGrid::ValueChanged,
                     [&changes](CZelPropertyGridItem* item) { changes.push_back(item); });
    f.button->Button()->click();
    EXPECT_TRUE(f.button->Checked());
    EXPECT_TRUE(f.button->Button()->isChecked());
    f.button->Button()->click();
    EXPECT_FALSE(f.button->Checked());
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0], f.button->Item());
    EXPECT_EQ(f.button->Item()->Caption(), QStringLiteral("Rescan"));
    // The button covers the value column of its row.
    const QRect row = f.grid.ItemRect(f.button->Item());
    EXPECT_EQ(f.button->Button()->geometry().top(), row.top());
    EXPECT_GT(f.button->Button()->geometry().left(), f.grid.DividerPosition());
    WidgetProbe::SaveScreenshot(WidgetProbe::Grab(f.grid), QStringLiteral("PropertyGridButton"));
}

TEST(CCustomItemButton, CollapsingHidesAndExpandingShowsAtTheNewPlace) {
    GridFixture f(true);
    EXPECT_TRUE(f.button->Item()->Caption().isEmpty());
    ASSERT_TRUE(f.button->Button()->isVisible());
    // A full row starts 14 pixels in per indent level.
    EXPECT_EQ(f.button->Button()->geometry().left(), 14 * f.button->Item()->Indent());
    f.grid.collapse(f.grid.IndexOf(f.category));
    EXPECT_FALSE(f.button->Button()->isVisible());
    // A category above pushes the row down; expanding shows it there.
    auto* above = f.grid.AddCategory(QStringLiteral("Above"));
    (void)above;
    f.grid.expand(f.grid.IndexOf(f.category));
    EXPECT_TRUE(f.button->Button()->isVisible());
    EXPECT_EQ(f.button->Button()->geometry().top(), f.grid.ItemRect(f.button->Item()).top());
}

// The grid owns the row it was given: destroying the grid with its button
// shown (as the main window's grids go) must not reach into the half
// destroyed grid through the viewport's last events.
TEST(CCustomItemButton, TheGridOwnsAndDestroysTheShownButton) {
    auto grid = std::make_unique<CZelPropertyGrid>();
    grid->resize(300, 200);
    CZelPropertyGridItem* category = grid->AddCategory(QStringLiteral("Devices"));
    QPointer<CCustomItemButton> button = new CCustomItemButton(*grid, category, QStringLiteral("Rescan"), false, false);
    grid->SetItemExpanded(category, true);
    grid->show();
    QCoreApplication::processEvents();
    ASSERT_NE(button->Button(), nullptr);
    EXPECT_TRUE(button->Button()->isVisible());
    grid.reset();
    EXPECT_TRUE(button.isNull());
}

}  // namespace
