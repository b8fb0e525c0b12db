#pragma once

// The markup of the dialogs' read-outs: a small XAML-like language parsed into
// an element tree that is measured, arranged and painted with QPainter.
//
// Elements: Border, StackPanel, Grid (with Grid.ColumnDefinitions /
// ColumnDefinition Width and Grid.RowDefinitions / RowDefinition Height:
// pixels, "Auto", "*" or "n*"), ScrollViewer, TextBlock (text, LineBreak,
// InlineUIContainer holding an Image) and Image (Source: the id of a picture
// registered with RegisterImage; nothing else is ever loaded).
// Attributes: HorizontalAlignment, VerticalAlignment, Margin, Padding,
// Background, Foreground, BorderBrush, BorderThickness, FontSize, FontWeight,
// Width, Height, TextWrapping, TextAlignment, Orientation, Grid.Row,
// Grid.Column; colours as #RGB, #RRGGBB, #AARRGGBB, names, or
// "{x:Static SystemColors.ControlBrush}" (the system control colour).
//
// The text may come from outside (device names, status texts), so it is read
// as untrusted: no document type declarations and so no entities beyond XML's
// own, no external resources, at most MaxLength characters and MaxDepth levels
// of nesting and MaxElements elements; unknown elements (with everything in
// them) and unknown attributes are skipped. Text that breaks any of this is
// not markup: the caller shows it as plain text. Callers escape what they
// paste into markup (Escape).

#include "ui/widgets/ZelColors.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace ZelMarkup {

inline constexpr int MaxLength = 512 * 1024;
inline constexpr int MaxDepth = 64;
inline constexpr int MaxElements = 20000;

struct Thickness {
    double left = 0, top = 0, right = 0, bottom = 0;
    double Width() const { return left + right; }
    double Height() const { return top + bottom; }
};

// A colour, or the system control colour resolved when painting.
struct Brush {
    QColor color;
    bool systemControl = false;
    QColor Resolve(const struct Context& context) const;
};

enum class HAlign { Left, Center, Right, Stretch };
enum class VAlign { Top, Center, Bottom, Stretch };

// What rendering needs from the control: its font, the colour of text that
// names none, the system control colour and the pictures by id.
struct Context {
    QFont font;
    QColor text = ZelColors::WindowText;
    QColor controlBrush = ZelColors::SystemControl;
    std::function<QImage(int)> image;
};

class Element {
public:
    enum class Type { Border, StackPanel, Grid, ScrollViewer, TextBlock, Image };

    explicit Element(Type type) : mType(type) {}
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    Type GetType() const { return mType; }
    // The size the element wants within `available` (infinite: unbounded),
    // margin included.
    QSizeF Measure(const QSizeF& available, const Context& context);
    // Places the element in `slot` (margin included) by its alignments.
    void Arrange(const QRectF& slot, const Context& context);
    void Render(QPainter& painter, const Context& context) const;

    // The result of the last Measure and Arrange: the wanted size with margin,
    // and the element's own box without it.
    QSizeF DesiredSize() const { return mDesired; }
    QRectF Box() const { return mBox; }
    const std::vector<std::unique_ptr<Element>>& Children() const { return mChildren; }
    // A text block's text (line breaks as "\n", images left out); empty for
    // other elements.
    virtual QString Text() const { return {}; }

    Thickness margin;
    HAlign horizontal = HAlign::Stretch;
    VAlign vertical = VAlign::Stretch;
    double width = NAN;
    double height = NAN;
    std::optional<Brush> background;
    int row = 0;
    int column = 0;

protected:
    friend class Parser;
    virtual QSizeF MeasureContent(const QSizeF& available, const Context& context) = 0;
    virtual void ArrangeContent(const QRectF& box, const Context& context) = 0;
    virtual void RenderContent(QPainter& painter, const Context& context) const = 0;

    std::vector<std::unique_ptr<Element>> mChildren;

private:
    Type mType;
    QSizeF mDesired;
    QRectF mBox;
};

// The outcome of parsing: well-formed markup gives a tree (null when it held
// nothing known); anything else is plain text.
struct ParseResult {
    bool wellFormed = false;
    std::unique_ptr<Element> root;
    QString error;
};

ParseResult Parse(const QString& text);

// A text block showing `text` as it is (wrapped at blanks), cut to MaxLength
// characters.
std::unique_ptr<Element> PlainText(const QString& text);

// `text` with the XML special characters (& < > ' ") replaced by entities,
// for pasting outside text into markup.
QString Escape(const QString& text);

// A colour value of the markup, or nothing.
std::optional<Brush> ParseBrush(const QString& value);

}  // namespace ZelMarkup
