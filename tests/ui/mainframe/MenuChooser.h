#pragma once

// Chooses entries of the next pop-up menu as a user does, with the mouse:
// made before the click that opens the menu, it walks the path of entry
// texts (each but the last a sub-menu) while the menu's event loop runs.

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace TarvexTest {

// Chooses the entries of path in the pop-up menu that opens next (each but
// the last a sub-menu) with mouse clicks. Gives up, closing the menus, after
// ten seconds; answers whether the last entry was clicked.
class MenuChooser {
public:
    explicit MenuChooser(QStringList path) : mPath(std::move(path)) {
        mDeadline = QDeadlineTimer(10000);
        mTimer.setInterval(20);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { Step(); });
        mTimer.start();
    }
    bool Chosen() const { return mChosen; }
    QStringList Seen() const { return mSeen; }

private:
    void Step() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (mDeadline.hasExpired()) {
            mTimer.stop();
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            return;
        }
        if (!menu || menu == mLast) return;
        QAction* found = nullptr;
        mSeen.clear();
        for (QAction* action : menu->actions()) {
            mSeen << action->text();
            if (action->text() == mPath.value(mLevel)) found = action;
        }
        if (!found || !found->isEnabled()) return;
        const QPoint at = menu->actionGeometry(found).center();
        QTest::mouseMove(menu, at);
        if (mLevel + 1 < mPath.size()) {
            mLast = menu;
            ++mLevel;
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);  // opens the sub-menu
            return;
        }
        mTimer.stop();
        mChosen = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
    }

    QStringList mPath;
    int mLevel = 0;
    QMenu* mLast = nullptr;
    bool mChosen = false;
    QStringList mSeen;
    QDeadlineTimer mDeadline;
    QTimer mTimer;
};

}  // namespace TarvexTest
