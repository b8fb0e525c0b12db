/*
 * Turns a small XAML-like markup text into a tree of elements, then sizes, places and paints that
 * tree with a QPainter. Parse builds the tree with a streaming XML reader; PlainText makes a
 * one-block tree without parsing. Measure works out desired sizes from the children up, Arrange
 * hands final boxes down from those sizes, and Render paints from the stored boxes, so the three
 * must run in that order. The Element base deals with margin, explicit size, alignment and
 * background, and its subclasses with their content. Font, colours and images come from the
 * Context given to each pass.
 */
#include "ui/widgets/ZelMarkup.h"

#include "ui/widgets/ZelColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>

namespace ZelMarkup {

namespace {

// Stands for unbounded room while measuring. Taking margins off leaves it infinite, so nested
// elements can still recognise it with std::isinf.
constexpr double Infinite = std::numeric_limits<double>::infinity();

// Takes a margin, padding or border off a size. It stops at zero because the edges may exceed the
// room: 10 less 8 and 8 gives 0, not -6. A negative margin enlarges the result.
QSizeF Deflate(const QSizeF& size, const Thickness& t) {
    return {std::max(0.0, size.width() - t.Width()), std::max(0.0, size.height() - t.Height())};
}

// The same for a placed box. The origin moves by the left and top edges even when the size has
// been cut to zero.
QRectF Deflate(const QRectF& rect, const Thickness& t) {
    return QRectF(rect.x() + t.left, rect.y() + t.top, std::max(0.0, rect.width() - t.Width()),
                  std::max(0.0, rect.height() - t.Height()));
}

// ---------------------------------------------------------------- elements

class BorderElement : public Element {
public:
    // A frame with its thickness outside and its padding inside. Several children would share the
    // one inner box and be painted over each other in document order.
    BorderElement() : Element(Type::Border) {}
    Thickness padding;
    Thickness thickness;
    std::optional<Brush> borderBrush;

protected:
    QSizeF MeasureContent(const QSizeF& available, const Context& context) override {
        // The order matches ArrangeContent, so a child is measured against the same inset it is
        // later placed in.
        QSizeF inner = Deflate(Deflate(available, thickness), padding);
        QSizeF child;
        for (auto& c : mChildren) child = child.expandedTo(c->Measure(inner, context));
        return {child.width() + padding.Width() + thickness.Width(), child.height() + padding.Height() + thickness.Height()};
    }
    void ArrangeContent(const QRectF& box, const Context& context) override {
        const QRectF inner = Deflate(Deflate(box, thickness), padding);
        for (auto& c : mChildren) c->Arrange(inner, context);
    }
    void RenderContent(QPainter& painter, const Context& context) const override {
        const QRectF box = Box();
        // Without a brush the thickness still takes up room but nothing is painted in it.
        if (borderBrush) {
            const QColor color = borderBrush->Resolve(context);
            // The four edges lie inside the box, in the strip that layout kept free of children.
            // The background is already painted by Element::Render, so the edges come out on top
            // of it.
            painter.fillRect(QRectF(box.left(), box.top(), box.width(), thickness.top), color);
            painter.fillRect(QRectF(box.left(), box.bottom() - thickness.bottom, box.width(), thickness.bottom), color);
            painter.fillRect(QRectF(box.left(), box.top(), thickness.left, box.height()), color);
            painter.fillRect(QRectF(box.right() - thickness.right, box.top(), thickness.right, box.height()), color);
        }
        for (const auto& c : mChildren) c->Render(painter, context);
    }
};

class StackPanelElement : public Element {
public:
    StackPanelElement() : Element(Type::StackPanel) {}
    bool horizontal = false;

protected:
    // Children get unbounded room along the stacking direction and the panel's own room across it.
    // The lengths add up, while the largest breadth counts: heights 20 and 30 with widths 80 and
    // 50 give 80 by 50.
    QSizeF MeasureContent(const QSizeF& available, const Context& context) override {
        double along = 0;
        double across = 0;
        for (auto& c : mChildren) {
            const QSizeF d = horizontal ? c->Measure(QSizeF(Infinite, available.height()), context)
                                        : c->Measure(QSizeF(available.width(), Infinite), context);
            along += horizontal ? d.width() : d.height();
            across = std::max(across, horizontal ? d.height() : d.width());
        }
        return horizontal ? QSizeF(along, across) : QSizeF(across, along);
    }
    // Each child gets its measured length and the full breadth of the panel, so alignment inside
    // the slot only has an effect across the stacking direction. Children that run past the end of
    // the box are not shrunk.
    void ArrangeContent(const QRectF& box, const Context& context) override {
        double at = horizontal ? box.left() : box.top();
        for (auto& c : mChildren) {
            const QSizeF d = c->DesiredSize();
            if (horizontal) {
                c->Arrange(QRectF(at, box.top(), d.width(), box.height()), context);
                at += d.width();
            } else {
                c->Arrange(QRectF(box.left(), at, box.width(), d.height()), context);
                at += d.height();
            }
        }
    }
    void RenderContent(QPainter& painter, const Context& context) const override {
        for (const auto& c : mChildren) c->Render(painter, context);
    }
};

class ScrollViewerElement : public Element {
public:
    ScrollViewerElement() : Element(Type::ScrollViewer) {}

protected:
    // The content is measured with unbounded height to learn its full size, but the element asks
    // for no more height than it was offered.
    QSizeF MeasureContent(const QSizeF& available, const Context& context) override {
        QSizeF child;
        for (auto& c : mChildren) child = child.expandedTo(c->Measure(QSizeF(available.width(), Infinite), context));
        return {child.width(), std::min(child.height(), available.height())};
    }
    void ArrangeContent(const QRectF& box, const Context& context) override {
        for (auto& c : mChildren) {
            // Content taller than the box keeps its full height and starts at the top, so the
            // overflow lies below. Shorter content gets the whole box, which lets it stretch or
            // align vertically.
            c->Arrange(QRectF(box.left(), box.top(), box.width(), std::max(box.height(), c->DesiredSize().height())), context);
        }
    }
    void RenderContent(QPainter& painter, const Context& context) const override {
        // The clip intersects with one already set, so a nested viewer cannot paint outside its
        // parent; save and restore keep it from reaching later siblings.
        painter.save();
        painter.setClipRect(Box(), Qt::IntersectClip);
        for (const auto& c : mChildren) c->Render(painter, context);
        painter.restore();
    }
};

class ImageElement : public Element {
public:
    ImageElement() : Element(Type::Image) {}
    // The key passed to the context's image function; -1 means no source was given.
    int source = -1;

    // Asks the context anew on each call and keeps no copy. A missing source or image function
    // yields a null image, which takes no room of its own and is not painted.
    QImage Picture(const Context& context) const {
        return source >= 0 && context.image ? context.image(source) : QImage();
    }

protected:
    // Reports the natural pixel size. Element::Measure then replaces whichever dimension has an
    // explicit value, so giving only a width leaves the natural height as it is.
    QSizeF MeasureContent(const QSizeF&, const Context& context) override {
        const QImage image = Picture(context);
        return image.isNull() ? QSizeF(0, 0) : QSizeF(image.size());
    }
    void ArrangeContent(const QRectF&, const Context&) override {}
    void RenderContent(QPainter& painter, const Context& context) const override {
        const QImage image = Picture(context);
        // Drawing into the box scales the picture to it, without keeping its proportions.
        if (!image.isNull()) painter.drawImage(Box(), image);
    }
};

// One laid-out piece of a text block's line.
struct Piece {
    QString text;        // empty for an image
    // Not owned: it points into the block's inlines, so these must not be removed or replaced
    // between Layout and RenderContent.
    const ImageElement* image = nullptr;
    QSizeF size;
    // The offset from the start of the line; alignment is added only when painting.
    double x = 0;
};

struct MarkupLine {
    std::vector<Piece> pieces;
    double width = 0;
    double height = 0;
    // The distance from the top of a text row to its baseline, needed because drawText positions
    // text by its baseline.
    double ascent = 0;
};

class TextBlockElement : public Element {
public:
    TextBlockElement() : Element(Type::TextBlock) {}

    // The content in order: text (whitespace runs collapsed), line breaks
    // (a null image and "\n") and images.
    struct Inline {
        QString text;
        bool lineBreak = false;
        std::unique_ptr<ImageElement> image;
    };
    std::vector<Inline> inlines;
    std::optional<Brush> foreground;
    // NAN means not set, and the context font then keeps its size.
    double fontSize = NAN;
    bool bold = false;
    bool wrap = false;
    Qt::Alignment textAlignment = Qt::AlignLeft;

    // Gives the block's text with line breaks as newlines; images contribute nothing.
    QString Text() const override {
        QString text;
        for (const Inline& in : inlines) {
            if (in.lineBreak) text += QLatin1Char('\n');
            else text += in.text;
        }
        return text;
    }

    QFont Font(const Context& context) const {
        QFont font = context.font;
        // Rounded to whole pixels and kept at 1 or more, since Qt does not accept a pixel size of
        // zero.
        if (!std::isnan(fontSize)) font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
        if (bold) font.setWeight(QFont::Bold);
        return font;
    }

protected:
    QSizeF MeasureContent(const QSizeF& available, const Context& context) override {
        // A block that does not wrap is laid out without a limit, so its lines end only at
        // explicit breaks.
        Layout(wrap ? available.width() : Infinite, context);
        double w = 0;
        double h = 0;
        for (const MarkupLine& line : mLines) {
            w = std::max(w, line.width);
            h += line.height;
        }
        return {w, h};
    }
    void ArrangeContent(const QRectF& box, const Context& context) override {
        // The final width can differ from the one offered while measuring, so wrapped lines are
        // broken again. Unwrapped lines do not depend on the width and are kept.
        if (wrap) Layout(box.width(), context);
    }
    void RenderContent(QPainter& painter, const Context& context) const override {
        const QRectF box = Box();
        painter.save();
        // Text wider than its block is cut at the block's edges, not drawn
        // over its neighbours.
        painter.setClipRect(box, Qt::IntersectClip);
        painter.setFont(Font(context));
        painter.setPen(foreground ? foreground->Resolve(context) : context.text);
        double y = box.top();
        for (const MarkupLine& line : mLines) {
            double x = box.left();
            // Each line is aligned on its own: in a box 100 wide, a line of 60 starts at 20 when
            // centred and at 40 when right-aligned.
            if (textAlignment & Qt::AlignHCenter) x += (box.width() - line.width) / 2;
            else if (textAlignment & Qt::AlignRight) x += box.width() - line.width;
            for (const Piece& piece : line.pieces) {
                if (piece.image) {
                    const QImage image = piece.image->Picture(context);
                    // Images are centred in the height of their line.
                    const QRectF at(x + piece.x, y + (line.height - piece.size.height()) / 2, piece.size.width(),
                                    piece.size.height());
                    if (!image.isNull()) painter.drawImage(at, image);
                } else {
                    // In a line made taller by an image the text row is centred as well: with a
                    // line of 40 and a row of 16, the row starts 12 down and the baseline lies one
                    // ascent below that.
                    painter.drawText(QPointF(x + piece.x, y + (line.height - mLineHeight) / 2 + line.ascent), piece.text);
                }
            }
            y += line.height;
        }
        painter.restore();
    }

private:
    // Breaks the content into lines no wider than `limit` (when wrapping),
    // at blanks; a word wider than the limit gets a line of its own.
    void Layout(double limit, const Context& context) {
        const QFontMetricsF metrics(Font(context));
        mLineHeight = metrics.height();
        mLines.clear();
        // There is always at least one line, so add can use back() and an empty block still
        // measures one row high.
        mLines.emplace_back();
        auto newLine = [&] { mLines.emplace_back(); };
        auto add = [&](Piece piece) {
            MarkupLine& line = mLines.back();
            // The first piece of a line never causes a break, which is how an overlong word stays
            // whole. With a limit of 50, a word of 30, a blank of 4 and a word of 20 make 54, so
            // the blank is removed and the second word starts a new line. The 0.01 absorbs
            // rounding when a measured width comes back from Arrange.
            if (wrap && !line.pieces.empty() && line.width + piece.size.width() > limit + 0.01 && piece.text != QStringLiteral(" ")) {
                // Trailing blanks do not count against the limit.
                while (!mLines.back().pieces.empty() && mLines.back().pieces.back().text == QStringLiteral(" ")) {
                    mLines.back().width -= mLines.back().pieces.back().size.width();
                    mLines.back().pieces.pop_back();
                }
                newLine();
            }
            // Fetched again because newLine may have reallocated mLines, which would leave the
            // earlier reference dangling.
            MarkupLine& current = mLines.back();
            // A blank at the start of a line is dropped when wrapping, so it does not indent the
            // line.
            if (wrap && current.pieces.empty() && piece.text == QStringLiteral(" ")) return;
            piece.x = current.width;
            current.width += piece.size.width();
            current.pieces.push_back(std::move(piece));
        };
        for (const Inline& in : inlines) {
            if (in.lineBreak) {
                newLine();
            } else if (in.image) {
                const QImage image = in.image->Picture(context);
                QSizeF size = image.isNull() ? QSizeF(0, 0) : QSizeF(image.size());
                // Inline images do not go through Element::Measure, so their explicit sizes are
                // applied here, each dimension separately.
                if (!std::isnan(in.image->width)) size.setWidth(in.image->width);
                if (!std::isnan(in.image->height)) size.setHeight(in.image->height);
                add(Piece{QString(), in.image.get(), size, 0});
            } else {
                // Words and the blanks between them.
                const QString& text = in.text;
                int start = 0;
                // Runs one step past the end so that the last word is added without a blank after
                // it.
                for (int i = 0; i <= text.size(); ++i) {
                    if (i == text.size() || text[i] == QLatin1Char(' ')) {
                        if (i > start) {
                            const QString word = text.mid(start, i - start);
                            add(Piece{word, nullptr, QSizeF(metrics.horizontalAdvance(word), mLineHeight), 0});
                        }
                        if (i < text.size()) add(Piece{QStringLiteral(" "), nullptr, QSizeF(metrics.horizontalAdvance(QLatin1Char(' ')), mLineHeight), 0});
                        start = i + 1;
                    }
                }
            }
        }
        // Heights are settled once the lines are complete. A line without pieces still gets a full
        // text row, so two consecutive breaks leave an empty row.
        for (MarkupLine& line : mLines) {
            line.height = mLineHeight;
            line.ascent = metrics.ascent();
            for (const Piece& piece : line.pieces) line.height = std::max(line.height, piece.size.height());
        }
    }

    std::vector<MarkupLine> mLines;
    double mLineHeight = 0;
};

class GridElement : public Element {
public:
    GridElement() : Element(Type::Grid) {}

    struct Definition {
        enum class Kind { Pixel, Auto, Star } kind = Kind::Star;
        // The pixel size or the star weight, depending on kind; Auto does not use it. The defaults
        // describe one star, which fills the available room.
        double value = 1;
    };
    std::vector<Definition> columns;
    std::vector<Definition> rows;

protected:
    QSizeF MeasureContent(const QSizeF& available, const Context& context) override {
        // Must come first: the lookups below index the definitions and need at least one column
        // and one row.
        Normalise();
        for (auto& c : mChildren) {
            // Only a pixel track limits its child here. Children of Auto and star tracks are
            // offered the grid's whole room, because the track sizes are not known until the
            // children have been measured.
            const Definition& col = columns[static_cast<size_t>(Column(*c))];
            const Definition& row = rows[static_cast<size_t>(Row(*c))];
            c->Measure(QSizeF(col.kind == Definition::Kind::Pixel ? col.value : available.width(),
                              row.kind == Definition::Kind::Pixel ? row.value : available.height()),
                       context);
        }
        // Remembered for ArrangeContent, where the box is finite and no longer tells how the grid
        // was measured.
        mUnboundedAcross = std::isinf(available.width());
        mUnboundedDown = std::isinf(available.height());
        // Sizes reads the children's desired sizes, so it has to follow the measuring loop above.
        mColumnSizes = Sizes(columns, available.width(), true);
        mRowSizes = Sizes(rows, available.height(), false);
        double w = 0;
        double h = 0;
        for (double s : mColumnSizes) w += s;
        for (double s : mRowSizes) h += s;
        return {w, h};
    }
    void ArrangeContent(const QRectF& box, const Context& context) override {
        // Star definitions measured without a bound were sized to their
        // content: arranged, each keeps at least that much (a share of the
        // final room alone would clip the taller ones).
        mColumnSizes = Sizes(columns, box.width(), true, mUnboundedAcross);
        mRowSizes = Sizes(rows, box.height(), false, mUnboundedDown);
        for (auto& c : mChildren) {
            const int col = Column(*c);
            const int row = Row(*c);
            double x = box.left();
            double y = box.top();
            // A cell starts where the tracks before it end: with columns of 40, 60 and 100, column
            // 2 starts 100 from the left edge.
            for (int i = 0; i < col; ++i) x += mColumnSizes[static_cast<size_t>(i)];
            for (int i = 0; i < row; ++i) y += mRowSizes[static_cast<size_t>(i)];
            c->Arrange(QRectF(x, y, mColumnSizes[static_cast<size_t>(col)], mRowSizes[static_cast<size_t>(row)]), context);
        }
    }
    void RenderContent(QPainter& painter, const Context& context) const override {
        for (const auto& c : mChildren) c->Render(painter, context);
    }

private:
    void Normalise() {
        // A grid without definitions behaves as one star column or row, so all its children share
        // that track.
        if (columns.empty()) columns.emplace_back();
        if (rows.empty()) rows.emplace_back();
    }
    // An index beyond the last definition falls back to the last one: column 5 of a three-column
    // grid means index 2.
    int Column(const Element& e) const { return std::clamp(e.column, 0, static_cast<int>(columns.size()) - 1); }
    int Row(const Element& e) const { return std::clamp(e.row, 0, static_cast<int>(rows.size()) - 1); }

    // Pixel sizes stay; Auto takes the widest (tallest) child of the column
    // (row); stars share what is left of a finite room, or size to content in
    // an unbounded one.
    // With starsKeepContent, a star never gets less than its tallest (widest)
    // child: such stars are set to their content and the others share what
    // is left.
    std::vector<double> Sizes(const std::vector<Definition>& defs, double room, bool across,
                              bool starsKeepContent = false) const {
        std::vector<double> sizes(defs.size(), 0.0);
        // The largest desired size among the children of each track, collected for every kind
        // because stars may need it as their minimum.
        std::vector<double> content(defs.size(), 0.0);
        double fixed = 0;
        double stars = 0;
        for (size_t i = 0; i < defs.size(); ++i) {
            // Sums the star weights; each star's share is its weight divided by this sum.
            if (defs[i].kind == Definition::Kind::Pixel) sizes[i] = defs[i].value;
            else stars += defs[i].kind == Definition::Kind::Star ? defs[i].value : 0;
        }
        for (const auto& c : mChildren) {
            const size_t i = static_cast<size_t>(across ? Column(*c) : Row(*c));
            const double want = across ? c->DesiredSize().width() : c->DesiredSize().height();
            content[i] = std::max(content[i], want);
            if (defs[i].kind == Definition::Kind::Auto || (defs[i].kind == Definition::Kind::Star && std::isinf(room))) {
                sizes[i] = std::max(sizes[i], want);
            }
        }
        for (size_t i = 0; i < defs.size(); ++i) {
            // Collects the room that is not available for sharing. In unbounded room the stars
            // were sized to their content, so they count as fixed too.
            if (defs[i].kind != Definition::Kind::Star || std::isinf(room)) fixed += sizes[i];
        }
        if (!std::isinf(room) && stars > 0) {
            std::vector<bool> settled(defs.size(), false);
            // Each repeat settles one more star, so the loop ends after at most as many repeats as
            // there are stars.
            for (bool again = true; again;) {
                again = false;
                // In a room of 100 with two equal stars whose contents are 70 and 20, both shares
                // begin at 50. The first is too small and is fixed at 70, and the next pass leaves
                // 30 for the second, which is enough.
                const double left = std::max(0.0, room - fixed);
                for (size_t i = 0; i < defs.size(); ++i) {
                    if (defs[i].kind != Definition::Kind::Star || settled[i]) continue;
                    // Settling a star lowers the sum, so the test avoids dividing by zero when the
                    // remaining stars have no weight.
                    sizes[i] = stars > 0 ? left * defs[i].value / stars : 0.0;
                    if (starsKeepContent && sizes[i] < content[i]) {
                        sizes[i] = content[i];
                        settled[i] = true;
                        fixed += content[i];
                        stars -= defs[i].value;
                        again = true;
                        // Shares worked out earlier in this pass used the old remainder, so the
                        // pass starts again from the first track.
                        break;
                    }
                }
            }
        }
        return sizes;
    }

    std::vector<double> mColumnSizes;
    std::vector<double> mRowSizes;
    bool mUnboundedAcross = false;
    bool mUnboundedDown = false;
};

// ---------------------------------------------------------------- parsing

std::optional<double> Number(const QString& value, double low, double high) {
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return std::clamp(v, low, high);
}

// Accepts one, two or four numbers: "4" applies to all sides and "4,2" is expanded to 4,2,4,2. Any
// other count, or one unreadable part, rejects the whole value.
std::optional<Thickness> ParseThickness(const QString& value, double low, double high) {
    const QStringList parts = value.split(QLatin1Char(','));
    std::vector<double> v;
    for (const QString& part : parts) {
        const auto n = Number(part, low, high);
        if (!n) return std::nullopt;
        v.push_back(*n);
    }
    if (v.size() == 1) return Thickness{v[0], v[0], v[0], v[0]};
    if (v.size() == 2) return Thickness{v[0], v[1], v[0], v[1]};
    if (v.size() == 4) return Thickness{v[0], v[1], v[2], v[3]};
    return std::nullopt;
}

// Reads a track size: "Auto" in any case, "*" as weight 1, "2*" as weight 2, and a bare number as
// pixels. Negative numbers are clamped to zero.
std::optional<GridElement::Definition> ParseDefinition(const QString& value) {
    using Def = GridElement::Definition;
    const QString v = value.trimmed();
    if (v.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0) return Def{Def::Kind::Auto, 0};
    if (v.endsWith(QLatin1Char('*'))) {
        if (v.size() == 1) return Def{Def::Kind::Star, 1};
        const auto n = Number(v.left(v.size() - 1), 0, 1000);
        if (!n) return std::nullopt;
        return Def{Def::Kind::Star, *n};
    }
    const auto n = Number(v, 0, 100000);
    if (!n) return std::nullopt;
    return Def{Def::Kind::Pixel, *n};
}

}  // namespace

// Reads one document by recursive descent over a forward-only token stream. Each Read method
// starts on a start tag and consumes everything up to its matching end tag; one that stops short
// would make its caller take the wrong end tag for its own. The loops also end on atEnd, which the
// reader reports after a syntax error too.
class Parser {
public:
    explicit Parser(const QString& text) : mReader(text) {}

    ParseResult Run() {
        ParseResult result;
        std::unique_ptr<Element> root;
        bool sawRoot = false;
        while (!mReader.atEnd() && !mFailed) {
            const auto token = mReader.readNext();
            // Refusing the declaration ends the parse before a document can make use of entities
            // of its own.
            if (token == QXmlStreamReader::DTD) return Fail(QStringLiteral("document type declarations are not allowed"));
            if (token == QXmlStreamReader::EntityReference) return Fail(QStringLiteral("unknown entity"));
            if (token == QXmlStreamReader::StartElement) {
                sawRoot = true;
                root = ReadElement(0);
            }
        }
        // Checked before the reader's own error, because a failure noted here stops the loop in
        // the middle of the document while the reader may have nothing to report.
        if (mFailed) return Fail(mError);
        if (mReader.hasError()) return Fail(mReader.errorString());
        // An unknown root element is not an error: the result is then well formed with a null
        // root, so callers must test both.
        if (!sawRoot) return Fail(QStringLiteral("no element"));
        result.wellFormed = true;
        result.root = std::move(root);
        return result;
    }

private:
    ParseResult Fail(const QString& error) {
        ParseResult result;
        result.error = error;
        return result;
    }

    // Keeps the first error only; the loops test mFailed and unwind.
    void SetFailed(const QString& error) {
        if (!mFailed) mError = error;
        mFailed = true;
    }

    // Called for each start tag, including those in skipped parts, so unknown markup uses up the
    // same limits. The depth limit also bounds the recursion of ReadElement.
    bool Count(int depth) {
        if (depth >= MaxDepth) SetFailed(QStringLiteral("nested too deeply"));
        else if (++mElements > MaxElements) SetFailed(QStringLiteral("too many elements"));
        return !mFailed;
    }

    // Skips the current element and everything in it.
    void Skip(int depth) {
        // Counts the open tags, beginning with the current one, and stops on the end tag that
        // brings the count to zero.
        int level = 1;
        while (level > 0 && !mReader.atEnd() && !mFailed) {
            const auto token = mReader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                ++level;
                Count(depth + level);
            } else if (token == QXmlStreamReader::EndElement) {
                --level;
            } else if (token == QXmlStreamReader::EntityReference) {
                SetFailed(QStringLiteral("unknown entity"));
            }
        }
    }

    // Reads the element the reader stands on, up to its end; null when it is
    // unknown (and skipped).
    std::unique_ptr<Element> ReadElement(int depth) {
        if (!Count(depth)) return nullptr;
        // A view into the reader's data, valid only until the next token is read, so it is
        // compared before anything advances the reader.
        const QStringView name = mReader.name();
        std::unique_ptr<Element> element;
        if (name == QLatin1String("Border")) element = std::make_unique<BorderElement>();
        else if (name == QLatin1String("StackPanel")) element = std::make_unique<StackPanelElement>();
        else if (name == QLatin1String("Grid")) element = std::make_unique<GridElement>();
        else if (name == QLatin1String("ScrollViewer")) element = std::make_unique<ScrollViewerElement>();
        else if (name == QLatin1String("TextBlock")) element = std::make_unique<TextBlockElement>();
        else if (name == QLatin1String("Image")) element = std::make_unique<ImageElement>();
        if (!element) {
            Skip(depth);
            return nullptr;
        }
        // Has to come before the content is read, since the attributes are available only while
        // the reader stands on the start tag.
        ReadAttributes(*element);
        // A text block holds a sequence of text, breaks and images, while the other elements hold
        // child elements, so their content is read differently.
        if (auto* text = dynamic_cast<TextBlockElement*>(element.get())) ReadInlines(*text, depth);
        else ReadChildren(*element, depth);
        return element;
    }

    void ReadChildren(Element& element, int depth) {
        auto* grid = dynamic_cast<GridElement*>(&element);
        while (!mReader.atEnd() && !mFailed) {
            const auto token = mReader.readNext();
            if (token == QXmlStreamReader::EndElement) return;
            if (token == QXmlStreamReader::EntityReference) return SetFailed(QStringLiteral("unknown entity"));
            // Text directly inside a container is ignored, as are comments.
            if (token != QXmlStreamReader::StartElement) continue;
            const QStringView name = mReader.name();
            // Track definitions fill the grid itself and do not become children. Elsewhere these
            // names count as unknown elements and are skipped.
            if (grid && (name == QLatin1String("Grid.ColumnDefinitions") || name == QLatin1String("Grid.RowDefinitions"))) {
                ReadDefinitions(name == QLatin1String("Grid.ColumnDefinitions") ? grid->columns : grid->rows,
                                name == QLatin1String("Grid.ColumnDefinitions") ? QLatin1String("ColumnDefinition")
                                                                                 : QLatin1String("RowDefinition"),
                                name == QLatin1String("Grid.ColumnDefinitions") ? QLatin1String("Width")
                                                                                 : QLatin1String("Height"),
                                depth + 1);
                continue;
            }
            // Unknown children come back null and are left out, while the siblings after them are
            // still read.
            if (auto child = ReadElement(depth + 1)) element.mChildren.push_back(std::move(child));
        }
    }

    // Serves both columns and rows; the caller chooses the list, the child tag and the attribute
    // that holds the size.
    void ReadDefinitions(std::vector<GridElement::Definition>& defs, QLatin1String element, QLatin1String attribute,
                         int depth) {
        if (!Count(depth)) return;
        while (!mReader.atEnd() && !mFailed) {
            const auto token = mReader.readNext();
            if (token == QXmlStreamReader::EndElement) return;
            if (token != QXmlStreamReader::StartElement) continue;
            if (!Count(depth + 1)) return;
            if (mReader.name() == element) {
                GridElement::Definition def;
                const QXmlStreamAttributes attributes = mReader.attributes();
                // A missing or unreadable size leaves the default of one star. The definition is
                // added all the same, because cells refer to tracks by position.
                if (attributes.hasAttribute(attribute)) {
                    if (auto parsed = ParseDefinition(attributes.value(attribute).toString())) def = *parsed;
                }
                defs.push_back(def);
            }
            // Consumes the end tag of the definition, so that the next end tag seen above is that
            // of the list.
            Skip(depth + 1);
        }
    }

    // Appends to inlines that may already hold the text of the Text attribute. Inline elements
    // other than line breaks and image containers are dropped together with the text in them.
    void ReadInlines(TextBlockElement& text, int depth) {
        while (!mReader.atEnd() && !mFailed) {
            const auto token = mReader.readNext();
            if (token == QXmlStreamReader::EndElement) break;
            if (token == QXmlStreamReader::EntityReference) return SetFailed(QStringLiteral("unknown entity"));
            if (token == QXmlStreamReader::Characters) {
                TextBlockElement::Inline in;
                in.text = mReader.text().toString();
                text.inlines.push_back(std::move(in));
                continue;
            }
            if (token != QXmlStreamReader::StartElement) continue;
            if (!Count(depth + 1)) return;
            const QStringView name = mReader.name();
            if (name == QLatin1String("LineBreak")) {
                TextBlockElement::Inline in;
                in.lineBreak = true;
                text.inlines.push_back(std::move(in));
                Skip(depth + 1);
            } else if (name == QLatin1String("InlineUIContainer")) {
                ReadContainer(text, depth + 1);
            } else {
                Skip(depth + 1);
            }
        }
        // Runs once all the pieces are known, since a run of whitespace can extend over several of
        // them.
        CollapseBlanks(text);
    }

    // Takes the images directly inside the container and passes over everything else. An image
    // becomes one inline that flows with the text like a word.
    void ReadContainer(TextBlockElement& text, int depth) {
        while (!mReader.atEnd() && !mFailed) {
            const auto token = mReader.readNext();
            if (token == QXmlStreamReader::EndElement) return;
            if (token != QXmlStreamReader::StartElement) continue;
            if (!Count(depth + 1)) return;
            if (mReader.name() == QLatin1String("Image")) {
                auto image = std::make_unique<ImageElement>();
                ReadAttributes(*image);
                TextBlockElement::Inline in;
                in.image = std::move(image);
                text.inlines.push_back(std::move(in));
            }
            Skip(depth + 1);
        }
    }

    // Whitespace runs become one blank; none at the start or end of the block.
    static void CollapseBlanks(TextBlockElement& text) {
        // Starts true so that leading whitespace is dropped. It carries over between pieces, so "a
        // " followed by " b" gives "a b".
        bool lastBlank = true;
        for (auto& in : text.inlines) {
            if (in.lineBreak || in.image) {
                // Whitespace after a line break is dropped, while a blank after an image is kept
                // because it separates the image from the next word.
                lastBlank = in.lineBreak;
                continue;
            }
            QString out;
            for (const QChar c : in.text) {
                if (c.isSpace()) {
                    if (!lastBlank) out += QLatin1Char(' ');
                    lastBlank = true;
                } else {
                    out += c;
                    lastBlank = false;
                }
            }
            in.text = out;
        }
        // Walks back from the end past pieces that become empty, and stops at the first one with
        // text left, or at a break or an image.
        for (auto it = text.inlines.rbegin(); it != text.inlines.rend(); ++it) {
            if (it->lineBreak || it->image) break;
            while (it->text.endsWith(QLatin1Char(' '))) it->text.chop(1);
            if (!it->text.isEmpty()) break;
        }
    }

    // Applies the attributes the element's type understands and ignores other names. An unreadable
    // number, thickness or brush leaves the default in place, so one bad attribute does not fail
    // the document.
    void ReadAttributes(Element& element) {
        auto* border = dynamic_cast<BorderElement*>(&element);
        auto* stack = dynamic_cast<StackPanelElement*>(&element);
        auto* text = dynamic_cast<TextBlockElement*>(&element);
        auto* image = dynamic_cast<ImageElement*>(&element);
        for (const QXmlStreamAttribute& a : mReader.attributes()) {
            // The qualified name is compared, so a prefixed attribute such as "x:Width" is not
            // taken for "Width".
            const QStringView name = a.qualifiedName();
            const QString value = a.value().toString();
            if (text && name == QLatin1String("Text")) {
                // The text of a block given as its attribute, ahead of any content.
                TextBlockElement::Inline in;
                in.text = value;
                text->inlines.push_back(std::move(in));
                continue;
            }
            if (name == QLatin1String("HorizontalAlignment")) {
                if (value == QLatin1String("Left")) element.horizontal = HAlign::Left;
                else if (value == QLatin1String("Center")) element.horizontal = HAlign::Center;
                else if (value == QLatin1String("Right")) element.horizontal = HAlign::Right;
                else if (value == QLatin1String("Stretch")) element.horizontal = HAlign::Stretch;
            } else if (name == QLatin1String("VerticalAlignment")) {
                if (value == QLatin1String("Top")) element.vertical = VAlign::Top;
                else if (value == QLatin1String("Center")) element.vertical = VAlign::Center;
                else if (value == QLatin1String("Bottom")) element.vertical = VAlign::Bottom;
                else if (value == QLatin1String("Stretch")) element.vertical = VAlign::Stretch;
            } else if (name == QLatin1String("Margin")) {
                // Margins may be negative, which lets an element reach outside its slot; padding
                // and border thickness below may not.
                if (auto t = ParseThickness(value, -100000, 100000)) element.margin = *t;
            } else if (name == QLatin1String("Width")) {
                if (auto n = Number(value, 0, 100000)) element.width = *n;
            } else if (name == QLatin1String("Height")) {
                if (auto n = Number(value, 0, 100000)) element.height = *n;
            } else if (name == QLatin1String("Background")) {
                if (auto b = ParseBrush(value)) element.background = *b;
            } else if (name == QLatin1String("Grid.Row")) {
                // The upper bound keeps the cast to int in range; the grid later clamps the index
                // to the rows it has.
                if (auto n = Number(value, 0, MaxElements)) element.row = static_cast<int>(*n);
            } else if (name == QLatin1String("Grid.Column")) {
                if (auto n = Number(value, 0, MaxElements)) element.column = static_cast<int>(*n);
            } else if (border && name == QLatin1String("Padding")) {
                if (auto t = ParseThickness(value, 0, 100000)) border->padding = *t;
            } else if (border && name == QLatin1String("BorderThickness")) {
                if (auto t = ParseThickness(value, 0, 100000)) border->thickness = *t;
            } else if (border && name == QLatin1String("BorderBrush")) {
                if (auto b = ParseBrush(value)) border->borderBrush = *b;
            } else if (stack && name == QLatin1String("Orientation")) {
                // Any value other than "Horizontal" gives a vertical stack.
                stack->horizontal = value == QLatin1String("Horizontal");
            } else if (text && name == QLatin1String("Foreground")) {
                if (auto b = ParseBrush(value)) text->foreground = *b;
            } else if (text && name == QLatin1String("FontSize")) {
                if (auto n = Number(value, 1, 500)) text->fontSize = *n;
            } else if (text && name == QLatin1String("FontWeight")) {
                text->bold = value == QLatin1String("Bold");
            } else if (text && name == QLatin1String("TextWrapping")) {
                text->wrap = value == QLatin1String("Wrap");
            } else if (text && name == QLatin1String("TextAlignment")) {
                if (value == QLatin1String("Center")) text->textAlignment = Qt::AlignHCenter;
                else if (value == QLatin1String("Right")) text->textAlignment = Qt::AlignRight;
                else if (value == QLatin1String("Left")) text->textAlignment = Qt::AlignLeft;
            } else if (image && name == QLatin1String("Source")) {
                // The bounds keep the cast to int defined and the result at zero or above, so it
                // cannot collide with the -1 that means no source.
                if (auto n = Number(value, 0, std::numeric_limits<int>::max())) image->source = static_cast<int>(*n);
            }
        }
    }

    QXmlStreamReader mReader;
    // Counts start tags over the whole document, not per level.
    int mElements = 0;
    bool mFailed = false;
    QString mError;
};

// The system brush is looked up when painting and not when parsing, so one tree follows whatever
// control colour the context supplies.
QColor Brush::Resolve(const Context& context) const { return systemControl ? context.controlBrush : color; }

Element::~Element() = default;

// Stores and returns the size wanted including the margin. An explicit size wins twice: as the
// room offered to the content and as the size reported for it. With a margin of 10 on each side
// and a width of 50, the content is offered 50 and the result is 70 wide.
QSizeF Element::Measure(const QSizeF& available, const Context& context) {
    QSizeF inner = Deflate(available, margin);
    if (!std::isnan(width)) inner.setWidth(width);
    if (!std::isnan(height)) inner.setHeight(height);
    QSizeF content = MeasureContent(inner, context);
    if (!std::isnan(width)) content.setWidth(width);
    if (!std::isnan(height)) content.setHeight(height);
    // Negative margins could bring the sum below zero, so it is cut there.
    mDesired = QSizeF(std::max(0.0, content.width() + margin.Width()), std::max(0.0, content.height() + margin.Height()));
    return mDesired;
}

// Places the element in the slot its parent chose and passes the resulting box on to the content.
// It relies on mDesired, so Measure must have run before.
void Element::Arrange(const QRectF& slot, const Context& context) {
    const QRectF room = Deflate(slot, margin);
    // The stored size includes the margin, which has already been taken off the room, so it is
    // removed here too.
    const QSizeF want = Deflate(mDesired, margin);
    // A stretched element without its own width fills the room; any other takes its desired width,
    // cut to the room. An explicit width then overrides both, even when it is wider than the room.
    double w = horizontal == HAlign::Stretch && std::isnan(width) ? room.width() : std::min(want.width(), room.width());
    double h = vertical == VAlign::Stretch && std::isnan(height) ? room.height() : std::min(want.height(), room.height());
    if (!std::isnan(width)) w = width;
    if (!std::isnan(height)) h = height;
    double x = room.left();
    double y = room.top();
    // A stretched element with a size of its own sits in the middle.
    if (horizontal == HAlign::Center || (horizontal == HAlign::Stretch && !std::isnan(width))) x += (room.width() - w) / 2;
    else if (horizontal == HAlign::Right) x += room.width() - w;
    // With room for 100 and an explicit height of 60 the offset is 20; with a height of 140 it is
    // -20, so the element extends equally past both ends.
    if (vertical == VAlign::Center || (vertical == VAlign::Stretch && !std::isnan(height))) y += (room.height() - h) / 2;
    else if (vertical == VAlign::Bottom) y += room.height() - h;
    mBox = QRectF(x, y, w, h);
    ArrangeContent(mBox, context);
}

// The background covers the box without the margin and is painted first, so that the content lies
// over it.
void Element::Render(QPainter& painter, const Context& context) const {
    if (background) painter.fillRect(mBox, background->Resolve(context));
    RenderContent(painter, context);
}

// The length is checked before a reader is created, so overlong text costs no parsing.
ParseResult Parse(const QString& text) {
    if (text.size() > MaxLength) {
        ParseResult result;
        result.error = QStringLiteral("markup too long");
        return result;
    }
    return Parser(text).Run();
}

// Builds the block directly, so characters such as < and & appear as they are and need no
// escaping. CollapseBlanks is not applied, so repeated blanks remain.
std::unique_ptr<Element> PlainText(const QString& text) {
    auto block = std::make_unique<TextBlockElement>();
    block->wrap = true;
    block->foreground = Brush{ZelColors::WindowText, false};
    TextBlockElement::Inline in;
    in.text = text.left(MaxLength);
    // Layout breaks words at blanks only, so a newline has to become one to be a place where the
    // text can wrap.
    in.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    block->inlines.push_back(std::move(in));
    return block;
}

// toHtmlEscaped covers <, >, & and the double quote. The apostrophe is added so that the result
// also fits inside an attribute in single quotes.
QString Escape(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;")); }

std::optional<Brush> ParseBrush(const QString& value) {
    const QString v = value.trimmed();
    if (v.startsWith(QLatin1Char('{'))) {
        // The one brace expression that is understood; its colour stays open until Resolve.
        if (v == QLatin1String("{x:Static SystemColors.ControlBrush}")) return Brush{QColor(), true};
        return std::nullopt;
    }
    if (v.isEmpty() || v.size() > 32) return std::nullopt;
    if (v.startsWith(QLatin1Char('#'))) {
        const int digits = static_cast<int>(v.size()) - 1;
        // Three and six digits give red, green and blue; four and eight put alpha in front.
        if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return std::nullopt;
        for (int i = 1; i < v.size(); ++i) {
            if (!v[i].isDigit() && !QStringLiteral("abcdefABCDEF").contains(v[i])) return std::nullopt;
        }
        QString hex = v.mid(1);
        if (digits <= 4) {
            QString wide;
            // Doubles each digit of the short form: "F80" becomes "FF8800" and "8F80" becomes
            // "88FF8800".
            for (const QChar c : hex) wide += QString(2, c);
            hex = wide;
        }
        bool ok = false;
        const uint argb = hex.toUInt(&ok, 16);
        if (!ok) return std::nullopt;
        QColor color;
        // Six digits carry no alpha, so the colour is made opaque. fromRgba keeps the alpha that
        // eight digits supply, where fromRgb would ignore it.
        if (hex.size() == 6) color = QColor::fromRgb(argb | 0xFF000000u);
        else color = QColor::fromRgba(argb);
        return Brush{color, false};
    }
    // What remains must be a colour name known to Qt; other words are refused, so the attribute
    // stays unset.
    if (!QColor::isValidColorName(v)) return std::nullopt;
    return Brush{QColor::fromString(v), false};
}

}  // namespace ZelMarkup
