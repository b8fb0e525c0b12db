/*
 * Runs the ASCII FBX export on a small recorded take and reads the written file back. The fixture
 * makes one take of three markers, and AddSkeleton can add a solver skeleton whose joints are
 * keyed in that take. Export writes the file under the current options and returns its bytes;
 * ReadFbx turns them into a tree of nodes, whose counts, names, times and keys are compared with
 * each other and with numbers derived from the rate and the timecode. Other tests cover refused
 * options, an unknown take ID, lock order and parsing by assimp.
 */
#include "export/FbxAsciiExport.h"

#include "core/cSerializer.h"
#include "export/ExportOptions.h"
#include "mocapcore/Joint.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/UID.h"
#include "skeleton/CBone.h"
#include "skeleton/CMarker.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"
#include "tests/export/ExportTestTake.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::ReadFile;

constexpr double kRate = 120.0;
constexpr int kFrames = 24;
// Goes into the upper 32 bits of the joints' IDs too, so the skeleton and its recorded joints must
// share it.
constexpr int kSkeletonID = 3;

// ---- a small reader of ASCII FBX ----

// One node: "Name: values {" ... "}". Properties are the node's other lines;
// the rows of a curve's keys are joined to its "Key:" line.
struct FbxNode {
    std::string name;    // before the first colon
    std::string values;  // after it, without the brace
    std::vector<std::string> properties;
    std::vector<std::unique_ptr<FbxNode>> children;

    // The pointers belong to this tree and last only as long as the FbxRead that holds it.
    std::vector<const FbxNode*> All(const std::string& childName) const {
        std::vector<const FbxNode*> found;
        for (const auto& c : children)
            if (c->name == childName) found.push_back(c.get());
        return found;
    }
    const FbxNode* First(const std::string& childName) const {
        auto all = All(childName);
        return all.empty() ? nullptr : all.front();
    }
    // The value text of the first property "key: value".
    std::string Property(const std::string& key) const {
        for (const std::string& p : properties)
            if (p.rfind(key + ":", 0) == 0) return Trim(p.substr(key.size() + 1));
        return "<none>";
    }
    static std::string Trim(const std::string& text) {
        const auto b = text.find_first_not_of(' ');
        const auto e = text.find_last_not_of(' ');
        return b == std::string::npos ? "" : text.substr(b, e - b + 1);
    }
};

struct FbxRead {
    FbxNode root;
    bool crlf = true;       // every line ends in CR LF
    int unbalanced = 0;     // closing braces without a node, or nodes left open
};

// Works line by line with the open nodes on a stack: a line ending in a brace opens a child, a
// lone closing brace ends the top node, and other lines become properties of the top. The raw
// pointers stay good while child lists grow, because each child sits in its own unique_ptr.
FbxRead ReadFbx(const std::string& text) {
    FbxRead read;
    std::vector<FbxNode*> stack{&read.root};
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (end < text.size()) {
            if (line.empty() || line.back() != '\r') read.crlf = false;
            else line.pop_back();
        }
        start = end + 1;
        const std::string trimmed = FbxNode::Trim(line);
        if (trimmed.empty() || trimmed[0] == ';') continue;
        if (trimmed == "}") {
            // The root is never popped, so back() stays valid even after a surplus brace.
            if (stack.size() > 1) stack.pop_back();
            else ++read.unbalanced;
            continue;
        }
        FbxNode* top = stack.back();
        // The rows of a curve's keys continue its "Key:" line.
        if (trimmed[0] == ',' && !top->properties.empty() && top->properties.back().rfind("Key:", 0) == 0) {
            // Lines with a leading comma elsewhere, as in the optical takes, stay properties of
            // their own and can be counted.
            top->properties.back() += trimmed;
            continue;
        }
        if (trimmed.back() == '{') {
            auto node = std::make_unique<FbxNode>();
            const auto colon = trimmed.find(':');
            node->name = trimmed.substr(0, colon);
            // Leaves out the colon and the brace: in Take: "Walk" { the colon is at 4 and the
            // length is 14, so 8 characters remain, trimmed to the quoted name.
            node->values = FbxNode::Trim(trimmed.substr(colon + 1, trimmed.size() - colon - 2));
            FbxNode* raw = node.get();
            top->children.push_back(std::move(node));
            stack.push_back(raw);
            continue;
        }
        top->properties.push_back(trimmed);
    }
    read.unbalanced += static_cast<int>(stack.size()) - 1;
    return read;
}

// The first quoted text of a node's values.
std::string FirstQuoted(const std::string& values) {
    const auto a = values.find('"');
    const auto b = values.find('"', a + 1);
    return a == std::string::npos || b == std::string::npos ? "" : values.substr(a + 1, b - a - 1);
}

// Checks every keyed channel below node: its KeyCount equals the entries of
// its Key line, and the key times rise. Returns the number of channels seen.
int CheckKeyCounts(const FbxNode& node, const std::string& path) {
    // Children are visited first, and the path collects their values for the messages. A node with
    // neither KeyCount nor Key adds nothing of its own; one that has just one of them fails.
    int channels = 0;
    for (const auto& child : node.children) channels += CheckKeyCounts(*child, path + "/" + child->values);
    const std::string count = node.Property("KeyCount");
    const std::string keys = node.Property("Key");
    if (count == "<none>" && keys == "<none>") return channels;
    EXPECT_NE(count, "<none>") << path;
    EXPECT_NE(keys, "<none>") << path;
    // A key is five fields: time, value, U, a and n. So 0,1.5,U,a,n,10,2,U,a,n has ten fields and
    // must go with a KeyCount of 2.
    std::vector<std::string> fields;
    std::stringstream in(keys);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(FbxNode::Trim(field));
    EXPECT_EQ(fields.size() % 5, 0u) << path;
    EXPECT_EQ(std::to_string(fields.size() / 5), count) << path;
    long long previous = LLONG_MIN;
    for (std::size_t i = 0; i + 4 < fields.size(); i += 5) {
        const long long time = std::stoll(fields[i]);
        EXPECT_GT(time, previous) << path << " key " << i / 5;
        previous = time;
        EXPECT_EQ(fields[i + 2] + fields[i + 3] + fields[i + 4], "Uan") << path;
    }
    return channels + 1;
}

// ---- the recorded take ----

// A record whose telemetry carries the timecode 01:02:03:04 (+ frame).
std::unique_ptr<CameraLibrary::FrameData> TimecodeRecord(int frames) {
    // The fields follow one another without names, so their order and widths must be just what
    // ReadCompressedInto takes; leaving one out shifts those after it.
    Core::cSerializer stream(64);
    stream.WriteByte(CameraLibrary::FrameData::kFormatVersion);
    stream.WriteByte(3);
    // One byte each for hours, minutes, seconds and frames from the top: 4 gives 0x01020304, 27
    // gives 0x0102031B.
    stream.WriteInt(frames | 3 << 8 | 2 << 16 | 1 << 24);
    stream.WriteInt(0);
    stream.WriteBool(false);
    for (int i = 0; i < 8; ++i) stream.WriteInt(0);
    stream.WriteBool(false);
    stream.WriteBool(false);  // no hardware time stamp
    stream.WriteInt(1);       // frame id
    stream.WriteBool(false);
    stream.WriteShort(2);  // objects
    stream.WriteShort(21);
    stream.WriteDouble(0.0);
    stream.WriteInt(77);  // serial
    stream.WriteInt(3);
    stream.WriteInt(0);
    stream.WriteShort(0);
    stream.WriteShort(0);
    stream.WriteInt(0);
    return CameraLibrary::FrameData::ReadCompressedInto(stream, 6);
}

class FbxExportTest : public ::testing::Test {
protected:
    FbxExportTest() {
        // Three markers: A throughout, B with a gap at frames 8 to 11, C
        // unlabelled (kind 1) throughout.
        take.AddNamedMarker(1, "A", 0, kFrames - 1, [](int f, MoCapCore::Vector3<float>& p) {
            p = {0.01f * f, 1.0f, 0.5f};
            return true;
        });
        take.AddNamedMarker(2, "B", 0, kFrames - 1, [](int f, MoCapCore::Vector3<float>& p) {
            p = {-0.2f, 1.2f + 0.001f * f, 0.25f};
            // False leaves the frame without a key, so B has 20 keys in two runs, 0 to 7 and 12 to
            // 23.
            return f < 8 || f > 11;
        });
        MoCapCore::RealMarker* c = take.AddMarker(MoCapCore::UID(0x1231, 3), 0, kFrames - 1,
                                                  [](int, MoCapCore::Vector3<float>& p) {
                                                      // Only z is NaN, and the keys do exist, so C counts
                                                      // as one unbroken run though its samples come out as
                                                      // zeros.
                                                      p = {0.0f, 0.0f, std::nanf("")};
                                                      return true;
                                                  });
        // Quotes inside a name would end the quoted FBX text early; the export must drop them,
        // giving Cquoted.
        c->SetName("C\"quoted\"");
        cTimelineTrack* track = take.take->Timeline()->TrackAt(0);
        // The last frame's timecode must stay in step with the take's length: 24 frames span 23
        // periods, and 4 + 23 = 27.
        track->FrameAtIndex(0)->AddRecord(TimecodeRecord(4));
        track->FrameAtIndex(kFrames - 1)->AddRecord(TimecodeRecord(27));

        options.takeCount = 1;
        options.takeIDs[0] = take.take->ID();
        options.frameRate = static_cast<float>(kRate);
        options.fbxVirtualFingerTipMarkers = false;
    }

    // A 21-bone skeleton of the core, with one marker on its hips and chest,
    // and joint keys of every bone in the take.
    SkeletonSolver::CSkeleton* AddSkeleton() {
        auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(kSkeletonID);
        skeleton->CreateBones(36, 1.8f);
        std::snprintf(skeleton->name, sizeof skeleton->name, "Walker");
        skeleton->ResetToRestPose();
        for (int type : {1, 3}) {
            SkeletonSolver::CBone* bone = skeleton->bones.FindBoneExact(type);
            const CVector3 at = bone->WorldPosition();
            bone->AddTrackMarker(SkeletonSolver::CMarker(type, 0, 0, CVector3(at.x, at.y, at.z + 0.1f)), 0, false);
        }
        // Taken before release() empties the unique_ptr; after that this is the way to reach the
        // skeleton.
        SkeletonSolver::CSkeleton* raw = skeleton.get();
        EXPECT_TRUE(take.core->AddSkeleton(skeleton.release()));
        for (int b = 0; b < raw->bones.GetSize(); ++b) {
            const SkeletonSolver::CBone* bone = raw->bones[b];
            MoCapCore::UID id = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindSkeleton, 0);
            // Skeleton ID in the upper 32 bits, bone type in the lower: the hips, type 1, get
            // 0x0000000300000001. The bone type goes through an unsigned cast so that a sign can't
            // spill into the upper half.
            id.low = static_cast<std::int64_t>(static_cast<std::uint64_t>(kSkeletonID) << 32 |
                                               static_cast<std::uint32_t>(bone->typeId));
            auto* joint = new MoCapCore::Joint(id);
            EXPECT_TRUE(take.take->GetScene()->AddNode(joint));
            // The position stays at the rest offset while the rotation grows to 0.02 * 23 = 0.46
            // rad, so a rotation value tells which frame it came from.
            for (int f = 0; f < kFrames; ++f) {
                joint->SetPositionKey(f, {bone->restOffset.x, bone->restOffset.y, bone->restOffset.z});
                joint->SetRotationKey(f, Eigen::Quaternion<float>(Eigen::AngleAxisf(0.02f * f, Eigen::Vector3f::UnitY())));
            }
        }
        return raw;
    }

    // Returns the file's bytes whatever the outcome; a result other than expected fails the test
    // without ending it and shows the exporter's message.
    std::string Export(bool expected = true) {
        std::string error;
        EXPECT_EQ(ExportFbxAscii(*take.core, path, options, nullptr, &error), expected) << error;
        return ReadFile(path);
    }

    TarvexTest::ExportTestTake take{kFrames, kRate, "Walk"};
    // Must be declared before path, whose initializer uses it.
    TarvexTest::TempFolder folder;
    std::string path = folder.PathOf("x.fbx");
    ExportOptions options;
};

TEST_F(FbxExportTest, TracksNullsAndActorMakeAConsistentDocument) {
    AddSkeleton();
    options.skeletonCount = 1;
    options.skeletonIDs[0] = kSkeletonID;
    options.fbxExportSkeleton = true;
    options.fbxIncludeMarkerNulls = true;
    options.fbxIncludeSkeletonNulls = true;
    options.fbxUseTimecode = true;
    // Makes another take the current one, so the export has to reach its own take by ID and leave
    // the manager's current take as it found it.
    MoCapCore::Take* other = take.core->TakeManager()->CreateTake("Other", true);
    const std::string text = Export();
    EXPECT_EQ(take.core->TakeManager()->CurrentTake(), other);

    const FbxRead read = ReadFbx(text);
    EXPECT_TRUE(read.crlf);
    EXPECT_EQ(read.unbalanced, 0);
    EXPECT_EQ(text.substr(text.size() - 3), "}\r\n") << "the takes section, then template line 240";
    const FbxNode& root = read.root;

    // Definitions: 3 markers and one actor.
    const FbxNode* definitions = root.First("Definitions");
    ASSERT_NE(definitions, nullptr);
    // The nulls aren't in these counts: the file holds 25 of them, yet Model gives 4, the optical
    // model and its three markers. 4 + 1 + 1 = 6.
    EXPECT_EQ(definitions->Property("Count"), "6");
    std::map<std::string, std::string> typeCounts;
    for (const FbxNode* type : definitions->All("ObjectType")) typeCounts[FirstQuoted(type->values)] = type->Property("Count");
    EXPECT_EQ(typeCounts, (std::map<std::string, std::string>{{"Model", "4"}, {"MarkerSet", "1"}, {"Constraint", "1"}}));

    // Objects, and every name they declare.
    const FbxNode* objects = root.First("Objects");
    ASSERT_NE(objects, nullptr);
    // The scene can be a connection's target without standing under Objects, so it is entered by
    // hand.
    std::set<std::string> declared{"Model::Scene"};
    std::map<std::string, int> modelTypes;
    for (const auto& node : objects->children) {
        declared.insert(FirstQuoted(node->values));
        if (node->name == "Model") ++modelTypes[node->values.substr(node->values.rfind(", ") + 2)];
    }
    EXPECT_EQ(modelTypes["\"Optical\""], 1);
    EXPECT_EQ(modelTypes["\"OpticalMarker\""], 3);
    EXPECT_EQ(modelTypes["\"Null\""], 1 + 3 + 21) << "take, markers, bones";
    EXPECT_TRUE(declared.count("Model::C3D:Cquoted")) << "quotes leave names";
    const FbxNode* optical = objects->First("Model");
    EXPECT_EQ(optical->Property("MARKERS").substr(0, 10), "3        ,");
    // Ticks of one frame. An FBX second has 46186158000 ticks, and a 120th of that is 384884650;
    // 384884640 is the nearest number a float can hold, as floats of this size are 32 apart.
    const long long P = 384884640;
    // The timecode 01:02:03:04 as a frame number times P: (3723 * 120 + 4) * P = 446764 *
    // 384884640.
    const long long S = 171952601304960;
    // Counts periods, not frames. The cast truncates, so a product a hair under 23 would give 22;
    // the expression has to land on the same number as the export, and the counts below rest on
    // it.
    const int N = static_cast<int>((kFrames - 1) * (1.0 / kRate) * kRate);
    EXPECT_EQ(optical->Property("SETTINGS"), std::to_string(P) + "," + std::to_string(S) + "," +
                                                 std::to_string(S + N * P) + ",1,3");
    ASSERT_EQ(objects->All("Constraint").size(), 1u);
    EXPECT_EQ(objects->First("Constraint")->values, "\"Constraint::Walker\", \"Actor\"");
    EXPECT_EQ(objects->First("Constraint")->Property("ACTIVE"), "1");

    // Relations: the optical model's marker list and the take's samples.
    const FbxNode* relations = root.First("Relations");
    ASSERT_NE(relations, nullptr);
    const FbxNode* relOptical = nullptr;
    for (const FbxNode* model : relations->All("Model"))
        if (model->values == "\"Model::C3D:optical\", \"Optical\"") relOptical = model;
    ASSERT_NE(relOptical, nullptr);
    EXPECT_EQ(relOptical->Property("MODELMARKERS"),
              "\"Model::C3D:A\", \"Model::C3D:B\", \"Model::C3D:Cquoted\"");
    const FbxNode* takeNode = relOptical->First("OpticalTakes")->First("Take");
    ASSERT_NE(takeNode, nullptr);
    EXPECT_EQ(takeNode->Property("Period"), std::to_string(P));
    EXPECT_EQ(takeNode->Property("Start"), std::to_string(S));
    EXPECT_EQ(takeNode->Property("RawSegs"), "3");
    EXPECT_EQ(takeNode->Property("Segs"), "4") << "A and C one run each, B two";
    // Per marker a header and N samples; the NaN marker writes zeros.
    int headers = 0, samples = 0, zeroSamples = 0;
    for (const std::string& p : takeNode->properties) {
        if (p.rfind(",", 0) != 0) continue;
        // A header has three commas too, so it must be recognised before commas are counted, or it
        // would pass for a sample.
        if (p == "," + std::to_string(S) + "," + std::to_string(P) + "," + std::to_string(N)) ++headers;
        else if (std::count(p.begin(), p.end(), ',') == 3) {
            ++samples;
            // x is written negated, hence -0.000; a frame without a key and one with a NaN both
            // give this line.
            zeroSamples += p == ",-0.000,0.000,0.000";
        }
    }
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(samples, 3 * N);
    EXPECT_EQ(zeroSamples, N + 4) << "C always, B in its gap";
    const FbxNode* markers = takeNode->First("Markers");
    ASSERT_EQ(markers->All("Marker").size(), 3u);
    // A holds run 0, so B's two runs are 1 and 2, listed after their count.
    EXPECT_EQ(markers->All("Marker")[1]->Property("Segs"), "2,1,2") << "B: two runs, numbered on";

    // Connections meet declared objects.
    const FbxNode* connections = root.First("Connections");
    ASSERT_NE(connections, nullptr);
    int connects = 0;
    for (const std::string& c : connections->properties) {
        ASSERT_EQ(c.rfind("Connect: ", 0), 0u) << c;
        std::vector<std::string> names;
        // Jumps from an opening quote past its closing one to the next opening quote, so each step
        // takes one whole name.
        for (std::size_t a = c.find('"'); a != std::string::npos; a = c.find('"', c.find('"', a + 1) + 1))
            names.push_back(c.substr(a + 1, c.find('"', a + 1) - a - 1));
        ASSERT_GE(names.size(), 3u) << c;
        if (names[0] == "OP") continue;  // skeleton markers, models only with virtual fingertips
        EXPECT_TRUE(declared.count(names[1])) << c;
        EXPECT_TRUE(declared.count(names[2])) << c;
        ++connects;
    }
    EXPECT_EQ(connects, 1 + 3 + 1 + 3 + 1 + 21);

    // Settings from the timecode.
    EXPECT_NE(text.find("\r\n        TimeFormat: 0\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nFrameRate: \"120\"\r\n"), std::string::npos);
    // Start and stop come from the records on the first and last frame, 4 and 27, with the hours
    // padded to three digits.
    EXPECT_NE(text.find("        StartTime: \"001:02:03.04\"\r\n        StopTime: \"001:02:03.27\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("            ACTOR: \"Constraint::Walker\"\r\n"), std::string::npos);

    // Takes: one curve block per null, keys that agree with their counts.
    const FbxNode* takes = root.First("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->Property("Current"), "\"Walk\"");
    const FbxNode* curves = takes->First("Take");
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(curves->All("Model").size(), 1u + 3u + 21u);
    const int channels = CheckKeyCounts(*curves, "Walk");
    // Bones have no scale keys, so they give 6 channels each where the other nulls give 9: 4 * 9 +
    // 21 * 6 = 162.
    EXPECT_EQ(channels, (1 + 3) * 3 * 3 + 21 * 2 * 3) << "keyed channels: null T, R, S; bone T, R";
    // The hips' rotation about y grows by 0.02 rad a frame: its Y curve's last key.
    int hips = 0;
    for (const FbxNode* model : curves->All("Model")) {
        if (model->values != "\"Model::Walker:HipNull\"") continue;
        ++hips;
        const std::string keys = model->First("Channel")->All("Channel")[1]->All("Channel")[1]->Property("Key");
        std::vector<std::string> fields;
        std::stringstream in(keys);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        ASSERT_GE(fields.size(), 5u);
        // The last five fields are time, value, U, a and n, so the value is the fourth from the
        // end.
        const double last = std::stod(fields[fields.size() - 4]);
        // The last sample is frame N - 1: with N = 23 that is 0.44 rad, or about 25.21 degrees.
        // The sign is left open.
        EXPECT_NEAR(std::fabs(last), 0.02 * (N - 1) * 180 / M_PI, 0.01) << keys;
    }
    // If no model had that name, the checks in the loop would be skipped unnoticed without this
    // count.
    EXPECT_EQ(hips, 1);
}

TEST_F(FbxExportTest, TheActorExportWritesSkeletonsWithoutTakes) {
    AddSkeleton();
    // Fresh options drop the take list that the fixture filled in, so no take is exported; the
    // frame rate then reads -1, the current take is empty and the actor is inactive.
    ExportOptions actor;
    actor.skeletonCount = 1;
    actor.skeletonIDs[0] = kSkeletonID;
    actor.fbxExportSkeleton = true;
    options = actor;
    const std::string text = Export();
    const FbxRead read = ReadFbx(text);
    EXPECT_EQ(read.unbalanced, 0);
    EXPECT_EQ(read.root.First("Definitions")->Property("Count"), "2");
    EXPECT_EQ(read.root.First("Objects")->All("Model").size(), 0u);
    EXPECT_EQ(read.root.First("Objects")->First("Constraint")->Property("ACTIVE"), "0");
    EXPECT_EQ(read.root.First("Takes")->Property("Current"), "\"\"");
    EXPECT_NE(text.find("\r\nFrameRate: \"-1\"\r\n"), std::string::npos);
    // The hips' markers slot: its marker's qualified name and offset.
    EXPECT_NE(text.find("Property: \"Hips1.Used\", \"bool\", \"\",1\r\n"), std::string::npos);
    EXPECT_NE(text.find("Property: \"Hips1.Name\", \"KString\", \"\", \"Walker-Hip-1\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("Property: \"Hips2.Used\", \"bool\", \"\",0\r\n"), std::string::npos);
    EXPECT_NE(text.find("Connect: \"OP\", \"Model::C3D:Walker-Hip-1\", \"MarkerSet::MarkerSet\", \"Hips1.Model\""),
              std::string::npos);
}

// The actor export and the solver's skeleton file take the solver's lock and a
// skeleton's in the same order (solver first); the reverse, in one program,
// could deadlock the two (ThreadSanitizer reports the inversion).
TEST_F(FbxExportTest, TheActorExportTakesTheSolversLockBeforeASkeletons) {
    AddSkeleton();
    options.skeletonCount = 1;
    options.skeletonIDs[0] = kSkeletonID;
    options.fbxExportSkeleton = true;
    EXPECT_NE(Export().find("Constraint: \"Constraint::Walker\", \"Actor\" {"), std::string::npos);
    // Both calls run one after the other on one thread, so they can't block each other here, and
    // an ordinary build passes with either order; it takes the sanitizer to compare the two.
    std::FILE* file = std::fopen(folder.PathOf("set.skl").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(take.core->SkeletonSolver()->WriteSkeletonSetFile(file, -1, nullptr));
    std::fclose(file);
}

TEST_F(FbxExportTest, RefusalsLeaveTheFileAlone) {
    struct Case {
        const char* name;
        std::function<void(ExportOptions&)> change;
        const char* reason;
    };
    // A frame's ticks must fit a signed 32-bit number: 46186158000 / 21 is 2199340857, above
    // 2147483647, and the lowest rate that fits is about 21.507. A rate of 0 has no period at all
    // and gets the same message.
    const std::vector<Case> cases = {
        {"nothing to export", [](ExportOptions& o) { o.fbxExportTracks = false; }, "nothing to export"},
        {"no take found", [](ExportOptions& o) { o.takeIDs[0] = MoCapCore::UID(5, 5); }, "nothing to export"},
        {"ticks past 32 bits", [](ExportOptions& o) { o.frameRate = 21.0f; }, "21.51"},
        {"no frame rate", [](ExportOptions& o) { o.frameRate = 0.0f; }, "21.51"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so the last check shows that this very call left the file
        // alone.
        TarvexTest::WriteFile(path, "old");
        ExportOptions changed = options;
        c.change(changed);
        std::string error;
        EXPECT_FALSE(ExportFbxAscii(*take.core, path, changed, nullptr, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(ReadFile(path), "old") << c.name;
    }
    // Just above the limit: 46186158000 / 22 is 2099370818, which fits.
    options.frameRate = 22.0f;
    EXPECT_EQ(ReadFbx(Export()).unbalanced, 0);
}

TEST_F(FbxExportTest, AMissingListedTakeStillClosesTheOpticalTakes) {
    MoCapCore::Take* second = take.core->TakeManager()->CreateTake("Second", false);
    cTimeline* timeline = new cTimeline();
    cTimelineTrack* track = timeline->AddTrack();
    track->SetFrameRate(kRate);
    for (int i = 0; i < 4; ++i) {
        auto frame = std::make_unique<cTimelineFrame>();
        frame->SetTime(i / kRate);
        track->AddFrame(std::move(frame));
    }
    second->SetTimeline(timeline);
    auto* d = new MoCapCore::RealMarker(MoCapCore::UID(0x1234, 9), true);
    ASSERT_TRUE(second->GetScene()->AddNode(d));
    d->SetName("D");
    for (int f = 0; f < 4; ++f) d->SetPositionKey(f, {1, 2, 3});
    // The unknown ID stands between two good ones, so the export has to pass over it and still
    // write the third entry.
    options.takeCount = 3;
    options.takeIDs[1] = MoCapCore::UID(5, 5);
    options.takeIDs[2] = second->ID();
    const FbxRead read = ReadFbx(Export());
    EXPECT_EQ(read.unbalanced, 0);
    // Four markers and one optical model; without a skeleton there is neither marker set nor
    // actor.
    EXPECT_EQ(read.root.First("Definitions")->Property("Count"), "5");
    const FbxNode* relations = read.root.First("Relations");
    const FbxNode* optical = nullptr;
    for (const FbxNode* model : relations->All("Model"))
        if (model->values == "\"Model::C3D:optical\", \"Optical\"") optical = model;
    ASSERT_NE(optical, nullptr);
    EXPECT_EQ(optical->First("OpticalTakes")->All("Take").size(), 2u);
    const std::string list = optical->Property("MODELMARKERS");
    EXPECT_NE(list.back(), ',') << "no comma after the first take's last marker: " << list;
    EXPECT_EQ(read.root.First("Takes")->All("Take").size(), 2u);
}

TEST_F(FbxExportTest, AssimpReadsTheDocumentUpToItsVersionCheck) {
    const std::string copy = TarvexTest::FbxWithUnquotedSectionKeys(Export());
    const std::string unquoted = folder.PathOf("unquoted.fbx");
    TarvexTest::WriteFile(unquoted, copy);
    int status = 0;
    // The error stream is folded into the output, since RunCommand captures standard output alone.
    // The checks below look for assimp's messages in that text.
    const std::string out = TarvexTest::RunCommand(std::string(TARVEX_ASSIMP) + " info '" + unquoted + "' 2>&1", &status);
    // Tokenizer and parser take the whole document; only the document reader
    // refuses a version before FBX 2011.
    EXPECT_NE(out.find("old format version"), std::string::npos) << out;
    EXPECT_EQ(out.find("FBX-Parser"), std::string::npos) << out;
    EXPECT_EQ(out.find("FBX-Tokenize"), std::string::npos) << out;
}

}  // namespace
