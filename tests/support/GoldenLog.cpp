/*
 * Turns a hand-written golden log into the command byte strings of one section, in two passes. The
 * first strips comments and files every line, with its number, under its section; the second
 * expands the wanted section recursively. Since expansion starts only after the whole file is
 * read, a section may refer to one further down. Any failure leaves as a std::runtime_error that
 * names the path. FormatCommandLog goes the other way, for messages.
 */
#include "tests/support/GoldenLog.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TarvexTest {

namespace {

struct Line {
    int number;
    std::string text;
};

using Sections = std::map<std::string, std::vector<Line>>;

// Appends the commands of the named section to out, calling itself for "@name" tokens. The depth
// limit ends a section that includes itself, directly or through others, with the same exception
// as an unknown name.
void Expand(const std::string& path, const Sections& sections, const std::string& name,
            const std::map<std::string, Bytes>& blobs, int depth, std::vector<Bytes>& out) {
    const auto section = sections.find(name);
    if (section == sections.end() || depth > 16)
        throw std::runtime_error(path + ": no section [" + name + "]");
    for (const Line& line : section->second) {
        auto fail = [&](const std::string& what) {
            return std::runtime_error(path + ":" + std::to_string(line.number) + ": " + what);
        };
        std::istringstream tokens(line.text);
        std::string token;
        Bytes command;
        while (tokens >> token) {
            if (token[0] == '@') {
                // The included commands go straight to out, while this line's own bytes wait until
                // its end: "19 @init 04" gives the commands of init first, then 19 04.
                Expand(path, sections, token.substr(1), blobs, depth + 1, out);
                continue;
            }
            const auto open = token.find('(');
            if (open == std::string::npos) {
                size_t used = 0;
                unsigned long value = 0x100;
                try {
                    value = std::stoul(token, &used, 16);
                } catch (const std::exception&) {
                }
                // The whole token must be one hexadecimal number: "1G" stops after one character
                // and "100" exceeds a byte, so both are refused. A token that does not parse
                // leaves used at 0 and is refused too.
                if (used != token.size() || value > 0xFF) throw fail("bad byte " + token);
                command.push_back(static_cast<uint8_t>(value));
                continue;
            }
            size_t offset = 0, count = 0;
            // Tokens are split at white space, so "name(0, 64)" with a space arrives here as
            // "name(0," and is refused.
            if (std::sscanf(token.c_str() + open, "(%zu,%zu)", &offset, &count) != 2)
                throw fail("bad token " + token);
            const auto blob = blobs.find(token.substr(0, open));
            if (blob == blobs.end() || offset + count > blob->second.size())
                throw fail("no bytes for " + token);
            command.insert(command.end(), blob->second.begin() + offset,
                           blob->second.begin() + offset + count);
        }
        // A line that holds only "@name" adds no empty command of its own.
        if (!command.empty()) out.push_back(std::move(command));
    }
}

}  // namespace

std::vector<Bytes> ReadGoldenLog(const std::string& path, const std::string& section,
                                 const std::map<std::string, Bytes>& blobs) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read golden log " + path);
    Sections sections;
    std::vector<Line>* current = nullptr;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        text = text.substr(0, text.find('#'));
        const auto first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (text[first] == '[') {
            const auto close = text.find(']', first);
            // A repeated heading continues the earlier section. The pointer stays valid as
            // sections are added, because std::map does not move its elements.
            current = &sections[text.substr(first + 1, close - first - 1)];
            continue;
        }
        if (!current) throw std::runtime_error(path + ": bytes before the first section");
        current->push_back({number, text});
    }
    std::vector<Bytes> out;
    Expand(path, sections, section, blobs, 0, out);
    return out;
}

std::string FormatCommandLog(const std::vector<Bytes>& commands) {
    std::string out;
    char hex[4];
    for (const Bytes& command : commands) {
        // Long commands are cut: one of 30 bytes shows its first 24 and then "... (30 bytes)".
        for (size_t i = 0; i < command.size() && i < 24; ++i) {
            std::snprintf(hex, sizeof(hex), "%02X ", command[i]);
            out += hex;
        }
        if (command.size() > 24) out += "... (" + std::to_string(command.size()) + " bytes)";
        out += "\n";
    }
    return out;
}

}  // namespace TarvexTest
