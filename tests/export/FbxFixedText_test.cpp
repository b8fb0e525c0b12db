/*
 * Checks the fixed text blocks of the FBX export and the number formatter they share. The template
 * is taken as one string, while the block writers fill an FbxTextWriter whose held text is then
 * examined. In most tests that text is split at its line ends, and lines are compared by position,
 * count or brace balance, so a dropped blank or a moved line shows up. The formatter is tested by
 * itself, also under another numeric locale, which is process-wide state that has to be put back.
 */
#include "export/FbxFixedText.h"

#include "export/FbxTextWriter.h"

#include <gtest/gtest.h>

#include <clocale>

#include <string>
#include <vector>

namespace {

// Lines without their CR LF; fails the test on a bare LF.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // The test end > start comes first so that text[end - 1] is never read before the line's
        // own start. An empty line passes, because its CR lies at start and end is start + 1.
        EXPECT_TRUE(end > start && text[end - 1] == '\r') << "line " << lines.size() + 1 << " lacks CR";
        lines.push_back(text.substr(start, end - start - 1));
    }
    // After the loop, start is one past the last LF, so it equals the size only when the text ends
    // with a line end. Empty text passes too and gives no lines.
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

TEST(FbxFixedText, TemplateHasItsLinesMarkersAndTrailingBlanks) {
    const std::vector<std::string> lines = Lines(FbxTemplateText());
    ASSERT_EQ(lines.size(), 241u);
    const struct {
        int number;
        const char* text;
    } expected[] = {
        {1, "; FBX 6.0.0 project file"},
        {12, "                  }"},
        {23, "Creator: \"MotionBuilder/MoCap/OnLine version 7.5 build Mon 03/06/2006\""},
        {28, "CreationTime: \"2009-01-1 00:00:00:000\""},
        {34, "<DEFINITIONS>"},
        {39, "<OBJPROPS>"},
        {44, "<RELATIONS>"},
        {49, "<CONNECTIONS>"},
        {72, ";Group Manager Section "},
        {86, "            }"},
        {88, "               }"},
        {96, "<TIMEFORMAT>        "},
        {97, "<FRAMERATE>"},
        {102, "           ;Renderer Tool Options"},
        {106, "<STARTSTOPSTEPTIME>        "},
        {108, "OutputPath: \"c:\\temp\\Output.avi\""},
        {131, "<ACTORVIS>"},
        {134, "; Serial Manager Section "},
        {136, "SerialManager:  {"},
        {137, "Port: 3 {"},
        {141, "UseHardwareFC: 0"},
        {142, "      }"},
        {197, "Port: 22 {"},
        {202, "      }"},
        {203, "                 }"},
        {204, "                 \"Transport Tool Settings\":  {"},
        {206, "                         \"Take 001\":  {"},
        {208, "ZoomWindowTime: 57732697500,173198092500"},
        {231, "              ; HierarchyView section "},
        {232, "                  ; ----------------------------------------------------"},
        {238, ""},
        {239, "<TAKES>"},
        {240, ""},
        {241, "<END>"},
    };
    for (const auto& e : expected) EXPECT_EQ(lines[e.number - 1], e.text) << "line " << e.number;
    int ports = 0;
    // Searching backwards from position 0 can match only at position 0, which makes this a prefix
    // test. An indented "Port: " would not be counted.
    for (const std::string& line : lines) ports += line.rfind("Port: ", 0) == 0;
    EXPECT_EQ(ports, 11);
    int markers = 0;
    // The prefix test also accepts marker lines that end in blanks, such as "<TIMEFORMAT>
    // ". The ten hits are the ten marker lines in the table above, so a second copy of one
    // elsewhere would raise the count.
    for (const std::string& line : lines)
        for (const char* marker : kFbxTemplateMarkers) markers += line.rfind(marker, 0) == 0;
    EXPECT_EQ(markers, 10);
}

TEST(FbxFixedText, TransformPropertiesAndTheBoneNullsTwoChanges) {
    FbxTextWriter plain;
    WriteFbxTransformProperties(plain);
    const std::vector<std::string> lines = Lines(plain.Held());
    // Fatal for the indices used below, of which 78 is the last line.
    ASSERT_EQ(lines.size(), 79u);
    EXPECT_EQ(lines[0], "            Property: \"Lcl Rotation\", \"Lcl Rotation\", \"A+\",0,0,0");
    EXPECT_EQ(lines[16], "            Property: \"RotationOrder\", \"enum\", \"\",0");
    EXPECT_EQ(lines[21], "            Property: \"RotationActive\", \"bool\", \"\",0");
    EXPECT_EQ(lines[71], "            Property: \"LookAtProperty\", \"object\", \"\"");
    EXPECT_EQ(lines[78], "            Property: \"NegativePercentShapeSupport\", \"bool\", \"\",1");

    FbxTextWriter bone;
    WriteFbxTransformProperties(bone, true);
    const std::vector<std::string> boneLines = Lines(bone.Held());
    ASSERT_EQ(boneLines.size(), 79u);
    // Both texts have 79 lines by now, so one index serves both. The flag may change only the
    // values at indices 16 and 21, from 0 to 4 and from 0 to 1; each other line has to stay
    // identical.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 16) EXPECT_EQ(boneLines[i], "            Property: \"RotationOrder\", \"enum\", \"\",4");
        else if (i == 21) EXPECT_EQ(boneLines[i], "            Property: \"RotationActive\", \"bool\", \"\",1");
        else EXPECT_EQ(boneLines[i], lines[i]) << i;
    }
}

TEST(FbxFixedText, ZerosBlockContinuesTheMarkersLine) {
    FbxTextWriter out;
    // This text has no line end, so the block written next carries on in the same line.
    out.Text(8, "MARKERS: %d", {3LL});
    WriteFbxZerosBlock(out);
    const std::vector<std::string> lines = Lines(out.Held());
    ASSERT_EQ(lines.size(), 8u);
    // The eight blanks after the 3 come from the zeros block itself: its indentation lands in the
    // middle of the line already begun. That line takes 56 zeros, the next three 57 each and the
    // fifth one more, 228 in all.
    std::string first = "        MARKERS: 3        ";
    for (int i = 0; i < 56; ++i) first += ",0";
    EXPECT_EQ(lines[0], first);
    std::string row = "        ";
    for (int i = 0; i < 57; ++i) row += ",0";
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i], row);
    EXPECT_EQ(lines[4], "        ,0");
    EXPECT_EQ(lines[5], "        RIGIDBODIES: 0");
    EXPECT_EQ(lines[6], "        RIGIDBODIES_2: ");
    EXPECT_EQ(lines[7], "        RIGIDBODIES_3: ");
}

TEST(FbxFixedText, TrailersCloseWhatTheyOpen) {
    struct Case {
        const char* name;
        // The writers in the table take nothing but the text writer, so one loop can run them all
        // through a plain function pointer.
        void (*write)(FbxTextWriter&);
        int lines;
        int braceBalance;  // opening minus closing braces
    };
    // A negative balance means that the block closes braces opened before it: the null trailer
    // ends two outer levels and the marker end one. Changing such a block means changing what is
    // written ahead of it.
    const Case cases[] = {
        {"layer", WriteFbxLayerVisibility, 4, 0},
        {"display", WriteFbxMarkerDisplay, 9, 0},
        {"marker trailer", WriteFbxMarkerTrailer, 10, 0},
        {"null trailer", WriteFbxNullTrailer, 14, -2},
        {"time warps", WriteFbxTimeWarps, 3, 0},
        {"layer names", WriteFbxLayerNames, 5, 0},
        {"marker end", WriteFbxMarkerEnd, 3, -1},
    };
    for (const Case& c : cases) {
        FbxTextWriter out;
        c.write(out);
        const std::vector<std::string> lines = Lines(out.Held());
        EXPECT_EQ(static_cast<int>(lines.size()), c.lines) << c.name;
        int balance = 0;
        // Each character adds 1 for an opening brace, takes off 1 for a closing one and otherwise
        // adds 0. Braces inside quoted strings would count as well.
        for (char ch : out.Held()) balance += (ch == '{') - (ch == '}');
        EXPECT_EQ(balance, c.braceBalance) << c.name;
    }
    FbxTextWriter names;
    WriteFbxLayerNames(names);
    EXPECT_NE(names.Held().find("            LN: 1, \"Layer  1\"\r\n"), std::string::npos);
}

TEST(FbxTextWriter, FormatsLikePrintfWithoutTheLocale) {
    struct Case {
        const char* format;
        std::vector<FbxTextWriter::Arg> args;
        const char* expected;
    };
    // The cases cover a value too large for 32 bits, the sign kept on negative zero, rounding at
    // the last digit (1.23456 to 1.235), zero-padded fields and the doubled percent sign.
    const std::vector<Case> cases = {
        {"%d,%lld", {-12LL, 171952601304960LL}, "-12,171952601304960"},
        {"%0.3f,%0.3f", {-0.0, 1.23456}, "-0.000,1.235"},
        {"%0.5f|%0.2f|%0.4f", {0.5, -71.4, 0.9}, "0.50000|-71.40|0.9000"},
        {"\"%03d:%02d:%02d.%02d\"", {1LL, 2LL, 3LL, 4LL}, "\"001:02:03.04\""},
        {"Model::C3D:%s 100%%", {std::string_view("A-B")}, "Model::C3D:A-B 100%"},
    };
    for (const Case& c : cases) {
        std::string text;
        // Format is given a braced list, whose length is fixed when compiling, so each argument
        // count needs its own call. The default branch reads four arguments; a case with none or
        // with five would need a new branch.
        switch (c.args.size()) {
            case 1: text = FbxTextWriter::Format(c.format, {c.args[0]}); break;
            case 2: text = FbxTextWriter::Format(c.format, {c.args[0], c.args[1]}); break;
            case 3: text = FbxTextWriter::Format(c.format, {c.args[0], c.args[1], c.args[2]}); break;
            default: text = FbxTextWriter::Format(c.format, {c.args[0], c.args[1], c.args[2], c.args[3]});
        }
        EXPECT_EQ(text, c.expected) << c.format;
    }
    // A locale whose decimal separator is a comma changes nothing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        // Under this locale printf itself would give "2,500". Where the locale is not installed,
        // setlocale returns null and the check is skipped.
        EXPECT_EQ(FbxTextWriter::Format("%0.3f", {2.5}), "2.500");
        // The locale belongs to the whole process, so leaving it set would reach the tests that
        // run afterwards.
        std::setlocale(LC_NUMERIC, "C");
    }
}

}  // namespace
