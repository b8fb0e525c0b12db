/*
 * Feeds markup texts to the parser and checks what comes out: whether the text is accepted, which
 * elements and text remain, and which boxes they get. A parse result carries a wellFormed flag and
 * a root element that owns its children. The layout tests then call Measure with the room on
 * offer, Arrange with the final rectangle, and compare each element's Box; the hostile texts are
 * also rendered. A Context passed through these calls supplies what the markup can only refer to,
 * such as images by number and the system's control colour.
 */
#include "ui/widgets/ZelMarkup.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ZelMarkup::Element;

const Element* Find(const Element* root, const std::function<bool(const Element&)>& match) {
    if (!root) return nullptr;
    if (match(*root)) return root;
    for (const auto& child : root->Children()) {
        if (const Element* found = Find(child.get(), match)) return found;
    }
    return nullptr;
}

// Counts the element itself and all its descendants, and gives 0 for null. A panel holding one
// text block counts 2.
int CountElements(const Element* root) {
    if (!root) return 0;
    int n = 1;
    for (const auto& child : root->Children()) n += CountElements(child.get());
    return n;
}

QString Repeat(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The markup is a function, so that a large text is built when its own test runs and not when the
// cases are registered. The name becomes the test's suffix, so it must be unique and made of
// letters, digits or underscores.
struct HostileCase {
    const char* name;
    std::function<QString()> markup;
    bool wellFormed;
};

class MarkupInput : public ::testing::TestWithParam<HostileCase> {};

// Malformed and hostile texts are refused as markup (and so shown as plain
// text) without expanding anything; what is well-formed parses within bounds,
// and laying it out and painting it stays within its limits.
TEST_P(MarkupInput, IsReadAsUntrusted) {
    const HostileCase& c = GetParam();
    ZelMarkup::ParseResult result = ZelMarkup::Parse(c.markup());
    EXPECT_EQ(result.wellFormed, c.wellFormed) << result.error.toStdString();
    // A refused text must not leave a partial tree behind, and there is nothing more to lay out.
    if (!result.wellFormed) {
        EXPECT_EQ(result.root, nullptr);
        return;
    }
    // Well-formed does not promise a root, so a text may be accepted and still give nothing to
    // draw.
    if (!result.root) return;
    ZelMarkup::Context context;
    QList<int> asked;
    // The callback takes a number, so a path or web address in an image's Source cannot reach it
    // as such. It notes each number asked for and returns a null image, which rendering has to
    // cope with.
    context.image = [&](int id) {
        asked.append(id);
        return QImage();
    };
    // Measure, Arrange and Render run in this order because each builds on the one before. There
    // is no expectation on the boxes here; odd sizes such as 1e308 or NaN just have to get through
    // all three.
    result.root->Measure(QSizeF(300, 200), context);
    result.root->Arrange(QRectF(0, 0, 300, 200), context);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    result.root->Render(painter, context);
    // Source='-3' in the ImageFromAFile case must not be asked for.
    for (int id : asked) EXPECT_GE(id, 0);
}

// Each level repeats the one below it eight times, so &lol3; would stand for 8 x 8 = 64 copies of
// 'lol', 192 characters. That is small enough to expand, so the case tests that the declaration is
// refused, not that the parser survives it.
const QString kLaughs = QStringLiteral(
    "<!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
    "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>]><TextBlock>&lol3;</TextBlock>");

// The refused texts have no single root, broken syntax, a document type, an undeclared entity, or
// too much of something. A depth of 60 is accepted and 100 refused, and DeepUnknown shows that
// unknown elements count towards depth too. TooLong has MaxLength characters of content, so its
// tags push it over the limit. The accepted cases are correct XML with odd content: unknown names,
// unusable image sources, absurd numbers, or grid cells outside any definition.
INSTANTIATE_TEST_SUITE_P(
    Texts, MarkupInput,
    ::testing::Values(
        HostileCase{"Empty", [] { return QString(); }, false},
        HostileCase{"PlainText", [] { return QStringLiteral("Camera 12 offline"); }, false},
        HostileCase{"Unclosed", [] { return QStringLiteral("<Border><TextBlock>x</TextBlock>"); }, false},
        HostileCase{"MismatchedTags", [] { return QStringLiteral("<Border></StackPanel>"); }, false},
        HostileCase{"TwoRoots", [] { return QStringLiteral("<Border/><Border/>"); }, false},
        HostileCase{"BadAttribute", [] { return QStringLiteral("<Border Padding=5/>"); }, false},
        HostileCase{"InternalEntity", [] { return QStringLiteral("<!DOCTYPE x [<!ENTITY a 'aaaa'>]><TextBlock>&a;</TextBlock>"); }, false},
        HostileCase{"BillionLaughs", [] { return kLaughs; }, false},
        HostileCase{"ExternalEntity",
                    [] { return QStringLiteral("<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><TextBlock>&e;</TextBlock>"); }, false},
        HostileCase{"ExternalDtd", [] { return QStringLiteral("<!DOCTYPE x SYSTEM 'http://127.0.0.1/x.dtd'><TextBlock/>"); }, false},
        HostileCase{"UndeclaredEntity", [] { return QStringLiteral("<TextBlock>&nbsp;</TextBlock>"); }, false},
        HostileCase{"TooDeep", [] { return Repeat(QStringLiteral("<Border>"), 100) + Repeat(QStringLiteral("</Border>"), 100); }, false},
        HostileCase{"DeepUnknown", [] { return QStringLiteral("<Border>") + Repeat(QStringLiteral("<X>"), 100) + Repeat(QStringLiteral("</X>"), 100) + QStringLiteral("</Border>"); }, false},
        HostileCase{"TooMany",
                    [] { return QStringLiteral("<StackPanel>") + Repeat(QStringLiteral("<TextBlock/>"), ZelMarkup::MaxElements + 1) + QStringLiteral("</StackPanel>"); }, false},
        HostileCase{"TooLong",
                    [] { return QStringLiteral("<TextBlock>") + QString(ZelMarkup::MaxLength, QLatin1Char('x')) + QStringLiteral("</TextBlock>"); }, false},
        HostileCase{"DeepButAllowed", [] { return Repeat(QStringLiteral("<Border>"), 60) + Repeat(QStringLiteral("</Border>"), 60); }, true},
        HostileCase{"UnknownRoot", [] { return QStringLiteral("<Script>alert(1)</Script>"); }, true},
        HostileCase{"ProcessingInstruction", [] { return QStringLiteral("<?xml-stylesheet href='http://127.0.0.1/x'?><TextBlock>x</TextBlock>"); }, true},
        HostileCase{"ImageFromAFile", [] { return QStringLiteral("<StackPanel><Image Source='file:///etc/passwd'/><Image Source='http://127.0.0.1/a.png'/><Image Source='-3'/></StackPanel>"); }, true},
        HostileCase{"HugeNumbers",
                    [] { return QStringLiteral("<Grid Width='1e308' Margin='1e300,-1e300,NaN,inf'><Grid.ColumnDefinitions><ColumnDefinition Width='1e9*'/><ColumnDefinition Width='-4'/></Grid.ColumnDefinitions><TextBlock Grid.Row='99999999999' Grid.Column='-7' FontSize='1e9'>x</TextBlock></Grid>"); }, true},
        HostileCase{"GridWithoutDefinitions", [] { return QStringLiteral("<Grid><TextBlock Grid.Row='3' Grid.Column='2'>x</TextBlock></Grid>"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown element is dropped with everything in it, so the TextBlock inside Script disappears
// although its own name is known. Border.Background, a property name with a dot, does not become a
// child either. Unknown attributes are passed over and their element stays, which leaves the panel
// and one text block.
TEST(Markup, SkipsUnknownElementsAndAttributesAndKeepsTheRest) {
    ZelMarkup::ParseResult result = ZelMarkup::Parse(QStringLiteral(
        "<StackPanel OnLoaded='x' Orientation='Vertical'><Script>&lt;run/&gt;<TextBlock>inside</TextBlock></Script>"
        "<TextBlock Foo='bar' Foreground='#123456'>kept</TextBlock><Border.Background>x</Border.Background></StackPanel>"));
    ASSERT_TRUE(result.wellFormed);
    ASSERT_NE(result.root, nullptr);
    ASSERT_EQ(result.root->Children().size(), 1u);
    EXPECT_EQ(result.root->Children()[0]->Text(), QStringLiteral("kept"));
    EXPECT_EQ(CountElements(result.root.get()), 2);
}

TEST(Markup, ReadsXmlsOwnEntitiesAndCollapsesBlanks) {
    ZelMarkup::ParseResult result = ZelMarkup::Parse(
        QStringLiteral("<TextBlock>  &lt;b&gt; &amp;\n\t &#65;&apos;&quot;<LineBreak/>second  line  </TextBlock>"));
    ASSERT_TRUE(result.wellFormed);
    // Runs of blanks, tabs and line ends shrink to one blank and those at both ends go, while
    // LineBreak gives a real line end. &#65; is the letter A.
    EXPECT_EQ(result.root->Text(), QStringLiteral("<b> & A'\"\nsecond line"));
    const QString outside = QStringLiteral("Cam <7> & 'x' \"y\"");
    ZelMarkup::ParseResult escaped =
        ZelMarkup::Parse(QStringLiteral("<TextBlock>") + ZelMarkup::Escape(outside) + QStringLiteral("</TextBlock>"));
    ASSERT_TRUE(escaped.wellFormed);
    // Escape followed by Parse gives back the same text, including all five characters that have a
    // meaning in XML.
    EXPECT_EQ(escaped.root->Text(), outside);
    ZelMarkup::ParseResult attribute = ZelMarkup::Parse(QStringLiteral("<TextBlock Foreground='") +
                                                        ZelMarkup::Escape(QStringLiteral("'/><x a='")) +
                                                        QStringLiteral("'>t</TextBlock>"));
    // Unescaped, the inserted text would close the attribute and the TextBlock and then open an x
    // element that </TextBlock> does not match. Escaped, it stays one odd attribute value in a
    // well-formed text.
    EXPECT_TRUE(attribute.wellFormed);
    // A block's text may come as its Text attribute (the read-outs' names).
    ZelMarkup::ParseResult named = ZelMarkup::Parse(QStringLiteral("<TextBlock  Text='") +
                                                    ZelMarkup::Escape(outside) +
                                                    QStringLiteral("' TextAlignment='Center' FontSize='22'/>"));
    ASSERT_TRUE(named.wellFormed);
    EXPECT_EQ(named.root->Text(), outside);
}

// The last two fields are compared only when valid is true; refused texts carry an empty colour as
// a filler.
struct BrushCase {
    const char* name;
    const char* text;
    bool valid;
    QColor color;
    bool system;
};

class MarkupBrush : public ::testing::TestWithParam<BrushCase> {};

TEST_P(MarkupBrush, Parses) {
    const BrushCase& c = GetParam();
    const auto brush = ZelMarkup::ParseBrush(QString::fromLatin1(c.text));
    // Stops the test on a mismatch, so the brush is not read when it is missing against
    // expectation.
    ASSERT_EQ(brush.has_value(), c.valid);
    if (!brush) return;
    EXPECT_EQ(brush->systemControl, c.system);
    ZelMarkup::Context context;
    // A colour that none of the fixed values use, so a match shows that the system brush was
    // looked up in the context when resolved.
    context.controlBrush = QColor(1, 2, 3);
    // Compares rgba, not rgb, so the alpha of Argb8 counts as well.
    EXPECT_EQ(brush->Resolve(context).rgba(), c.color.rgba());
}

// In the three-digit form each digit is doubled, so #f00 means ff, 00, 00. In the eight-digit form
// alpha comes first: #80112233 is alpha 80 with the colour 11, 22, 33. Other lengths, a digit
// outside hex, unknown names and static resources other than the control brush give no brush.
INSTANTIATE_TEST_SUITE_P(
    Values, MarkupBrush,
    ::testing::Values(BrushCase{"Rgb6", "#808080", true, QColor(128, 128, 128), false},
                      BrushCase{"Rgb3", "#f00", true, QColor(255, 0, 0), false},
                      BrushCase{"Argb8", "#80112233", true, QColor(0x11, 0x22, 0x33, 0x80), false},
                      BrushCase{"Name", "White", true, QColor(255, 255, 255), false},
                      BrushCase{"SystemControl", "{x:Static SystemColors.ControlBrush}", true, QColor(1, 2, 3), true},
                      BrushCase{"OtherStatic", "{x:Static SystemColors.WindowBrush}", false, QColor(), false},
                      BrushCase{"FiveDigits", "#12345", false, QColor(), false},
                      BrushCase{"NotHex", "#12345g", false, QColor(), false},
                      BrushCase{"Empty", "", false, QColor(), false},
                      BrushCase{"Unknown", "notacolour", false, QColor(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers fixed, Auto and star columns in one row. The grid is 300 wide in a room of 400 that
// starts at x 10, so it is shifted by (400 - 300) / 2 = 50 to x 60. It has no height of its own
// and takes the full 100.
TEST(Markup, LaysGridColumnsOutByTheirDefinitions) {
    ZelMarkup::ParseResult result = ZelMarkup::Parse(QStringLiteral(
        "<Grid Width='300'><Grid.ColumnDefinitions><ColumnDefinition Width='40'/><ColumnDefinition Width='Auto'/>"
        "<ColumnDefinition Width='*'/><ColumnDefinition Width='2*'/></Grid.ColumnDefinitions>"
        "<Border Grid.Column='0' Height='10'/><Border Grid.Column='1' Width='50' Height='10'/>"
        "<Border Grid.Column='2' Height='10'/><Border Grid.Column='3' Height='10' Margin='1,2,3,4'/></Grid>"));
    ASSERT_TRUE(result.wellFormed);
    ZelMarkup::Context context;
    result.root->Measure(QSizeF(400, 100), context);
    // The rectangle starts away from the origin, so the boxes below show that positions are
    // absolute and not relative to the parent.
    result.root->Arrange(QRectF(10, 20, 400, 100), context);
    const auto& cells = result.root->Children();
    ASSERT_EQ(cells.size(), 4u);
    // A stretched element with a size of its own is centred in its room.
    EXPECT_EQ(result.root->Box(), QRectF(60, 20, 300, 100));
    // The cell's height of 10 is centred in the row's 100: 20 + (100 - 10) / 2 = 65.
    EXPECT_EQ(cells[0]->Box(), QRectF(60, 65, 40, 10));
    EXPECT_EQ(cells[1]->Box(), QRectF(100, 65, 50, 10));
    // The stars share 300 - 40 - 50 = 210 as 1 : 2; the margin comes off the
    // last cell's room.
    EXPECT_EQ(cells[2]->Box(), QRectF(150, 65, 70, 10));
    // The margin is left, top, right, bottom. The column starts at 220 and is 140 wide, which
    // leaves 140 - 1 - 3 = 136 from x 221. Vertically, 100 - 2 - 4 = 94 is left from y 22, and the
    // height of 10 is centred in it: 22 + 42 = 64.
    EXPECT_EQ(cells[3]->Box(), QRectF(221, 64, 136, 10));
}

// A grid of star rows in a stack panel is measured without a height bound, so
// each row is as tall as its content; arranged, a taller row keeps its height
// (the frame telemetry's "2D Markers" row has a 12-pixel top margin) instead
// of an equal share that clips it, and the next row starts below it.
TEST(Markup, StarRowsMeasuredUnboundedKeepTheirContent) {
    ZelMarkup::ParseResult result = ZelMarkup::Parse(QStringLiteral(
        "<StackPanel><Grid><Grid.RowDefinitions><RowDefinition MinHeight='20'/><RowDefinition MinHeight='20'/>"
        "<RowDefinition MinHeight='20'/></Grid.RowDefinitions>"
        "<Border Grid.Row='0' Height='20'/><Border Grid.Row='1' Height='20' Margin='0,12,0,2'/>"
        "<Border Grid.Row='2' Height='20'/></Grid></StackPanel>"));
    ASSERT_TRUE(result.wellFormed);
    ZelMarkup::Context context;
    result.root->Measure(QSizeF(200, 300), context);
    result.root->Arrange(QRectF(0, 0, 200, 300), context);
    ASSERT_EQ(result.root->Children().size(), 1u);
    const auto& cells = result.root->Children()[0]->Children();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->Box(), QRectF(0, 0, 200, 20));
    // This row needs 12 + 20 + 2 = 34, more than its MinHeight of 20, and so runs from y 20 to 54.
    // The box leaves out the margin and starts at 32. An equal share of the total 74 would be
    // under 25.
    EXPECT_EQ(cells[1]->Box(), QRectF(0, 32, 200, 20));
    EXPECT_EQ(cells[2]->Box(), QRectF(0, 54, 200, 20));
}

}  // namespace
