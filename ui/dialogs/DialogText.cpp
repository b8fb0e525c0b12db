/*
 * Turns user texts and numbers into the byte-limited strings and markup the dialogs work with.
 * Markup is built by appending: AppendThreeRowGrid writes its opening, rows and closing tag onto
 * the caller's string, the formatted parts through AppendFormat. That function inserts its
 * arguments unescaped, so free text has to go through EscapeMarkup first.
 */
#include "ui/dialogs/DialogText.h"

#include "ui/widgets/ZelMarkup.h"

#include <QByteArray>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace DialogText {

std::string CutToBytes(const QString& text, int maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    if (maxBytes <= 0) return std::string();
    if (utf8.size() <= maxBytes) return utf8.toStdString();
    // Here maxBytes is below the size, so utf8[end] is the first byte dropped. "aé" takes three
    // bytes (61 C3 A9); cut to 2, end steps back from A9 to C3 and only "a" is kept.
    int end = maxBytes;
    // Back off continuation bytes (10xxxxxx) to the start of the character
    // that would be cut.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return std::string(utf8.constData(), static_cast<std::size_t>(end));
}

QString EscapeMarkup(const QString& text) {
    return ZelMarkup::Escape(text);
}

QString EscapeMarkup(const std::string& utf8) {
    return EscapeMarkup(QString::fromStdString(utf8));
}

void AppendFormat(QString& markup, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up the list it is given, so it runs on a copy and args stays fresh
    // for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        // One byte more for the terminating null, which vsnprintf writes but the appended length
        // leaves out.
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        markup += QString::fromUtf8(buffer.data(), length);
    }
    va_end(args);
}

void AppendThreeRowGrid(QString& markup, const char* const labels[3], const double values[3],
                        const char* firstColumnWidth, const char* labelColour,
                        const char* valueColour) {
    AppendFormat(markup,
                 "<Grid HorizontalAlignment='Center'><Grid.ColumnDefinitions><ColumnDefinition "
                 "Width='%s'/><ColumnDefinition Width='Auto'/></Grid.ColumnDefinitions>"
                 "<Grid.RowDefinitions><RowDefinition MinHeight='20'/><RowDefinition "
                 "MinHeight='20'/><RowDefinition MinHeight='20'/></Grid.RowDefinitions>",
                 firstColumnWidth);
    for (int row = 0; row < 3; ++row) {
        AppendFormat(markup,
                     "<TextBlock Grid.Row='%d' Grid.Column='0' Foreground='%s' FontSize='16' "
                     "Margin='5,2,2,2'>%s</TextBlock>",
                     row, labelColour, labels[row]);
        AppendFormat(markup,
                     "<TextBlock Grid.Row='%d' Grid.Column='1' Foreground='%s' FontSize='20' "
                     "Margin='2,2,5,2'>%.3f</TextBlock>",
                     row, valueColour, values[row]);
    }
    markup += QStringLiteral("</Grid>");
}

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace DialogText
