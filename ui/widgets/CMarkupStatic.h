#pragma once

// A static control showing markup (see ZelMarkup.h): the dialogs' read-outs
// and hints. Markup that is not well-formed, or breaks the markup's limits,
// is shown as plain text. Images in markup are the pictures registered with
// RegisterImage under their ids. GUI thread only.

#include "ui/widgets/ZelMarkup.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class CMarkupStatic : public QWidget {
    Q_OBJECT
public:
    explicit CMarkupStatic(QWidget* parent = nullptr);
    ~CMarkupStatic() override;

    // Replaces the shown element with the parse of `markup`, lays it out for
    // the control's size and repaints (no change is painted while updates
    // are off).
    void SetMarkup(const QString& markup);
    const QString& Markup() const { return mMarkup; }
    // The element shown; null before any markup or for markup with nothing
    // known in it.
    const ZelMarkup::Element* Element() const { return mElement.get(); }
    // Whether the last markup was shown as plain text.
    bool ShowsPlainText() const { return mPlainText; }

    // Makes `image` the picture of `id` for every markup control.
    static void RegisterImage(int id, const QImage& image);
    static QImage RegisteredImage(int id);

    ZelMarkup::Context MarkupContext() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    QString mMarkup;
    std::unique_ptr<ZelMarkup::Element> mElement;
    bool mPlainText = false;
};
