// The news server's reply parser.

#include "ui/mainframe/ServerReply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal replies to ParseServerReply and compares the version and the address it extracts.
// A missing or unreadable version gives -1 and a missing address an empty string, while the return
// value is 0 for each reply in the table. The second test covers how far the parser reads.
TEST(ParseServerReply, ReadsTheVersionAndTheTrimmedUrl) {
    const struct {
        const char* name;
        std::string reply;
        int version;
        std::string url;
    } cases[] = {
        {"tags", "<URLVersion>7</URLVersion><ReplyURL>  http://h/p?a=1 \t</ReplyURL>", 7, "http://h/p?a=1"},
        {"self-closing", "<URLVersion>7/><ReplyURL> http://h/p />", 7, "http://h/p"},
        {"none", "<html>nothing</html>", -1, ""},
        {"empty version", "<URLVersion></URLVersion><ReplyURL>http://h/</ReplyURL>", -1, "http://h/"},
        {"no number", "<URLVersion>seven</URLVersion>", -1, ""},
        {"signed", "<URLVersion> -3x</URLVersion>", -3, ""},
        {"huge", "<URLVersion>99999999999999</URLVersion>", 2147483647, ""},
        {"closing before opening", "</ReplyURL><ReplyURL>http://h/", -1, ""},
        {"unterminated", "<ReplyURL>http://h/", -1, ""},
    };
    for (const auto& c : cases) {
        // Neither start value is an expected result, so the parser must write both outputs even
        // when it finds nothing.
        int version = 0;
        std::string url = "stale";
        EXPECT_EQ(ParseServerReply(c.reply.data(), c.reply.size(), &version, &url), 0) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
        EXPECT_EQ(url, c.url) << c.name;
    }
}

TEST(ParseServerReply, LooksOnlyAtTheFirst4096BytesOfTheLengthGiven) {
    std::string reply = "<URLVersion>5</URLVersion>";
    // Pads with blanks up to exactly kMaxServerReply bytes, so the address tag begins just past
    // the limit.
    reply += std::string(kMaxServerReply - reply.size(), ' ');
    reply += "<ReplyURL>http://beyond/</ReplyURL>";
    int version = 0;
    std::string url;
    ParseServerReply(reply.data(), reply.size(), &version, &url);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(url, "");
    // The length bounds the read even where the bytes go on.
    const std::string text = "<URLVersion>12</URLVersion>";
    // The first 14 bytes are "<URLVersion>12": the number is there but its closing tag is not, so
    // the result is -1 and not 12.
    ParseServerReply(text.data(), 14, &version, &url);
    EXPECT_EQ(version, -1);
    ParseServerReply(nullptr, 10, &version, &url);
    EXPECT_EQ(version, -1);
}

}  // namespace
