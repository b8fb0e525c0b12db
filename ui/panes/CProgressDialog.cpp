/*
 * Shows the progress of a long operation and lets the user cancel it while the GUI thread is busy.
 * SetTexts gives the base caption, Begin resets the state of the last run and shows the window,
 * and OnProgress then updates it and pumps events. A cancel leaves its mark in the flag inherited
 * from the progress sink, which the running operation has to read itself.
 */
#include "ui/panes/CProgressDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

// The dialog's template in pixels (a dialog unit is about 1.5 pixels across
// and 1.625 pixels down at the pane font).
constexpr QSize kDialogSize(290, 75);
constexpr QRect kBarRect(11, 11, 268, 23);
constexpr QRect kCancelRect(105, 41, 75, 23);
constexpr QRect kMessageRect(11, 50, 75, 13);

}  // namespace

CProgressDialog::CProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressDialog"));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(kDialogSize);

    mBar = new QProgressBar(this);
    mBar->setObjectName(QStringLiteral("1002"));
    mBar->setGeometry(kBarRect);
    mBar->setRange(0, 100);
    mBar->setValue(0);
    mBar->setTextVisible(false);

    mCancel = new QPushButton(QStringLiteral("Cancel"), this);
    mCancel->setObjectName(QStringLiteral("1204"));
    mCancel->setGeometry(kCancelRect);
    connect(mCancel, &QPushButton::clicked, this, [this] { OnCancel(); });

    mMessage = new QLabel(this);
    mMessage->setObjectName(QStringLiteral("1203"));
    mMessage->setGeometry(kMessageRect);
    mMessage->hide();
    mLastPercent = 0;
}

void CProgressDialog::SetTexts(const QString& caption, const QString& message) {
    mBaseCaption = caption;
    setWindowTitle(caption);
    mMessage->setText(message);
}

void CProgressDialog::CentreOver(const QWidget& window) {
    const QRect frame = frameGeometry();
    // Shifts the position by the distance between the two frame centres: with centres at (500,
    // 400) and (150, 60) the dialog moves by (350, 340).
    move(pos() + window.frameGeometry().center() - frame.center());
}

void CProgressDialog::Begin() {
    // Drops a cancel left from an earlier run, which would otherwise stop the new one.
    ClearCancel();
    mBar->setValue(0);
    mLastPercent = 0;
    setWindowTitle(mBaseCaption);
    show();
    update();
    // Paints now; update() alone waits for the event loop, which the operation may keep from
    // running.
    repaint();
}

QString CProgressDialog::CaptionFor(const QString& base, float percent) {
    return base + QString::asprintf(" (%0.1f%%)", static_cast<double>(percent));
}

void CProgressDialog::OnProgress(float fraction) {
    const float x = fraction * 100.0f;
    // NaN and values beyond int have no percent to show.
    if (!std::isfinite(x) || std::fabs(x) > 1.0e6f) return;
    // A fraction of 0.426 gives 42 for the bar, while the caption shows 42.6%.
    const int percent = static_cast<int>(x);  // truncated toward zero
    if (percent == mLastPercent) return;
    mBar->setValue(percent);
    // Stored before the events are pumped, so a nested call with the same percent returns early.
    mLastPercent = percent;
    setWindowTitle(CaptionFor(mBaseCaption, x));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CProgressDialog::OnCancel() {
    Cancel();
    hide();
}
