#pragma once

// One row of a property grid: a category, or a value row of one of the kinds
// the settings panels use. Items own their children. GUI thread only.

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class CZelPropertyGrid;

class CZelPropertyGridItem {
public:
    enum class Kind { Category, Text, Number, Choice, Check, Button, MultiLine };
    struct Choice {
        QString text;
        int value = 0;
    };

    CZelPropertyGridItem(Kind kind, QString caption);
    ~CZelPropertyGridItem();
    CZelPropertyGridItem(const CZelPropertyGridItem&) = delete;
    CZelPropertyGridItem& operator=(const CZelPropertyGridItem&) = delete;

    Kind GetKind() const { return mKind; }
    bool IsCategory() const { return mKind == Kind::Category; }
    const QString& Caption() const { return mCaption; }
    void SetCaption(const QString& caption) { mCaption = caption; }

    // The value as shown: the text, the number in its format, the chosen
    // choice's text, "True"/"False" for a check.
    QString ValueText() const;
    void SetValueText(const QString& text);
    double Number() const { return mNumber; }
    // The number and the printf format ("%.2f", "%d", ...) it is shown with.
    void SetNumber(double value);
    void SetNumberFormat(const QString& format) { mNumberFormat = format; }
    const QVector<Choice>& Choices() const { return mChoices; }
    void AddChoice(const QString& text, int value) { mChoices.append({text, value}); }
    // The chosen choice's value; selecting a value no choice has shows empty.
    int ChoiceValue() const { return mChoiceValue; }
    void SetChoiceValue(int value) { mChoiceValue = value; }
    bool Checked() const { return mChecked; }
    void SetChecked(bool checked) { mChecked = checked; }

    bool IsReadOnly() const { return mReadOnly || mKind == Kind::Category; }
    void SetReadOnly(bool readOnly) { mReadOnly = readOnly; }
    // The colour of the value's text; invalid (the default): the grid's own.
    QColor ValueColor() const { return mValueColor; }
    void SetValueColor(const QColor& colour) { mValueColor = colour; }
    // The colour of the caption of a row that is not selected; invalid (the
    // default): the grid's own.
    QColor CaptionColor() const { return mCaptionColor; }
    void SetCaptionColor(const QColor& colour) { mCaptionColor = colour; }
    // What the grid's description area shows while the row is current.
    const QString& HelpText() const { return mHelpText; }
    void SetHelpText(const QString& text) { mHelpText = text; }
    bool IsMultiLine() const { return mKind == Kind::MultiLine; }
    // Whether the row has a "..." button at its value cell's right, which
    // raises the grid's ButtonClicked: button rows always, and any other row
    // (a category too) given one.
    bool HasInplaceButton() const { return mKind == Kind::Button || mInplaceButton; }
    void SetInplaceButton(bool button) { mInplaceButton = button; }

    // The image left of the caption (null: none).
    const QImage& CaptionImage() const { return mCaptionImage; }
    void SetCaptionImage(const QImage& image) { mCaptionImage = image; }
    // Markup (ZelMarkup.h) drawn in place of the caption's plain text; empty
    // (the default): the caption text. Markup that does not parse is drawn
    // as the caption text.
    const QString& CaptionMarkup() const { return mCaptionMarkup; }
    void SetCaptionMarkup(const QString& markup) { mCaptionMarkup = markup; }
    // How the caption's and the value's plain text sit in their cells
    // (default: left, vertically centred).
    Qt::Alignment CaptionAlignment() const { return mCaptionAlignment; }
    void SetCaptionAlignment(Qt::Alignment alignment) { mCaptionAlignment = alignment; }
    Qt::Alignment ValueAlignment() const { return mValueAlignment; }
    void SetValueAlignment(Qt::Alignment alignment) { mValueAlignment = alignment; }
    // The image left of the value text (null: none); not drawn for rows that
    // draw their own value (checks).
    const QImage& ValueImage() const { return mValueImage; }
    void SetValueImage(const QImage& image) { mValueImage = image; }

    bool IsExpanded() const { return mExpanded; }
    void SetExpanded(bool expanded) { mExpanded = expanded; }

    CZelPropertyGridItem* Parent() const { return mParent; }
    int ChildCount() const { return static_cast<int>(mChildren.size()); }
    bool HasChildren() const { return !mChildren.empty(); }
    CZelPropertyGridItem* Child(int row) const;
    int Row() const;
    // 0 at the top level, one more per parent item.
    int Indent() const;

private:
    friend class CZelPropertyGrid;
    friend class CZelPropertyGridModel;

    Kind mKind;
    QString mCaption;
    QString mText;
    double mNumber = 0;
    QString mNumberFormat = QStringLiteral("%g");
    QVector<Choice> mChoices;
    int mChoiceValue = 0;
    bool mChecked = false;
    bool mReadOnly = false;
    QColor mValueColor;
    QColor mCaptionColor;
    QString mHelpText;
    bool mInplaceButton = false;
    bool mExpanded = false;
    QImage mCaptionImage;
    QString mCaptionMarkup;
    Qt::Alignment mCaptionAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment mValueAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QImage mValueImage;
    CZelPropertyGridItem* mParent = nullptr;
    std::vector<std::unique_ptr<CZelPropertyGridItem>> mChildren;
};
