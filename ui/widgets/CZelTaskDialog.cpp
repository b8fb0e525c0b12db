/*
 * Builds and runs a modal message dialog from a configuration, which code can fill in or which can
 * be read from an XML document of named dialogs. DefinitionReader turns the XML into a
 * CZelTaskDialogConfig; the constructor copies the configuration, and Build() creates the labels,
 * buttons and optional parts from that copy. Each button passes through AddButton(), which records
 * its id and makes a click end the dialog with it, so DoModal() returns the id of the button
 * pressed. SetContent() can replace the main text later.
 */
#include "ui/widgets/CZelTaskDialog.h"

#include "ui/widgets/CZelButtonTheme.h"
#include "ui/widgets/CZelTaskButtonTheme.h"
#include "ui/widgets/ZelColors.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonMargin = 12;
constexpr int kGlyphSide = 20;

// Ties a configuration bit to the id the dialog returns and to the button's caption. The caption
// is only marked for translation here; tr() translates it when the button is made.
struct CommonButtonEntry {
    int flag;
    int id;
    const char* text;
};
// The order in which common buttons appear.
constexpr CommonButtonEntry kCommonButtons[] = {
    {CZelTaskDialogConfig::Ok, CZelTaskDialog::IdOk, QT_TRANSLATE_NOOP("CZelTaskDialog", "OK")},
    {CZelTaskDialogConfig::Yes, CZelTaskDialog::IdYes, QT_TRANSLATE_NOOP("CZelTaskDialog", "&Yes")},
    {CZelTaskDialogConfig::No, CZelTaskDialog::IdNo, QT_TRANSLATE_NOOP("CZelTaskDialog", "&No")},
    {CZelTaskDialogConfig::Retry, CZelTaskDialog::IdRetry, QT_TRANSLATE_NOOP("CZelTaskDialog", "&Retry")},
    {CZelTaskDialogConfig::Cancel, CZelTaskDialog::IdCancel, QT_TRANSLATE_NOOP("CZelTaskDialog", "Cancel")},
    {CZelTaskDialogConfig::Close, CZelTaskDialog::IdClose, QT_TRANSLATE_NOOP("CZelTaskDialog", "&Close")},
};

// The command-link glyph: a right arrow in the title colour.
QIcon CommandLinkGlyph() {
    QPixmap pixmap(kGlyphSide, kGlyphSide);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ZelColors::Text, 2));
    painter.drawLine(QPointF(4, 10), QPointF(15, 10));
    painter.drawLine(QPointF(11, 6), QPointF(15, 10));
    painter.drawLine(QPointF(11, 14), QPointF(15, 10));
    // Painting has to end before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(pixmap);
}

// The content as rich text in which only <a href="...">...</a> is markup.
QString LinkMarkup(const QString& content) {
    // The lazy match ends a link at the first closing tag, so two links in one text stay separate.
    // A link's text may run over several lines.
    static const QRegularExpression link(QStringLiteral("<a\\s+href=\"([^\"]*)\">(.*?)</a>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString html;
    qsizetype at = 0;
    for (auto it = link.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Text between links is escaped, so a stray angle bracket or ampersand shows as written
        // and cannot act as markup.
        html += content.mid(at, m.capturedStart() - at).toHtmlEscaped();
        // Both values go in with a single arg() call, so a "%2" inside the link's target is not
        // taken for a placeholder.
        html += QStringLiteral("<a href=\"%1\">%2</a>").arg(m.captured(1).toHtmlEscaped(), m.captured(2).toHtmlEscaped());
        at = m.capturedEnd();
    }
    // The rest after the last link; without any link this is the whole content.
    html += content.mid(at).toHtmlEscaped();
    // Has to follow the escaping, which would otherwise turn the inserted break tags into visible
    // text.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // Runs of blanks stay as written (texts line their figures up with them):
    // every second blank of a run does not break.
    html.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
    return html;
}

// A text that breaks its own lines (figures lined up in columns, a report)
// keeps them whole: its label is made as wide as its widest line, up to 160
// average characters and what two thirds of the screen leave, beyond which it
// wraps.
// A text of one paragraph wraps at the dialog's width as before.
void KeepLinesWhole(QLabel& label, const QString& written) {
    // The text as written is tested because in rich text the line breaks have already become tags.
    // The width goes back to 0 since the same label may have held a text with line breaks before.
    if (!written.contains(QLatin1Char('\n'))) {
        label.setMinimumWidth(0);
        return;
    }
    // Measured in the font the label is shown with (the style's).
    label.ensurePolished();
    QString shown = label.text();
    // Markup must not count towards the width, so a rich text is measured as the plain text it
    // shows, with break tags turned back into line breaks.
    if (label.textFormat() == Qt::RichText) {
        QTextDocument document;
        document.setHtml(shown);
        shown = document.toPlainText();
    }
    const QFontMetrics metrics(label.font());
    int widest = 0;
    for (const QString& line : shown.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    // With an average character of 6 pixels this is 960; on a screen 1200 wide the second limit is
    // 1200 * 2 / 3 - 100 = 700, and the smaller one holds.
    int limit = 160 * metrics.averageCharWidth();
    // A window is given at most two thirds of the screen's width at first;
    // the icon and the margins beside the text take up to 100 pixels of it.
    if (const QScreen* screen = label.screen())
        limit = std::min(limit, screen->availableGeometry().width() * 2 / 3 - 100);
    // With a limit of 700, a widest line of 500 gives 502, while one of 900 gives 700 and wraps,
    // as the callers have word wrap switched on.
    label.setMinimumWidth(std::min(widest + 2, limit));
}

// Reads the XML strictly from front to back: unknown elements, attributes or values end the
// reading. The helpers return false and leave the reason in mError, which Read() passes to Fail()
// to add the line number. The stream is used up by reading, so an object serves for one Read().
class DefinitionReader {
public:
    DefinitionReader(QIODevice& device, const QString& name) : mXml(&device), mName(name) {}

    // May already have filled in the configuration when a later dialog turns out to be faulty, so
    // the result counts only if true is returned.
    bool Read(CZelTaskDialogConfig* config, QString* error) {
        bool found = false;
        if (!mXml.readNextStartElement()) return Fail(error, QStringLiteral("no root element"));
        if (mXml.name() != QLatin1String("TaskDialogs")) return Fail(error, Unknown("element", mXml.name()));
        if (!NoAttributes()) return Fail(error, mError);
        while (mXml.readNextStartElement()) {
            if (mXml.name() != QLatin1String("TaskDialog")) return Fail(error, Unknown("element", mXml.name()));
            // Starts afresh for each dialog, so nothing carries over from the one before.
            CZelTaskDialogConfig candidate;
            QString name;
            if (!ReadDialog(&candidate, &name)) return Fail(error, mError);
            // The first dialog of that name wins. The others are still read, so a mistake in any
            // of them is reported whichever dialog was asked for.
            if (!found && name == mName) {
                *config = candidate;
                found = true;
            }
        }
        // The loop ends in the same way at the closing tag and at malformed XML; only this check
        // tells them apart.
        if (mXml.hasError()) return Fail(error, mXml.errorString());
        if (!found) return Fail(error, QStringLiteral("no task dialog named \"%1\"").arg(mName));
        return true;
    }

private:
    static QString Unknown(const char* what, QStringView name) {
        return QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(what), name.toString());
    }
    bool Fail(QString* error, const QString& why) {
        if (error) {
            *error = mXml.lineNumber() > 0 ? QStringLiteral("line %1: %2").arg(mXml.lineNumber()).arg(why) : why;
        }
        return false;
    }
    // Returns false so that a check can record its reason and fail in one return statement.
    bool Error(const QString& why) {
        mError = why;
        return false;
    }
    // Looks at the start tag the reader stands on, so it has to run before Text(), which moves the
    // reader on.
    bool NoAttributes() {
        if (mXml.attributes().isEmpty()) return true;
        return Error(Unknown("attribute", mXml.attributes().first().name()));
    }
    bool OnlyAttributes(std::initializer_list<const char*> allowed) {
        for (const QXmlStreamAttribute& a : mXml.attributes()) {
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* n) { return a.name() == QLatin1String(n); })) {
                return Error(Unknown("attribute", a.name()));
            }
        }
        return true;
    }
    // Accepts exactly these two spellings; "True" or "1" is an error and leaves the value as it
    // was.
    bool Bool(QStringView text, bool* value) {
        if (text == QLatin1String("true")) *value = true;
        else if (text == QLatin1String("false")) *value = false;
        else return Error(QStringLiteral("\"%1\" is neither true nor false").arg(text.toString()));
        return true;
    }
    // The element's text, refused when it holds elements or is longer than `limit`.
    bool Text(int limit, QString* text) {
        // Copied while the reader is still on the start tag, because reading the text moves it on
        // and the message below needs the name.
        const QString element = mXml.name().toString();
        *text = mXml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (mXml.hasError()) return Error(mXml.errorString());
        // A text of exactly the limit is accepted. The length counts UTF-16 units, as QString
        // does.
        if (text->size() > limit) return Error(QStringLiteral("%1 is longer than %2 characters").arg(element).arg(limit));
        return true;
    }
    // Ids run from 1 to 65535, so "0" and "70000" are refused. A missing attribute arrives as an
    // empty text, which is no number either. 0 stays free for ButtonId() to mean an unknown
    // button.
    bool Id(QStringView text, int* id) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < 1 || value > 0xFFFF) return Error(QStringLiteral("\"%1\" is no button id").arg(text.toString()));
        *id = value;
        return true;
    }

    // Takes the child elements in any order. If one is repeated, a later text replaces the earlier
    // one, while buttons and flags add up. The name is required.
    bool ReadDialog(CZelTaskDialogConfig* config, QString* name) {
        if (!OnlyAttributes({"Name", "Hyperlinks"})) return false;
        *name = mXml.attributes().value(QLatin1String("Name")).toString();
        if (name->isEmpty()) return Error(QStringLiteral("a task dialog without a name"));
        if (name->size() > CZelTaskDialog::kMaxTextLength) return Error(QStringLiteral("the name is too long"));
        if (mXml.attributes().hasAttribute(QLatin1String("Hyperlinks"))) {
            bool on = false;
            if (!Bool(mXml.attributes().value(QLatin1String("Hyperlinks")), &on)) return false;
            // The flag is only ever added, so "false" has the same effect as leaving the attribute
            // out.
            if (on) config->flags |= CZelTaskDialogConfig::EnableHyperlinks;
        }
        while (mXml.readNextStartElement()) {
            // A view of the reader's current token: it may be used for the comparisons and the
            // error below, but not after a read.
            const QStringView element = mXml.name();
            if (element == QLatin1String("WindowTitle")) {
                if (!NoAttributes() || !Text(CZelTaskDialog::kMaxTextLength, &config->windowTitle)) return false;
            } else if (element == QLatin1String("MainInstruction")) {
                if (!NoAttributes() || !Text(CZelTaskDialog::kMaxTextLength, &config->mainInstruction)) return false;
            } else if (element == QLatin1String("Content")) {
                if (!NoAttributes() || !Text(CZelTaskDialog::kMaxContentLength, &config->content)) return false;
            } else if (element == QLatin1String("MainIcon")) {
                QString text;
                if (!NoAttributes() || !Text(CZelTaskDialog::kMaxTextLength, &text)) return false;
                // Trimmed so that the word may stand on an indented line of its own.
                if (!ReadIcon(text.trimmed(), &config->mainIcon)) return false;
            } else if (element == QLatin1String("CommonButtons")) {
                QString text;
                if (!NoAttributes() || !Text(CZelTaskDialog::kMaxTextLength, &text)) return false;
                if (!ReadCommonButtons(text, &config->commonButtons)) return false;
            } else if (element == QLatin1String("Buttons")) {
                if (!ReadButtons(config)) return false;
            } else if (element == QLatin1String("DefaultButton")) {
                QString text;
                if (!NoAttributes() || !Text(CZelTaskDialog::kMaxTextLength, &text)) return false;
                if (!Id(QStringView(text).trimmed(), &config->defaultButton)) return false;
            } else if (element == QLatin1String("Verification")) {
                if (!OnlyAttributes({"Checked"})) return false;
                // The attribute has to be read before Text() leaves the start tag.
                if (mXml.attributes().hasAttribute(QLatin1String("Checked"))) {
                    bool on = false;
                    if (!Bool(mXml.attributes().value(QLatin1String("Checked")), &on)) return false;
                    if (on) config->flags |= CZelTaskDialogConfig::VerificationChecked;
                }
                if (!Text(CZelTaskDialog::kMaxTextLength, &config->verificationText)) return false;
            } else if (element == QLatin1String("Footer")) {
                if (!OnlyAttributes({"Icon"})) return false;
                if (mXml.attributes().hasAttribute(QLatin1String("Icon")) &&
                    !ReadIcon(mXml.attributes().value(QLatin1String("Icon")).toString().trimmed(), &config->footerIcon))
                    return false;
                if (!Text(CZelTaskDialog::kMaxContentLength, &config->footer)) return false;
            } else if (element == QLatin1String("ExpandedInformation")) {
                if (!OnlyAttributes({"ExpandedText", "CollapsedText"})) return false;
                const QXmlStreamAttributes attributes = mXml.attributes();
                config->expandedControlText = attributes.value(QLatin1String("ExpandedText")).toString();
                config->collapsedControlText = attributes.value(QLatin1String("CollapsedText")).toString();
                // Text() limits only element texts, so the lengths of these attributes are checked
                // here.
                if (config->expandedControlText.size() > CZelTaskDialog::kMaxTextLength ||
                    config->collapsedControlText.size() > CZelTaskDialog::kMaxTextLength)
                    return Error(QStringLiteral("an expand button's text is too long"));
                if (!Text(CZelTaskDialog::kMaxContentLength, &config->expandedInformation)) return false;
            } else {
                return Error(Unknown("element", element));
            }
        }
        if (mXml.hasError()) return Error(mXml.errorString());
        return true;
    }
    // Names are matched exactly, including case; on an unknown one the icon keeps its value.
    bool ReadIcon(const QString& text, CZelTaskDialogConfig::Icon* icon) {
        using Icon = CZelTaskDialogConfig::Icon;
        static const QPair<const char*, Icon> icons[] = {{"None", Icon::None},
                                                         {"Information", Icon::Information},
                                                         {"Warning", Icon::Warning},
                                                         {"Error", Icon::Error},
                                                         {"Shield", Icon::Shield},
                                                         {"Question", Icon::Question}};
        for (const auto& [n, value] : icons) {
            if (text == QLatin1String(n)) {
                *icon = value;
                return true;
            }
        }
        return Error(QStringLiteral("unknown icon \"%1\"").arg(text));
    }
    // Adds one flag per word, so "Ok Cancel" sets two. Only blanks part the words, and doubled
    // blanks do no harm. The order of the words has no effect on the dialog, where kCommonButtons
    // sets the order.
    bool ReadCommonButtons(const QString& text, int* flags) {
        static const QPair<const char*, int> names[] = {
            {"Ok", CZelTaskDialogConfig::Ok},         {"Yes", CZelTaskDialogConfig::Yes},
            {"No", CZelTaskDialogConfig::No},         {"Cancel", CZelTaskDialogConfig::Cancel},
            {"Retry", CZelTaskDialogConfig::Retry},   {"Close", CZelTaskDialogConfig::Close}};
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto* it = std::find_if(std::begin(names), std::end(names),
                                          [&](const auto& entry) { return word == QLatin1String(entry.first); });
            if (it == std::end(names)) return Error(QStringLiteral("unknown common button \"%1\"").arg(word));
            *flags |= it->second;
        }
        return true;
    }
    bool ReadButtons(CZelTaskDialogConfig* config) {
        if (!OnlyAttributes({"Style"})) return false;
        const QStringView style = mXml.attributes().value(QLatin1String("Style"));
        // A missing or empty style means push buttons, as "PushButtons" does, and sets no flag.
        if (style == QLatin1String("CommandLinks")) config->flags |= CZelTaskDialogConfig::UseCommandLinks;
        else if (style == QLatin1String("CommandLinksNoIcon")) config->flags |= CZelTaskDialogConfig::UseCommandLinksNoIcon;
        else if (!style.isEmpty() && style != QLatin1String("PushButtons"))
            return Error(QStringLiteral("unknown button style \"%1\"").arg(style.toString()));
        while (mXml.readNextStartElement()) {
            if (mXml.name() != QLatin1String("Button")) return Error(Unknown("element", mXml.name()));
            if (!OnlyAttributes({"Id"})) return false;
            CZelTaskDialogConfig::Button button;
            if (!Id(mXml.attributes().value(QLatin1String("Id")), &button.id)) return false;
            if (!Text(CZelTaskDialog::kMaxTextLength, &button.text)) return false;
            // Checked before appending, so exactly kMaxButtons are accepted and the next one
            // fails.
            if (config->buttons.size() >= CZelTaskDialog::kMaxButtons) {
                return Error(QStringLiteral("more than %1 buttons").arg(CZelTaskDialog::kMaxButtons));
            }
            config->buttons.append(button);
        }
        // True without a stream error; otherwise Error() records the reason and gives false.
        return !mXml.hasError() || Error(mXml.errorString());
    }

    QXmlStreamReader mXml;
    QString mName;
    // The reason of the last failed helper, kept until Read() reports it.
    QString mError;
};

}  // namespace

CZelTaskDialog::CZelTaskDialog(const CZelTaskDialogConfig& config, QWidget* parent)
    : QDialog(parent), mConfig(config) {
    Build();
}

CZelTaskDialog::~CZelTaskDialog() = default;

// A closed device is opened here, while an open one is read from its current position. The device
// is not closed again.
bool CZelTaskDialog::ReadDefinition(QIODevice& xml, const QString& name, CZelTaskDialogConfig* config,
                                    QString* error) {
    if (!xml.isOpen() && !xml.open(QIODevice::ReadOnly)) {
        if (error) *error = xml.errorString();
        return false;
    }
    // Read into a local first, so the caller's configuration stays unchanged on failure.
    CZelTaskDialogConfig read;
    if (!DefinitionReader(xml, name).Read(&read, error)) return false;
    *config = read;
    return true;
}

// Returns a dialog in either case: if the definition cannot be read, it is a plain one with an OK
// button that shows the reason, which is also kept in mLoadError. The parent owns the dialog;
// without a parent the caller does.
CZelTaskDialog* CZelTaskDialog::FromDefinition(const QString& path, const QString& name, QWidget* parent) {
    QFile file(path);
    CZelTaskDialogConfig config;
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
    } else if (ReadDefinition(file, name, &config, &error)) {
        return new CZelTaskDialog(config, parent);
    }
    CZelTaskDialogConfig plain;
    plain.commonButtons = CZelTaskDialogConfig::Ok;
    plain.content = QStringLiteral("The task dialog \"%1\" could not be read: %2").arg(name, error);
    auto* dialog = new CZelTaskDialog(plain, parent);
    dialog->mLoadError = error;
    return dialog;
}

// Stacks the parts from top to bottom: icon beside the texts, command links, the row with check
// box and push buttons, footer, and the expandable information. Parts whose text is empty are not
// created, except for the content label.
void CZelTaskDialog::Build() {
    setWindowTitle(mConfig.windowTitle);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    if (mConfig.mainIcon != CZelTaskDialogConfig::Icon::None) {
        // Indexed by the icon's numeric value, so the entries must follow the order of the enum,
        // and a new icon needs an entry both here and in the footer's table.
        static const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxInformation,
                                                        QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                        QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxQuestion};
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("mainIcon"));
        icon->setPixmap(style()->standardIcon(pixmaps[static_cast<int>(mConfig.mainIcon)], nullptr, this).pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    top->addLayout(texts, 1);
    if (!mConfig.mainInstruction.isEmpty()) {
        auto* instruction = new QLabel(mConfig.mainInstruction, this);
        instruction->setObjectName(QStringLiteral("mainInstruction"));
        instruction->setTextFormat(Qt::PlainText);
        instruction->setWordWrap(true);
        QFont font = instruction->font();
        font.setPointSizeF(font.pointSizeF() * 1.25);
        instruction->setFont(font);
        QPalette palette = instruction->palette();
        palette.setColor(QPalette::WindowText, ZelColors::HighlightedText);
        instruction->setPalette(palette);
        // Follows setFont(), because the lines are measured in the label's font, here enlarged by
        // a quarter.
        KeepLinesWhole(*instruction, mConfig.mainInstruction);
        texts->addWidget(instruction);
    }
    // Made even for an empty content, so that SetContent() has a label to fill later.
    mContent = new QLabel(this);
    mContent->setObjectName(QStringLiteral("content"));
    mContent->setWordWrap(true);
    // The label opens nothing itself; a click on a link is passed on through HyperlinkClicked.
    mContent->setOpenExternalLinks(false);
    connect(mContent, &QLabel::linkActivated, this, &CZelTaskDialog::HyperlinkClicked);
    texts->addWidget(mContent);
    ShowContent();

    mLinkLayout = new QVBoxLayout;
    outer->addLayout(mLinkLayout);
    auto* bottom = new QHBoxLayout;
    outer->addLayout(bottom);
    if (!mConfig.verificationText.isEmpty()) {
        mVerification = new QCheckBox(mConfig.verificationText, this);
        mVerification->setChecked(mConfig.flags & CZelTaskDialogConfig::VerificationChecked);
        bottom->addWidget(mVerification);
    }
    bottom->addStretch(1);
    mButtonLayout = new QHBoxLayout;
    bottom->addLayout(mButtonLayout);

    // The common buttons are made first, so they come before the configured push buttons, which
    // join the same list. Both lists must be complete before the loops below place them.
    CreateCommonButtons();
    CreateCommandButtons();
    for (QAbstractButton* button : mCommonButtons) mButtonLayout->addWidget(button);
    for (QAbstractButton* button : mCommandLinks) mLinkLayout->addWidget(button);
    if (!mConfig.footer.isEmpty()) {
        auto* footer = new QHBoxLayout;
        outer->addLayout(footer);
        if (mConfig.footerIcon != CZelTaskDialogConfig::Icon::None) {
            static const QStyle::StandardPixmap pixmaps[] = {
                QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
                QStyle::SP_MessageBoxCritical,    QStyle::SP_MessageBoxWarning,     QStyle::SP_MessageBoxQuestion};
            auto* icon = new QLabel(this);
            icon->setObjectName(QStringLiteral("footerIcon"));
            icon->setPixmap(
                style()->standardIcon(pixmaps[static_cast<int>(mConfig.footerIcon)], nullptr, this).pixmap(16, 16));
            icon->setAlignment(Qt::AlignTop);
            footer->addWidget(icon);
        }
        auto* text = new QLabel(mConfig.footer, this);
        text->setObjectName(QStringLiteral("footer"));
        // The footer is plain text even when hyperlinks are enabled for the content.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        KeepLinesWhole(*text, mConfig.footer);
        footer->addWidget(text, 1);
    }
    if (!mConfig.expandedInformation.isEmpty()) {
        const QString collapsed =
            mConfig.collapsedControlText.isEmpty() ? tr("Details") : mConfig.collapsedControlText;
        const QString expanded = mConfig.expandedControlText.isEmpty() ? tr("Details") : mConfig.expandedControlText;
        auto* toggle = new QToolButton(this);
        toggle->setObjectName(QStringLiteral("expandButton"));
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        toggle->setText(collapsed);
        auto* information = new QLabel(mConfig.expandedInformation, this);
        information->setObjectName(QStringLiteral("expandedInformation"));
        information->setTextFormat(Qt::PlainText);
        information->setWordWrap(true);
        KeepLinesWhole(*information, mConfig.expandedInformation);
        // Hidden explicitly, or it would appear together with the dialog; the toggle starts
        // unchecked to match.
        information->hide();
        outer->addWidget(toggle, 0, Qt::AlignLeft);
        outer->addWidget(information);
        // Captures by value, since the local pointers and texts are gone when the button is
        // clicked.
        connect(toggle, &QToolButton::toggled, this, [=](bool on) {
            toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            toggle->setText(on ? expanded : collapsed);
            information->setVisible(on);
        });
    }
    setMinimumWidth(360);
}

// Used by Build() and again by SetContent(), so it sets everything that depends on the content:
// format, text, width and visibility.
void CZelTaskDialog::ShowContent() {
    if (mConfig.flags & CZelTaskDialogConfig::EnableHyperlinks) {
        mContent->setTextFormat(Qt::RichText);
        mContent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        mContent->setText(LinkMarkup(mConfig.content));
    } else {
        mContent->setTextFormat(Qt::PlainText);
        mContent->setText(mConfig.content);
    }
    // Comes after the text and format are set, because both are read back from the label for
    // measuring.
    KeepLinesWhole(*mContent, mConfig.content);
    mContent->setVisible(!mConfig.content.isEmpty());
}

// The one place where a button gets its id: done() closes the dialog and makes the id the result
// of exec(). The default button also takes the focus. Command links can be the default too, as
// QCommandLinkButton is a QPushButton.
void CZelTaskDialog::AddButton(QAbstractButton* button, int id) {
    mIds.append({button, id});
    connect(button, &QAbstractButton::clicked, this, [this, id] { done(id); });
    if (id == mConfig.defaultButton) {
        if (auto* push = qobject_cast<QPushButton*>(button)) push->setDefault(true);
        button->setFocus();
    }
}

bool CZelTaskDialog::CreateCommonButtons() {
    // A dialog with no button at all gets an OK button, so that there is one to close it with.
    const bool none = mConfig.commonButtons == 0 && mConfig.buttons.isEmpty();
    for (const CommonButtonEntry& entry : kCommonButtons) {
        const bool asked = (mConfig.commonButtons & entry.flag) || (entry.flag == CZelTaskDialogConfig::Ok && none);
        if (!asked) continue;
        auto* button = new QPushButton(tr(entry.text), this);
        button->setMinimumSize(kButtonWidth, kButtonHeight);
        // In a dialog, push buttons are auto-default at first, and the focused one would then
        // answer Enter; switched off, Enter is left to the button chosen in AddButton().
        button->setAutoDefault(false);
        new CZelButtonTheme(button);
        mCommonButtons.append(button);
        AddButton(button, entry.id);
    }
    return true;
}

// Turns the configured buttons into command links if either link flag is set, otherwise into push
// buttons that stand after the common ones.
bool CZelTaskDialog::CreateCommandButtons() {
    if (mConfig.buttons.isEmpty()) return true;
    const bool links = mConfig.flags & (CZelTaskDialogConfig::UseCommandLinks | CZelTaskDialogConfig::UseCommandLinksNoIcon);
    const bool glyph = mConfig.flags & CZelTaskDialogConfig::UseCommandLinks;
    for (const CZelTaskDialogConfig::Button& entry : mConfig.buttons) {
        if (links) {
            // As in the desktop's task dialogs, a line break parts a link's
            // title from its description.
            const qsizetype br = entry.text.indexOf(QLatin1Char('\n'));
            // "Save", a line break and "Keep a copy" give the title "Save" and the description
            // "Keep a copy"; further breaks stay in the description.
            auto* link = br < 0 ? new QCommandLinkButton(entry.text, this)
                                : new QCommandLinkButton(entry.text.left(br), entry.text.mid(br + 1), this);
            // The empty icon is set on purpose, because QCommandLinkButton brings an arrow of its
            // own.
            link->setIcon(glyph ? CommandLinkGlyph() : QIcon());
            link->setIconSize(QSize(kGlyphSide, kGlyphSide));
            link->setAutoDefault(false);
            // The theme becomes a child of the link and is deleted with it; true selects the dark
            // skin.
            new CZelTaskButtonTheme(link, true);
            mCommandLinks.append(link);
            AddButton(link, entry.id);
        } else {
            auto* button = new QPushButton(entry.text, this);
            // A caption 90 pixels wide gives 90 + 2 * 12 = 114, while one of 40 gives 64 and is
            // raised to 75.
            const int width = QFontMetrics(button->font()).horizontalAdvance(entry.text) + 2 * kButtonMargin;
            button->setMinimumSize(std::max(width, kButtonWidth), kButtonHeight);
            button->setAutoDefault(false);
            new CZelButtonTheme(button);
            mCommonButtons.append(button);
            AddButton(button, entry.id);
        }
    }
    return true;
}

int CZelTaskDialog::DoModal() { return exec(); }

// Also works while the dialog is shown; hyperlinks are treated as the flags given at construction
// say.
void CZelTaskDialog::SetContent(const QString& content) {
    mConfig.content = content;
    ShowContent();
}

QString CZelTaskDialog::Content() const { return mConfig.content; }

// False as well when the dialog has no check box.
bool CZelTaskDialog::VerificationChecked() const { return mVerification && mVerification->isChecked(); }

// Gives 0 for null or a button that is not one of this dialog's.
int CZelTaskDialog::ButtonId(const QAbstractButton* button) const {
    for (const auto& [b, id] : mIds) {
        if (b == button) return id;
    }
    return 0;
}

// QDialog calls this for Escape and for closing the window, so both return IdCancel, even if the
// dialog shows no Cancel button.
void CZelTaskDialog::reject() { done(IdCancel); }
