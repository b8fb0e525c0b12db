/*
 * Turns printf-like formats and typed arguments into text and gathers it in memory, passing it on
 * to a file in large pieces. Line and Text both end in the same buffer, and Format does the
 * conversions without touching the writer's state. With a file set, the buffer is flushed once it
 * reaches 65536 bytes, and the result of that flush is not looked at. The caller must therefore
 * call Flush at the end, both to write the remainder and to learn of an earlier failure.
 */
#include "export/FbxTextWriter.h"

#include <charconv>
#include <cmath>

namespace {

void AppendInteger(std::string& out, long long value, int width, bool zeroPad) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    const bool negative = !text.empty() && text[0] == '-';
    const int length = static_cast<int>(text.size());
    if (length < width) {
        if (zeroPad) {
            // The sign goes before the zeros: -7 in width 4 becomes -007, and with spaces it
            // becomes two spaces and -7. A number longer than the width is written in full.
            if (negative) out += '-';
            out.append(static_cast<std::size_t>(width - length), '0');
            out += negative ? text.substr(1) : text;
            return;
        }
        out.append(static_cast<std::size_t>(width - length), ' ');
    }
    out += text;
}

void AppendFixed(std::string& out, double value, int decimals) {
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Room for the largest double: a sign, 309 digits and the point leave 89 places for decimals.
    char digits[400];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    out.append(digits, result.ptr);
}

}  // namespace

std::string FbxTextWriter::Format(std::string_view format, std::initializer_list<Arg> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // In %0.3f the 0 is read as the padding flag, the width stays 0 and the precision becomes
        // 3. Only integers use width and padding.
        bool zeroPad = false;
        int width = 0;
        int precision = 6;
        std::size_t j = i + 1;
        if (j < format.size() && format[j] == '0') {
            zeroPad = true;
            ++j;
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
        if (j < format.size() && format[j] == '.') {
            precision = 0;
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                precision = precision * 10 + (format[j++] - '0');
        }
        while (j < format.size() && format[j] == 'l') ++j;
        const char conversion = j < format.size() ? format[j] : '\0';
        // Leaves i on the conversion letter, which the loop's increment then steps over.
        i = j;
        // A conversion without an argument left writes nothing.
        if (next == args.end()) continue;
        // The argument is used up even if its type does not fit the conversion, so later ones keep
        // their places.
        const Arg& arg = *next++;
        switch (conversion) {
            case 'd':
                if (const auto* v = std::get_if<long long>(&arg)) AppendInteger(out, *v, width, zeroPad);
                else if (const auto* d = std::get_if<double>(&arg))
                    AppendInteger(out, static_cast<long long>(*d), width, zeroPad);
                break;
            case 'f':
                if (const auto* d = std::get_if<double>(&arg)) AppendFixed(out, *d, precision);
                else if (const auto* v = std::get_if<long long>(&arg))
                    AppendFixed(out, static_cast<double>(*v), precision);
                break;
            case 's':
                if (const auto* s = std::get_if<std::string_view>(&arg)) out += *s;
                break;
            default:
                break;
        }
    }
    return out;
}

void FbxTextWriter::Line(int indent, std::string_view format, std::initializer_list<Arg> args) {
    Text(indent, format, args);
    EndLine();
}

void FbxTextWriter::Text(int indent, std::string_view format, std::initializer_list<Arg> args) {
    if (indent > 0) mText.append(static_cast<std::size_t>(indent), ' ');
    // Plain text skips the parser. A text with %% must go through Format even without arguments,
    // or both signs would be written.
    if (args.size() == 0 && format.find('%') == std::string_view::npos) {
        mText += format;
    } else {
        mText += Format(format, args);
    }
    FlushIfLarge();
}

bool FbxTextWriter::Flush() {
    if (!mFile) return !mFailed;
    // After one failed write nothing more is written, so the file gets no later text behind a gap.
    // The buffer is emptied all the same and does not keep growing.
    if (!mText.empty() && !mFailed && !mFile->Write(mText.data(), mText.size())) mFailed = true;
    mText.clear();
    return !mFailed;
}
