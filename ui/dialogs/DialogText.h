#pragma once

// Text helpers of the dialogs: user texts into the data model's fixed-width
// narrow strings, user texts into markup, and markup built piece by piece.

#include <QString>

#include <string>

namespace DialogText {

// text as UTF-8, cut to at most maxBytes bytes without splitting a character.
std::string CutToBytes(const QString& text, int maxBytes);
// text with the markup's special characters (& < > ' ") written as entities.
QString EscapeMarkup(const QString& text);
QString EscapeMarkup(const std::string& utf8);
// Appends the printf-style formatting of format to markup; the text grows as
// needed (no fixed buffer to overrun or cut).
void AppendFormat(QString& markup, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends a centred grid of three rows: labels[row] in labelColour (size 16)
// beside values[row] ("%.3f") in valueColour (size 20). firstColumnWidth is the
// label column's width ("*" or "Auto").
void AppendThreeRowGrid(QString& markup, const char* const labels[3], const double values[3],
                        const char* firstColumnWidth, const char* labelColour,
                        const char* valueColour);

// Seconds of the steady clock: the read-outs' default clock.
double SteadySeconds();

}  // namespace DialogText
