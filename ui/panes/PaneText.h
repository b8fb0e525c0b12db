#pragma once

// Texts shared by the device panes: device and event texts taken from the
// core (narrow, bounded), and the markup of the panes' tool tips.

#include <QString>

#include <cstring>

namespace PaneText {

// A narrow text of the core (the thread's code page is UTF-8 here), read up
// to `limit` bytes: device names are at most 128 bytes, event texts 512.
inline QString FromNarrow(const char* text, std::size_t limit = 512) {
    if (!text) return {};
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(strnlen(text, limit)));
}

}  // namespace PaneText

// The markup of the panes' tool tips: the title alone; a bold title over a
// wrapping body; and with a footer, a #7A7A7A rule and the bold footer below.
// Every text is escaped before it enters the markup. Maximum width 400.
QString FormatMarkupTooltip(const QString& title, const QString& text = {}, const QString& footer = {});
