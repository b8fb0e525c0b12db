/*
 * Exports small synthetic takes with cC3DExporter and checks the resulting C3D files byte by byte.
 * The fixture builds a three-marker take, and its Export() writes a file and hands the bytes to
 * ReadC3D, which fills a C3DFile that the tests inspect by header field, "GROUP:NAME" parameter
 * and frame. Because the reader shares no code with the exporter, a layout mistake cannot cancel
 * itself out on both sides. Tests adjust the shared options or add markers before calling
 * Export(), and may call it repeatedly. The last test bypasses that helper, since it needs exports
 * that fail.
 */
#include "export/cC3DExporter.h"

#include "export/ExportOptions.h"
#include "tests/export/ExportTestTake.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Lives for the whole test run, unlike the fixture members, which are built anew for each test.
const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::ReadFile;
using V = MoCapCore::Vector3<float>;

// A reader of C3D files written from the format's published description, not
// from the writer: the header's words, the parameter section walked record by
// record through the stored offsets, and floating-point point data.
struct C3DParameter {
    // Signed C3D element type whose magnitude is the element size in bytes: -1 for characters, 1
    // for bytes, 2 for 16-bit integers, 4 for floats.
    int type = 0;
    std::vector<int> dimensions;
    std::string data;
    std::string description;

    // Joins two little-endian bytes and sign-extends them, so the bytes CC 10 give 0x10CC = 4300,
    // while a stored value above 32767 comes back negative. The data must hold at least 2 * i + 2
    // bytes.
    int Int(std::size_t i = 0) const {
        return static_cast<std::int16_t>(static_cast<std::uint8_t>(data[2 * i]) |
                                         (static_cast<std::uint8_t>(data[2 * i + 1]) << 8));
    }
    float Float() const {
        float value = 0;
        // Copied rather than cast, because the bytes of a string need not be aligned for a float.
        // Needs four bytes of data.
        std::memcpy(&value, data.data(), 4);
        return value;
    }
    // The i-th string of a character array (first dimension the length).
    std::string Text(std::size_t i = 0) const {
        // Without dimensions the whole data counts as one string. With dimensions {30, 3}, Text(1)
        // returns bytes 30 to 59, padding spaces included.
        const std::size_t length = dimensions.empty() ? data.size() : static_cast<std::size_t>(dimensions[0]);
        return data.substr(i * length, length);
    }
};

// Result of ReadC3D. When ok is false, error holds the reason and the fields keep whatever was
// read before the failure.
struct C3DFile {
    bool ok = false;
    std::string error;
    int parameterBlock = 0, key = 0, points = 0, analog = 0, firstFrame = 0, lastFrame = 0, maxGap = 0;
    float scale = 0, rate = 0;
    int dataStart = 0, analogPerFrame = 0;
    int parameterBlocks = 0, processor = 0;
    std::size_t parametersEnd = 0;  // the byte after the last record
    // Keyed by the positive group number, although the file stores group IDs as negatives.
    std::map<int, std::string> groups;
    std::map<std::string, std::string> groupDescriptions;
    std::map<std::string, C3DParameter> parameters;  // "GROUP:NAME"
    std::vector<std::vector<float>> frames;           // per frame: x, y, z, residual per point

    bool Has(const std::string& name) const { return parameters.count(name) != 0; }
    // Uses at(), so asking for an absent parameter throws and fails the test instead of quietly
    // adding an empty entry.
    const C3DParameter& operator[](const std::string& name) const { return parameters.at(name); }
};

// Signed little-endian 16-bit word. The caller must make sure that at + 1 is within the bytes.
int Word(const std::string& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

float Real(const std::string& b, std::size_t at) {
    float value = 0;
    std::memcpy(&value, b.data() + at, 4);
    return value;
}

// Works in three passes: the fixed header, then the linked parameter records, then the frames. The
// order matters because the header locates the parameter section, and POINT:FRAMES from that
// section decides how many frames are read.
C3DFile ReadC3D(const std::string& bytes) {
    C3DFile c3d;
    // Returns a copy of the partly filled result with ok still false, so each check can leave in
    // one statement.
    auto fail = [&](const std::string& why) {
        c3d.error = why;
        return c3d;
    };
    if (bytes.size() < 512) return fail("shorter than the header block");
    c3d.parameterBlock = static_cast<std::uint8_t>(bytes[0]);
    c3d.key = static_cast<std::uint8_t>(bytes[1]);
    c3d.points = Word(bytes, 2);
    c3d.analog = Word(bytes, 4);
    c3d.firstFrame = Word(bytes, 6);
    c3d.lastFrame = Word(bytes, 8);
    c3d.maxGap = Word(bytes, 10);
    c3d.scale = Real(bytes, 12);
    c3d.dataStart = Word(bytes, 16);
    c3d.analogPerFrame = Word(bytes, 18);
    c3d.rate = Real(bytes, 20);
    if (c3d.key != 0x50) return fail("no format key");

    // Block numbers count from 1 in units of 512 bytes, so block 2 starts at byte 512. A block
    // number of 0 wraps to a huge offset, which the next size test refuses.
    std::size_t at = static_cast<std::size_t>(c3d.parameterBlock - 1) * 512;
    if (bytes.size() < at + 4) return fail("no parameter section");
    c3d.parameterBlocks = static_cast<std::uint8_t>(bytes[at + 2]);
    c3d.processor = static_cast<std::uint8_t>(bytes[at + 3]);
    at += 4;
    // The position has already moved past the four-byte section header, hence the - 4. With the
    // section at byte 512 and 2 blocks, the end is 1536.
    const std::size_t sectionEnd = at - 4 + static_cast<std::size_t>(c3d.parameterBlocks) * 512;
    std::vector<std::pair<int, std::string>> pending;  // parameters seen before their group
    for (;;) {
        if (at + 2 > bytes.size()) return fail("records run past the file");
        // C3D marks a locked record with a negative name length, so the magnitude is the real
        // length. A length of 0 ends the list.
        const int nameLength = std::abs(static_cast<std::int8_t>(bytes[at]));
        if (nameLength == 0) break;
        const int id = static_cast<std::int8_t>(bytes[at + 1]);
        const std::string name = bytes.substr(at + 2, static_cast<std::size_t>(nameLength));
        // The offset word follows the name and is measured from its own position. For a packed
        // group "POINT" described as "Points", it is 2 + 1 + 6 = 9: the word itself, the length
        // byte and the text.
        const std::size_t offsetAt = at + 2 + static_cast<std::size_t>(nameLength);
        const int offset = Word(bytes, offsetAt);
        std::size_t p = offsetAt + 2;
        // The sign of the ID tells the record kinds apart: group -1 owns the parameters with ID 1.
        if (id < 0) {
            const int length = static_cast<std::uint8_t>(bytes[p]);
            c3d.groups[-id] = name;
            c3d.groupDescriptions[name] = bytes.substr(p + 1, static_cast<std::size_t>(length));
        } else {
            C3DParameter parameter;
            parameter.type = static_cast<std::int8_t>(bytes[p]);
            const int count = static_cast<std::uint8_t>(bytes[p + 1]);
            p += 2;
            // Starts at the element size and is multiplied by each dimension. Labels of type -1
            // with dimensions {30, 3} take 90 bytes; a scalar has no dimensions and keeps the bare
            // element size.
            std::size_t size = static_cast<std::size_t>(std::abs(parameter.type));
            for (int d = 0; d < count; ++d) {
                parameter.dimensions.push_back(static_cast<std::uint8_t>(bytes[p++]));
                size *= static_cast<std::size_t>(parameter.dimensions.back());
            }
            parameter.data = bytes.substr(p, size);
            p += size;
            const int length = static_cast<std::uint8_t>(bytes[p]);
            parameter.description = bytes.substr(p + 1, static_cast<std::size_t>(length));
            pending.emplace_back(id, name);
            // Keyed by number for now, such as "1:USED", since the group's name may not have been
            // read yet.
            c3d.parameters[std::to_string(id) + ":" + name] = parameter;
        }
        if (offset == 0) break;
        // Follows the stored offset instead of the position reached by parsing, so a wrong offset
        // from the exporter derails the walk and shows up in the tests.
        at = offsetAt + static_cast<std::size_t>(offset);
        c3d.parametersEnd = at;
    }
    // The block count in the section header must cover the records, otherwise a reader trusting
    // that count would miss some of them.
    if (c3d.parametersEnd > sectionEnd) return fail("records run past the parameter blocks");
    // Key the parameters by group name.
    std::map<std::string, C3DParameter> named;
    for (const auto& [id, name] : pending) {
        if (c3d.groups.count(id) == 0) return fail("parameter " + name + " of no group");
        named[c3d.groups[id] + ":" + name] = c3d.parameters[std::to_string(id) + ":" + name];
    }
    c3d.parameters = named;

    // In C3D a negative scale marks the points as floats, and a positive one marks scaled
    // integers, which this reader does not decode.
    if (c3d.scale >= 0) return fail("not floating-point data");
    // The frames the data holds: FRAMES (the header's range is at least one frame long).
    const int frameCount = c3d.parameters.count("POINT:FRAMES") != 0
                               ? c3d.parameters["POINT:FRAMES"].Int()
                               : c3d.lastFrame - c3d.firstFrame + 1;
    std::size_t data = static_cast<std::size_t>(c3d.dataStart - 1) * 512;
    // Four floats of 4 bytes for each point, so three points take 48 bytes. Analog samples are not
    // counted, so a file holding them would fail the checks on the data's length.
    const std::size_t frameBytes = static_cast<std::size_t>(c3d.points) * 16;
    for (int f = 0; f < frameCount; ++f, data += frameBytes) {
        if (data + frameBytes > bytes.size()) return fail("data cut short at frame " + std::to_string(f));
        std::vector<float> values;
        for (std::size_t i = 0; i < frameBytes; i += 4) values.push_back(Real(bytes, data + i));
        c3d.frames.push_back(values);
    }
    // The data must end exactly where the file ends, without padding to a whole block. Three
    // points over 9 frames from block 5 give 2048 + 432 = 2480 bytes.
    if (data != bytes.size()) return fail("bytes after the last frame");
    c3d.ok = true;
    return c3d;
}

// Joins LABELS, LABELS2, LABELS3 and so on into one list in point order, stopping at the first
// missing name. Entries keep their trailing spaces, so compare them with Padded().
std::vector<std::string> Labels(const C3DFile& c3d) {
    std::vector<std::string> labels;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? "POINT:LABELS" : "POINT:LABELS" + std::to_string(n);
        if (!c3d.Has(name)) break;
        const C3DParameter& p = c3d[name];
        for (int i = 0; i < p.dimensions[1]; ++i) labels.push_back(p.Text(static_cast<std::size_t>(i)));
    }
    return labels;
}

// Text must be at most 30 characters: the subtraction is unsigned and would wrap for anything
// longer.
std::string Padded(const std::string& text) { return text + std::string(30 - text.size(), ' '); }

// A power of two, so the rate is exact as a float and the tests can compare it with EXPECT_EQ.
constexpr double kRate = 64.0;
constexpr int kFrames = 9;

// A take at 64 Hz: "Hip" at every frame, "Knee" with a gap in frames 3 to 5,
// and an unlabelled marker.
class C3DExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.AddNamedMarker(1, "Hip", 0, kFrames - 1, [](int f, V& p) {
            p = V(0.1f * f, 0.2f, 0.3f);
            return true;
        });
        fixture.AddNamedMarker(2, "Knee", 0, kFrames - 1, [](int f, V& p) {
            p = V(-0.5f, 0.05f * f, 1.0f);
            // Returning false leaves the marker without a position at that frame, which makes the
            // gap.
            return f < 3 || f > 5;
        });
        fixture.AddMarker(MoCapCore::Label("", "", 1, 0, 7).ID(), 0, kFrames - 1, [](int, V& p) {
            p = V(2, 3, 4);
            return true;
        });
        options.takeIDs[0] = fixture.take->ID();
        options.frameRate = static_cast<float>(kRate);
        options.firstFrame = 0;
        // The last frame is inclusive: 0 to 8 gives the 9 frames.
        options.lastFrame = kFrames - 1;
    }

    // Uses EXPECT rather than ASSERT because googletest allows ASSERT only in functions returning
    // void. A failed export therefore still returns a result, and tests that index into it should
    // first assert ok or the sizes. Each call writes to the same path, but the returned C3DFile is
    // independent of the file.
    C3DFile Export() {
        const std::string path = folder.Path() + "/out.c3d";
        cC3DExporter exporter(*fixture.core->TakeManager());
        EXPECT_TRUE(exporter.Export(path.c_str(), options)) << exporter.Message();
        C3DFile c3d = ReadC3D(ReadFile(path));
        EXPECT_TRUE(c3d.ok) << c3d.error;
        return c3d;
    }

    TarvexTest::TempFolder folder{"tarvex-c3d-test"};
    TarvexTest::ExportTestTake fixture{kFrames, kRate};
    ExportOptions options;
};

TEST_F(C3DExportTest, WritesHeaderParametersAndPointData) {
    const C3DFile c3d = Export();
    ASSERT_TRUE(c3d.ok);
    EXPECT_EQ(c3d.parameterBlock, 2);
    EXPECT_EQ(c3d.points, 3);
    EXPECT_EQ(c3d.analog, 0);
    EXPECT_EQ(c3d.firstFrame, 1);
    EXPECT_EQ(c3d.lastFrame, 9);
    EXPECT_EQ(c3d.maxGap, 10);
    EXPECT_EQ(c3d.scale, -1.0f);
    EXPECT_EQ(c3d.rate, 64.0f);
    // The parameter section fills blocks 2 and 3, so block 4 lies unused between it and the data.
    // The 90 is three labels of 30 characters.
    EXPECT_EQ(c3d.dataStart, 5);  // B = floor(90 / 512) = 0
    EXPECT_EQ(c3d.parameterBlocks, 2);
    EXPECT_EQ(c3d.processor, 84);

    EXPECT_EQ(c3d.groups.at(1), "POINT");
    EXPECT_EQ(c3d.groupDescriptions.at("POINT"), "Points");
    EXPECT_EQ(c3d["POINT:USED"].Int(), 3);
    EXPECT_EQ(c3d["POINT:USED"].description, "Number Of Markers");
    EXPECT_EQ(c3d["POINT:SCALE"].Float(), -1.0f);
    EXPECT_EQ(c3d["POINT:RATE"].Float(), 64.0f);
    EXPECT_EQ(c3d["POINT:DATA_START"].Int(), c3d.dataStart);
    EXPECT_EQ(c3d["POINT:FRAMES"].Int(), 9);
    EXPECT_EQ(c3d["POINT:LABELS"].description, "Marker labels");
    // Unit texts are padded with spaces to four characters, and Text() keeps the padding.
    EXPECT_EQ(c3d["POINT:UNITS"].Text(), "m   ");
    EXPECT_EQ(c3d.groups.at(2), "MANUFACTURER");
    EXPECT_EQ(c3d["MANUFACTURER:COMPANY"].Text(), "Kalvior");
    EXPECT_EQ(c3d["MANUFACTURER:SOFTWARE"].Text(), "Tarvex");
    EXPECT_EQ(c3d["MANUFACTURER:VERSION_LABEL"].Text(), "1.020000");
    EXPECT_EQ(c3d.groups.count(3), 0u);  // no timecode in this take
    const std::vector<std::string> labels = Labels(c3d);
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0], Padded("Hip"));
    EXPECT_EQ(labels[1], Padded("Knee"));

    ASSERT_EQ(c3d.frames.size(), 9u);
    for (int f = 0; f < kFrames; ++f) {
        // Four values for each point: Hip at 0 to 3, Knee at 4 to 7, the unlabelled marker from 8.
        const std::vector<float>& v = c3d.frames[static_cast<std::size_t>(f)];
        EXPECT_NEAR(v[0], 0.1f * f, 1e-6);
        EXPECT_EQ(v[3], 0.0f);
        if (f >= 3 && f <= 5) {
            EXPECT_EQ(v[4], 0.0f);
            EXPECT_EQ(v[5], 0.0f);
            EXPECT_EQ(v[6], 0.0f);
            // A residual of -1 marks a missing point. The zero coordinates alone could not be told
            // from a marker at the origin.
            EXPECT_EQ(v[7], -1.0f) << "frame " << f;
        } else {
            EXPECT_NEAR(v[5], 0.05f * f, 1e-6);
            EXPECT_EQ(v[7], 0.0f);
        }
        EXPECT_EQ(v[8], 2.0f);
    }
}

// One choice of axes and units. The cases show the axis codes: 0, 2 and 4 take X, Y and Z as
// stored, and 1, 3 and 5 take them negated. Units 0, 1 and 2 are metres, centimetres and
// millimetres.
struct AxisCase {
    const char* name;
    int x, y, z, units;
    float expected[3];  // of Hip at frame 1: (0.1, 0.2, 0.3)
    const char* unitText;
};

class C3DAxes : public C3DExportTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(C3DAxes, AssignsAxesAndScalesUnits) {
    const AxisCase& c = GetParam();
    options.xAxis = c.x;
    options.yAxis = c.y;
    options.zAxis = c.z;
    options.units = c.units;
    const C3DFile c3d = Export();
    ASSERT_EQ(c3d.frames.size(), 9u);
    // Frame 1 is used because Hip's x is 0 at frame 0, where a lost sign or scale would not show.
    // Its three coordinates differ, so swapped axes are noticed. For axes 0, 4, 2 in millimetres,
    // (0.1, 0.2, 0.3) becomes (100, 300, 200).
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c3d.frames[1][static_cast<std::size_t>(i)], c.expected[i], 1e-3) << i;
    EXPECT_EQ(c3d["POINT:UNITS"].Text(), c.unitText);
}

// The last case pins the fallbacks: an unknown axis code writes -9999.99 and unknown units are
// treated as metres. The names become part of the test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, C3DAxes,
    ::testing::Values(AxisCase{"Stored", 0, 2, 4, 0, {0.1f, 0.2f, 0.3f}, "m   "},
                      AxisCase{"YUpToZUpMillimetres", 0, 4, 2, 2, {100, 300, 200}, "mm  "},
                      AxisCase{"NegatedCentimetres", 1, 3, 5, 1, {-10, -20, -30}, "cm  "},
                      AxisCase{"UnknownOptionAndUnits", 7, 2, 4, 9, {-9999.99f, 0.2f, 0.3f}, "m   "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(C3DExportTest, LabelsAreCutAndUnlabelledMarkersRenamedInListOrder) {
    fixture.AddNamedMarker(3, "AVeryLongMarkerNameThatRunsPastThirtyCharacters", 0, 8, [](int, V& p) {
        p = V(0, 0, 0);
        return true;
    });
    // Together with the fixture's own, these make three unlabelled markers, with a named one in
    // between.
    for (int n = 8; n <= 9; ++n)
        fixture.AddMarker(MoCapCore::Label("", "", 1, 0, n).ID(), 0, 8, [](int, V& p) {
            p = V(1, 1, 1);
            return true;
        });
    options.c3dRenameUnlabeled = true;
    std::vector<std::string> labels = Labels(Export());
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels[0], Padded("Hip"));
    EXPECT_EQ(labels[2], "_0001" + std::string(25, ' '));
    EXPECT_EQ(labels[3], "AVeryLongMarkerNameThatRunsPas");
    // The number counts unlabelled markers only, not list positions: this is the fifth label but
    // the second unlabelled marker.
    EXPECT_EQ(labels[4], "_0002" + std::string(25, ' '));
    EXPECT_EQ(labels[5], "_0003" + std::string(25, ' '));

    options.c3dExportUnlabeledMarkers = false;
    labels = Labels(Export());
    // Hip, Knee and the long name remain.
    EXPECT_EQ(labels.size(), 3u);
}

// A marker count with the layout it must produce. The entries of labelsPerParameter add up to
// markers, as in 255 + 45 = 300, and none exceeds 255 because a dimension is stored in one byte.
struct CountCase {
    const char* name;
    int markers;
    std::vector<int> labelsPerParameter;
    int parameterBlocks;
    // For 300 markers the labels take 9000 bytes, and floor(9000 / 512) = 17 leads to 19 blocks
    // and data at 22. For 4300 it is floor(129000 / 512) = 251, where the same sums would give 253
    // and 256; the remaining records push both up by one.
    int dataStart;
};

class C3DMarkerCounts : public C3DExportTest, public ::testing::WithParamInterface<CountCase> {};

// Labels beyond 255 continue in LABELS2, LABELS3...; the header's counts of
// parameter blocks and the data start hold all records (with many markers the
// estimate from the labels alone is short by a block and grows).
TEST_P(C3DMarkerCounts, SplitsLabelsAndPlacesTheData) {
    const CountCase& c = GetParam();
    options.lastFrame = 1;
    // Starts at 3 because the fixture already holds three markers, so the total equals c.markers
    // and the last name is "M" followed by markers - 1.
    for (int n = 3; n < c.markers; ++n) {
        fixture.AddNamedMarker(100 + n, "M" + std::to_string(n), 0, 1, [n](int f, V& p) {
            p = V(static_cast<float>(n), static_cast<float>(f), 0);
            return true;
        });
    }
    const C3DFile c3d = Export();
    ASSERT_TRUE(c3d.ok);
    EXPECT_EQ(c3d.points, c.markers);
    EXPECT_EQ(c3d["POINT:USED"].Int(), c.markers);
    EXPECT_EQ(c3d.parameterBlocks, c.parameterBlocks);
    EXPECT_EQ(c3d.dataStart, c.dataStart);
    // The records must end before the first data byte, or the points would overwrite them.
    EXPECT_LE(c3d.parametersEnd, static_cast<std::size_t>(c3d.dataStart - 1) * 512);
    std::vector<int> sizes;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? "POINT:LABELS" : "POINT:LABELS" + std::to_string(n);
        if (!c3d.Has(name)) break;
        sizes.push_back(c3d[name].dimensions.at(1));
    }
    EXPECT_EQ(sizes, c.labelsPerParameter);
    const std::vector<std::string> labels = Labels(c3d);
    EXPECT_EQ(labels.back(), Padded("M" + std::to_string(c.markers - 1)));
    ASSERT_EQ(c3d.frames.size(), 2u);
    // Each added marker has its own number as x, so this shows that the last label and the last
    // point belong to the same marker.
    EXPECT_EQ(c3d.frames[1][static_cast<std::size_t>(c.markers - 1) * 4], static_cast<float>(c.markers - 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, C3DMarkerCounts,
                         ::testing::Values(CountCase{"ThreeHundred", 300, {255, 45}, 19, 22},
                                           CountCase{"FourThousandThreeHundred",
                                                     4300,
                                                     {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                      255, 255, 255, 255, 220},
                                                     254,
                                                     257}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(C3DExportTest, WritesTheStartTimecodeOnlyWhenAskedAndValid) {
    // Without a valid timecode there is no group, whatever the option says.
    options.c3dUseTimecode = true;
    EXPECT_EQ(Export().groups.count(3), 0u);

    // The bytes of the first value, 1, 2, 3 and 4 from the top, come back as the four TIMECODES
    // entries, and the 5 at the low end of the second as OFFSETS.
    fixture.SetStartTimecode(0x01020304, 0x80000005u);
    C3DFile c3d = Export();
    ASSERT_EQ(c3d.groups.count(3), 1u);
    EXPECT_EQ(c3d.groups.at(3), "TIMECODE");
    EXPECT_EQ(c3d["TIMECODE:DROP_FRAMES"].type, 1);
    // Compared as raw data, since this parameter has one-byte elements and Int() reads two.
    EXPECT_EQ(c3d["TIMECODE:DROP_FRAMES"].data, std::string(1, '\1'));
    EXPECT_EQ(c3d["TIMECODE:USED"].Int(), 1);
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(c3d["TIMECODE:FIELD_NUMBERS"].dimensions, (std::vector<int>{2, 1}));
    EXPECT_EQ(c3d["TIMECODE:STANDARD"].Text(), "NTSC");
    EXPECT_EQ(c3d["TIMECODE:SUBFRAMESPERFRAME"].Int(), 2);  // 64 / 30
    EXPECT_EQ(c3d["TIMECODE:OFFSETS"].Int(), 5);
    const C3DParameter& codes = c3d["TIMECODE:TIMECODES"];
    EXPECT_EQ(codes.dimensions, (std::vector<int>{4, 1}));
    EXPECT_EQ(codes.Int(0), 1);
    EXPECT_EQ(codes.Int(1), 2);
    EXPECT_EQ(codes.Int(2), 3);
    EXPECT_EQ(codes.Int(3), 4);

    options.c3dUseTimecode = false;
    // The take still has its timecode here, so the option alone removes the group.
    EXPECT_EQ(Export().groups.count(3), 0u);
}

// The count is last - first + 1, but never below 0: 2..2 gives 1, while 6..4 gives -1 and becomes
// 0. An empty range still exports successfully, as a file that ends where its data would start.
TEST_F(C3DExportTest, FrameRangesGiveTheirFrameCounts) {
    const struct {
        int first, last, frames;
    } cases[] = {{2, 2, 1}, {0, 8, 9}, {6, 4, 0}, {0, 0, 1}, {3, -1, 0}};
    for (const auto& c : cases) {
        options.firstFrame = c.first;
        options.lastFrame = c.last;
        const C3DFile c3d = Export();
        // Frames are renumbered from 1 in the file, even when the range starts at 2.
        EXPECT_EQ(c3d.firstFrame, 1);
        // The header's last frame is at least 1: readers take 0 for a last frame before the first.
        EXPECT_EQ(c3d.lastFrame, std::max(c.frames, 1)) << c.first << ".." << c.last;
        // FRAMES keeps the true count, so it is what tells an empty export from one with a single
        // frame.
        EXPECT_EQ(c3d["POINT:FRAMES"].Int(), c.frames);
        EXPECT_EQ(c3d.frames.size(), static_cast<std::size_t>(c.frames));
    }
}

TEST_F(C3DExportTest, FailuresKeepTheExistingFileAndSayWhy) {
    const std::string path = folder.Path() + "/kept.c3d";
    // Known content at the target path, so that a failed export which truncates or replaces the
    // file is noticed.
    TarvexTest::WriteFile(path, "precious");
    MoCapCore::Take* empty = fixture.core->TakeManager()->CreateTake("Empty", false);
    MoCapCore::Take* loose = fixture.core->TakeManager()->CreateTake("Loose", false);
    auto* unlabelled = new MoCapCore::RealMarker(MoCapCore::Label("", "", 1, 0, 3).ID(), true);
    ASSERT_TRUE(loose->GetScene()->AddNode(unlabelled));
    // Gives this take a position key, so that it has marker data and its only obstacle is the
    // option that leaves out unlabelled markers.
    unlabelled->SetPositionKey(0, V(1, 2, 3));
    struct Case {
        const char* name;
        std::function<void(ExportOptions&)> change;
        // Null means that any non-empty message will do; otherwise the text must match exactly.
        const char* message;
    } cases[] = {
        {"missing take", [](ExportOptions& o) { o.takeIDs[0] = MoCapCore::UID(1, 2); }, nullptr},
        {"no marker data", [&](ExportOptions& o) { o.takeIDs[0] = empty->ID(); }, nullptr},
        {"zero rate", [](ExportOptions& o) { o.frameRate = 0; }, nullptr},
        {"too many frames", [](ExportOptions& o) { o.frameRate = 500000; }, nullptr},
        {"no markers",
         [&](ExportOptions& o) {
             o.takeIDs[0] = loose->ID();
             o.c3dExportUnlabeledMarkers = false;
         },
         "No markers to export"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one broken setting does not carry over and cause the
        // next failure.
        ExportOptions changed = options;
        c.change(changed);
        cC3DExporter exporter(*fixture.core->TakeManager());
        EXPECT_FALSE(exporter.Export(path.c_str(), changed)) << c.name;
        EXPECT_FALSE(exporter.Message().empty()) << c.name;
        if (c.message) { EXPECT_EQ(exporter.Message(), c.message); }
        EXPECT_EQ(ReadFile(path), "precious") << c.name;
    }
    cC3DExporter exporter(*fixture.core->TakeManager());
    // On Linux, writes to /dev/full fail for lack of space. The options are valid here, so this
    // covers an output failure rather than a refused setting.
    EXPECT_FALSE(exporter.Export("/dev/full", options));
}

}  // namespace
