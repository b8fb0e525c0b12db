#pragma once

// The caption bar of the panes and their sections: a vertical dark gradient
// with white single-line text and an optional image at the left. With
// Transparent set the label draws no background of its own where the gradient
// is off, so the parent shows beneath it. GUI thread only.

#include "ui/widgets/ZelColors.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class CGradientLabel : public QWidget {
    Q_OBJECT
public:
    explicit CGradientLabel(QWidget* parent = nullptr);
    explicit CGradientLabel(const QString& text, QWidget* parent = nullptr);
    ~CGradientLabel() override;

    QString Text() const { return mText; }
    // Changes the text and repaints the label.
    void SetText(const QString& text);

    // A font with `faceName`, `tenthsOfPoint` / 10 points converted for the
    // screen the label is on, and `weight` (100 to 900, 400 regular), used
    // from now on. The panes pass "Segoe UI", 100, 400.
    void SetFont(const QString& faceName, int tenthsOfPoint, int weight);
    // Loads the image `name` (a "PNG" resource of that name, else a "BITMAP"
    // resource) and shows it at `size` at the left. Returns false, leaving the
    // label without an image change, when there is no such image.
    bool SetIcon(const QString& name, const QSize& size);

    void SetTextColor(const QColor& color);
    void SetGradientColors(const QColor& top, const QColor& bottom);
    void SetGradient(bool gradient);
    void SetTransparent(bool transparent);
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight (the text stays one
    // line, vertically centred).
    void SetHorizontalAlignment(Qt::Alignment alignment);

    bool HasImage() const { return mHasImage; }
    QSize ImageSize() const { return mImageSize; }
    // Where the text is laid out, in the label's coordinates.
    QRect TextRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateOpaqueness();

    QString mText;
    QImage mImage;
    QSize mImageSize{0, 0};
    bool mHasImage = false;
    QColor mTextColor = ZelColors::LabelText;
    QColor mTop = ZelColors::LabelTop;
    QColor mBottom = ZelColors::LabelBottom;
    bool mGradient = true;
    bool mTransparent = false;
    std::optional<QFont> mFont;
    Qt::Alignment mHorizontal = Qt::AlignLeft;
};
