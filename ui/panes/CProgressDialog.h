#pragma once

// The small modeless window that long operations of the project panel show
// while they run on the GUI thread: a caption naming the step and the
// percentage, a progress bar and a Cancel button. The operation reports its
// progress through CProgressListener; the dialog pumps the pending events
// whenever the shown whole percent changes, so that Cancel is handled while
// the step runs. The caller keeps its own commands disabled meanwhile.
//
// GUI thread only.

#include "app/core/cProgressSink.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

// A receiver of the progress of a long operation (0.0 to 1.0). The cancelled
// flag is the core's progress sink's: the owner sets it when the user
// cancels, the operation reads it to stop early and clears it when it starts.
class CProgressListener : public cProgressSink {
public:
    virtual void OnProgress(float fraction) = 0;
    // The core reports through SetProgress.
    void SetProgress(double fraction) override { OnProgress(static_cast<float>(fraction)); }
};

class CProgressDialog : public QDialog, public CProgressListener {
    Q_OBJECT
public:
    // The dialog starts hidden.
    explicit CProgressDialog(QWidget* parent);

    // Stores caption as the base caption, shows it as the window caption and
    // puts message into the (hidden) message text.
    void SetTexts(const QString& caption, const QString& message);
    // Clears the cancelled flag, the bar and the last shown percent, shows the
    // base caption, shows the window and repaints it at once.
    void Begin();
    // Puts the dialog over the middle of window (the main window), where
    // every run shows it.
    void CentreOver(const QWidget& window);
    // Does nothing while the whole percent is unchanged; otherwise moves the
    // bar, writes the caption as base caption + " (x.x%)" and handles every
    // pending event.
    void OnProgress(float fraction) override;
    // The Cancel button: sets the cancelled flag and hides the window.
    void OnCancel();

    int LastShownPercent() const { return mLastPercent; }
    QString BaseCaption() const { return mBaseCaption; }
    QProgressBar* ProgressBar() const { return mBar; }
    QLabel* MessageText() const { return mMessage; }
    QPushButton* CancelButton() const { return mCancel; }

    // The caption for a base caption and a percentage (fraction x 100).
    static QString CaptionFor(const QString& base, float percent);

protected:
    // Esc and the close box cancel as the button does.
    void reject() override { OnCancel(); }

private:
    QProgressBar* mBar = nullptr;
    QLabel* mMessage = nullptr;
    QPushButton* mCancel = nullptr;
    QString mBaseCaption;
    int mLastPercent = 0;
};
