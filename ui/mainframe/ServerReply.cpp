/*
 * Picks a version number and a page address out of a tagged reply by plain text search, without a
 * markup parser. Both values go the same way: find the opening tag, let ValueEnd find the end,
 * then convert what lies between. A value that is missing or malformed leaves its default and does
 * not stop the other from being read.
 */
#include "ui/mainframe/ServerReply.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

namespace {

// The position of the value's end: the closing tag searched from the start,
// or, when there is none, "/>" searched from the opening tag.
std::size_t ValueEnd(std::string_view text, std::size_t open, std::string_view closing) {
    const std::size_t close = text.find(closing);
    if (close != std::string_view::npos) return close;
    return text.find("/>", open);
}

// As "%d" reads: white space, an optional sign, then digits; false without a
// digit. Values beyond int are clamped.
bool ReadInt(std::string_view text, int* value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // One sign of either kind is consumed; a sign without digits still fails.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long number = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits = true;
        // Capping at INT_MAX + 1 in each step keeps the product from overflowing, however many
        // digits follow, and still lets INT_MIN through: "99999999999" gives 2147483647.
        number = std::min<long long>(number * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (!digits) return false;
    if (negative) number = -number;
    *value = static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
    return true;
}

}  // namespace

int ParseServerReply(const char* bytes, std::size_t length, int* version, std::string* url) {
    // The outputs are reset before the null check, so a null reply still leaves defaults.
    if (url) url->clear();
    if (version) *version = -1;
    if (!bytes || !version || !url) return 0;
    const std::string_view text(bytes, std::min(length, kMaxServerReply));

    constexpr std::string_view kVersionOpen = "<URLVersion>", kVersionClose = "</URLVersion>";
    const std::size_t a = text.find(kVersionOpen);
    if (a != std::string_view::npos) {
        const std::size_t e = ValueEnd(text, a, kVersionClose);
        // A closing tag ahead of the opening one would make the length below wrap: in
        // "</URLVersion><URLVersion>7" e is 0 and the value would start at 25, so version stays
        // -1.
        if (e != std::string_view::npos && e >= a + kVersionOpen.size()) {
            int value = 0;
            if (ReadInt(text.substr(a + kVersionOpen.size(), e - a - kVersionOpen.size()), &value)) *version = value;
        }
    }

    constexpr std::string_view kUrlOpen = "<ReplyURL>", kUrlClose = "</ReplyURL>";
    const std::size_t b = text.find(kUrlOpen);
    if (b != std::string_view::npos) {
        const std::size_t f = ValueEnd(text, b, kUrlClose);
        if (f != std::string_view::npos && f >= b + kUrlOpen.size()) {
            std::string_view value = text.substr(b + kUrlOpen.size(), f - b - kUrlOpen.size());
            auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
            while (!value.empty() && space(value.front())) value.remove_prefix(1);
            while (!value.empty() && space(value.back())) value.remove_suffix(1);
            url->assign(value);
        }
    }
    return 0;
}
