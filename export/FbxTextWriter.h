#pragma once

// Formats the lines of an ASCII FBX document and writes them to a file: every
// line end is CR LF and numbers do not depend on the process locale.
//
// Formats take printf's conversions that the document uses: %d and %lld
// (integers, with an optional zero-padded width as in %03d), %s (text) and
// %0.Nf or %.Nf (a number with N decimals; a negative zero keeps its sign, as
// printf's does). Arguments are given in order as a list.

#include "platform/FileReplacement.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

class FbxTextWriter {
public:
    using Arg = std::variant<long long, double, std::string_view>;

    // Collects the text in memory (tests, and callers that write it elsewhere).
    FbxTextWriter() = default;
    // Writes the text to file as it grows; the caller commits the file.
    explicit FbxTextWriter(Platform::FileReplacement* file) : mFile(file) {}
    FbxTextWriter(const FbxTextWriter&) = delete;
    FbxTextWriter& operator=(const FbxTextWriter&) = delete;

    // indent spaces, the formatted text and a line end.
    void Line(int indent, std::string_view format, std::initializer_list<Arg> args = {});
    // indent spaces and the formatted text, without a line end.
    void Text(int indent, std::string_view format, std::initializer_list<Arg> args = {});
    void EndLine() { mText += "\r\n"; FlushIfLarge(); }
    // Text copied as it stands.
    void Raw(std::string_view text) { mText += text; FlushIfLarge(); }

    // Writes what is held to the file. False once any write failed.
    bool Flush();
    // The text not yet flushed (all of it without a file).
    const std::string& Held() const { return mText; }

    // The formatted text alone.
    static std::string Format(std::string_view format, std::initializer_list<Arg> args);

private:
    void FlushIfLarge() {
        if (mFile && mText.size() >= 1 << 16) Flush();
    }

    Platform::FileReplacement* mFile = nullptr;
    std::string mText;
    bool mFailed = false;
};
